// One timed activity of the user: what was worked on, the trackers it is
// booked against, when it started and ended (no end while it runs), a note
// and an optional reflection.
//
// `Session` is a plain value: copy it freely; operations that "change" a
// session return a new one. It is read from a table of a log file
// (models/session_toml.hpp, private to the core), from a session dictionary
// of wall-clock texts (`from_dict_with_tz`) and from its JSON form, and
// compared by instant: the
// same start read in two zones is equal. No relation between start and end is
// enforced here. No I/O, no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "quor/utils/civil_date.hpp"
#include "quor/utils/error.hpp"
#include "quor/utils/time_text.hpp"
#include "quor/utils/zoned_instant.hpp"

namespace quor {

// The value of one session-dictionary entry: a text, a list of texts, or an
// integer.
using ValueType = std::variant<std::string, std::vector<std::string>, std::int32_t>;
using SessionDict = std::unordered_map<std::string, ValueType>;

struct Session {
  std::optional<std::string> title;
  std::optional<std::string> role;
  std::optional<std::string> impact;
  std::optional<std::string> mode;
  std::optional<std::string> subject;
  std::vector<std::string> trackers;
  ZonedInstant start;
  std::optional<ZonedInstant> end;  // absent while the session runs
  std::optional<std::string> note;
  std::optional<std::int32_t> reflection_score;
  std::optional<std::string> reflection;

  bool is_open() const { return !end.has_value(); }

  // A log-file time text (see parse_log_time).
  static Result<ZonedInstant> parse_time_from_toml(std::string_view text, CivilDate date,
                                                   const TimeZone* zone);
  // Reads a session dictionary whose "start"/"end" are "HH:MM" texts on
  // `date` in `zone` (see combine_date_time). Error: "Missing 'start' field in
  // session dict", or the time reader's message.
  static Result<Session> from_dict_with_tz(const SessionDict& dict, CivilDate date,
                                           const TimeZone* zone);

  // `now - start`; may be negative. Only for a running session: calling it on
  // a closed one is a programming error (InternalFailure).
  Nanos elapsed(const ZonedInstant& now) const;
  // `end - start`. Fails with "Cannot compute duration: session has no end
  // time" or "Cannot compute duration: end time is before start time".
  Result<Nanos> duration() const;

  // The JSON object's text and its reader (see models/session_json.hpp, private
  // to the core, for the object itself); a member given twice is refused.
  std::string to_json_text() const;
  static Result<Session> from_json_text(std::string_view text);

  friend bool operator==(const Session&, const Session&) = default;
};

}  // namespace quor
