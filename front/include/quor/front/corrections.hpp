// The corrections of recorded sessions (`quor modify`, `delete`, `split`,
// `join`, `move`) as structured results that a front prints, like the
// running-session commands of commands.hpp. A session is named by its day and
// its row number there (from 1, as `quor day` numbers them); the instants
// are read from the line by the front and handed in.
//
// Each correction checks everything before it writes: a refusal (a row the
// day does not have, a time off the day or in the future, an overlap, a
// value the plans do not offer) is the result's failure, with nothing
// written. A change that touches several days (a move across midnight or to
// another day) is written in one write of all of them.
//
// Not thread-safe beyond the workspace's own guarantees; `now` must be read
// from the workspace's clock and zone.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quor/front/commands.hpp"

namespace quor::front {

// A session's row number as the line gave it. A number beyond 64 bits names
// no row of any day: it is held at the nearest bound, with its digits kept
// for the refusal that names it.
struct RowNumber {
  RowNumber(long long value) : value(value), digits(std::to_string(value)) {}  // NOLINT
  RowNumber(long long value, std::string digits) : value(value), digits(std::move(digits)) {}
  long long value;
  std::string digits;
};

// What `modify` sets: an absent field is left as it was; an empty title,
// role, subject, mode, impact or note clears it.
struct FieldChanges {
  std::optional<std::string> title{};
  std::optional<std::string> role{};
  std::optional<std::string> subject{};
  std::optional<std::string> mode{};
  std::optional<std::string> impact{};
  std::optional<std::vector<std::string>> trackers{};
  std::optional<std::string> note{};
  // The trackers given replace the session's; otherwise they are added to
  // them, as a tag is added.
  bool replace_trackers = false;
};

// `quor modify DAY N [--start] [--end] [--title] [-r -s -m -i -t -n] [-f]
// [--allow-overlap]`: the session keeps to DAY (it may end at 24:00).
FrontResult modify(const Workspace& ws, const ZonedInstant& now, CivilDate day, const RowNumber& row,
                   const std::optional<ZonedInstant>& start, const std::optional<ZonedInstant>& end,
                   const FieldChanges& changes, bool force, bool allow_overlap);
// `quor delete DAY N`.
FrontResult delete_(const Workspace& ws, CivilDate day, const RowNumber& row);
// `quor split DAY N AT`: two sessions with the same values, cut at `at`
// strictly inside the session (a running one is cut before `now`).
FrontResult split(const Workspace& ws, const ZonedInstant& now, CivilDate day, const RowNumber& row,
                  const ZonedInstant& at);
// `quor join DAY N [--allow-overlap]`: the session and the next one as one,
// with the first's values and both notes.
FrontResult join(const Workspace& ws, const ZonedInstant& now, CivilDate day, const RowNumber& row,
                 bool allow_overlap);
// `quor move DAY N TO [-f] [--allow-overlap]`: the session, keeping its
// length, from `to`; a part on another day is checked against that day's
// plans.
FrontResult move(const Workspace& ws, const ZonedInstant& now, CivilDate day, const RowNumber& row,
                 const ZonedInstant& to, bool force, bool allow_overlap);

}  // namespace quor::front
