// What `quor day` shows of one day, as plain texts a front lays out: the
// title, the bar of its hours, one row per session in the order the
// corrections number them, the columns any session fills and the day's
// total. A running session counts up to `now` (given for today only) and
// shows "open" without it. Pure: safe from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quor/models/log.hpp"

namespace quor::front {

struct DayTable {
  std::string title;  // "Monday 2025-03-03"
  // role, subject, mode, impact, trackers, note: those any session fills,
  // then "overlaps" when sessions overlap (each names the others' starts),
  // then "unconfirmed" when a start closed one after it ran too long ("yes";
  // the note column shows its note without the mark).
  std::vector<std::string> fields;
  // n, start, end, time, title, then one cell per field.
  std::vector<std::vector<std::string>> rows;
  std::string total;  // H:MM
  // Two lines: the hour marks, then a cell per quarter hour ("█" worked at
  // least half of it, "▄" some of it, "·" none); empty without sessions.
  std::vector<std::string> bar;
  // "2025-03-04: 2 sessions overlap, 0:30 counted twice", when any do.
  std::optional<std::string> overlap_warning;
  // One line per unconfirmed session, with the command that keeps it.
  std::vector<std::string> unconfirmed;
};

DayTable day_table(const Log& log, const std::optional<ZonedInstant>& now);

// The fields a session table shows when any session fills them, in order.
std::span<const std::string_view> optional_fields();

}  // namespace quor::front
