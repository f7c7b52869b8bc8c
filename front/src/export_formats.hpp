// Internal to the front layer: the export formats other programs read, each
// from the range's sessions in order (export.hpp).
//
// iCalendar (RFC 5545): one VEVENT per closed session in UTC, stamped `now`;
// a running session has no end yet and is left out. Lines end in CRLF and
// are folded at 75 octets, never inside a character; texts are escaped as
// the format requires. An event's UID is a digest of its start and title,
// so that importing again updates instead of duplicating.
//
// Timewarrior and Watson: a session carried over midnight (stored as one
// piece per day) is joined again into the one interval the user tracked.
// Tags: those an import kept (trackers "tags:TAG") as they came, then what
// quor adds that no tag already says (the plan values and trackers, and the
// client they name). Timewarrior's JSON, as `timew export` writes it, has the
// title (when it is no tag) and the note as the annotation; Watson's frames
// file holds the closed sessions, the title as the project, with frame ids
// derived from start and project, so that exporting twice gives the same
// ids. Pure functions: safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "quor/models/session.hpp"
#include "quor/utils/zoned_instant.hpp"

namespace quor::front {

std::string ical_text(const std::vector<Session>& sessions, const ZonedInstant& now);
std::string timewarrior_text(const std::vector<Session>& sessions);
std::string watson_text(const std::vector<Session>& sessions);

// An instant in UTC as the three formats write it: 20250303T091500Z.
std::string utc_stamp(const ZonedInstant& at);

}  // namespace quor::front
