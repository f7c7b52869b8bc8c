// Which sessions a report, `sessions` or an export counts: the filters a
// user types, read once for every command. FIELD=VALUE, FIELD!=VALUE and
// FIELD~TEXT on the module's fields (title, role, impact, mode, subject,
// note, with their aliases), and on two fields the module's Filter does not
// have: the client (the one plan a session's values and trackers name) and
// the trackers. A bare plan value ("role=engineer", "tracker=PRJ-1") stands
// for the one value of that name the sessions use, as `start` reads it.
//
// Pure functions of plain values: no I/O, safe from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quor/models/log.hpp"
#include "quor/utils/error.hpp"
#include "quor/utils/filter.hpp"

namespace quor::front {

// A filter on the client or the trackers; a session without the field
// never matches, as with the module's filters.
struct SessionFilter {
  enum class Field { client, tracker };
  Field field;
  FilterOperator op;
  std::string value;
  bool matches(const Session& session) const;
};

// The filters of a command line, read and resolved.
struct Selection {
  std::vector<Filter> filters;       // on the module's fields
  std::vector<SessionFilter> own;    // on the client and the trackers
  std::vector<std::string> notes;    // why a filter may find nothing ("role=acme": a client)
  bool passes(const Session& session) const;
};

// Reads `texts`, resolving bare values against the sessions of `logs`. An
// invalid_input error for a text that is no filter or a bare value several
// used values share, with the module's or the vocabulary's wording.
Result<Selection> read_selection(const std::vector<std::string>& texts,
                                 std::span<const Log* const> logs);

// `log` with only the sessions the selection passes (in their order).
Log selected(const Log& log, const Selection& selection);

}  // namespace quor::front
