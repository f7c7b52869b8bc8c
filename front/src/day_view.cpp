/*
 * Builds the DayTable that `quor day` prints from one day's log. Rows are numbered in start order.
 * An optional field gets a column only if some session fills it, and further columns list the
 * starts each row overlaps and flag unconfirmed rows. A running session counts up to `now` when
 * one is given, otherwise as zero. The overlapping pairs are gathered per row first; the rows, the
 * total, an hour bar in quarter-hour cells and the warnings are then filled from them.
 */
#include "quor/front/day_view.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "common.hpp"
#include "timeline.hpp"
#include "quor/front/texts.hpp"
#include "quor/front/timeline_rules.hpp"
#include "quor/front/unconfirmed.hpp"

namespace quor::front {
namespace {

// One cell of the hour bar covers this many minutes, which gives four cells per hour.
constexpr int kSlotMinutes = 15;
// The order here is the order of the optional columns in the table.
constexpr std::array<std::string_view, 6> kFields{"role", "subject", "mode",
                                                  "impact", "trackers", "note"};
constexpr std::array<const char*, 7> kWeekdays{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                               "Thursday", "Friday", "Saturday"};

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

std::string field_text(const Session& s, std::string_view field) {
  if (field == "trackers") return joined(s.trackers);
  const std::optional<std::string>& value = field == "role"      ? s.role
                                            : field == "subject" ? s.subject
                                            : field == "mode"    ? s.mode
                                            : field == "impact"  ? s.impact
                                                                 : unmarked_note(s.note);
  return value.value_or("");
}

// The time a session adds to the total: its closed length, otherwise its length up to now. The
// result is clamped at zero, so an end before the start, or a start after now, adds nothing.
Nanos counted(const Session& s, const std::optional<ZonedInstant>& now) {
  if (s.end) return std::max(*s.end - s.start, Nanos(0));
  return now ? std::max(*now - s.start, Nanos(0)) : Nanos(0);
}

double seconds_of(const ZonedInstant& at) {
  return std::chrono::duration<double>(at.instant().time_since_epoch()).count();
}

std::string two_digits(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

// The quarter hours from the first session's hour to the last one's end
// (at most midnight); an open session ends at `until`.
std::vector<std::string> hour_bar(const std::vector<Session>& sessions, const ZonedInstant& until) {
  std::vector<std::pair<double, double>> spans;
  for (const Session& s : sessions) spans.push_back({seconds_of(s.start), seconds_of(s.end.value_or(until))});
  const ZonedInstant& first_start = sessions.front().start;  // sorted by start
  auto day_start = midnight(first_start.local_date(), first_start.zone());
  double base = seconds_of(day_start.value_or(first_start));
  double earliest = spans.front().first, latest = spans.front().second;
  for (auto [a, b] : spans) earliest = std::min(earliest, a), latest = std::max(latest, b);
  // Hours are counted from the local midnight of the first start. Example: earliest 09:40 gives
  // 34800 s / 3600 = 9.67, so the first hour is 9; latest 11:05 gives 39900 s, which rounds up to
  // 12, so the bar covers hours 9, 10 and 11.
  int first = static_cast<int>(std::floor(std::trunc(earliest - base) / 3600));
  int last = std::min(24, static_cast<int>(std::ceil((latest - base) / 3600)));
  // A zero-length span still gets one hour of bar.
  last = std::max(last, first + 1);
  std::string marks, cells;
  for (int hour = first; hour < last; ++hour) {
    std::string mark = two_digits(hour);
    // Each hour mark is padded to four characters so that it sits above that hour's four cells.
    marks += mark + std::string(mark.size() < 4 ? 4 - mark.size() : 0, ' ');
    for (int quarter = 0; quarter < 60; quarter += kSlotMinutes) {
      double a = base + hour * 3600 + quarter * 60, b = a + kSlotMinutes * 60;
      double covered = 0;
      for (auto [s, e] : spans) covered += std::max(0.0, std::min(b, e) - std::max(a, s));
      // Overlapping sessions add their coverage together. A cell is full when at least half of its
      // 900 seconds (450) are covered, half-filled when any part is covered, and otherwise a dot.
      cells += covered >= kSlotMinutes * 30 ? "█" : covered > 0 ? "▄" : "·";
    }
  }
  while (!marks.empty() && marks.back() == ' ') marks.pop_back();
  return {marks, cells};
}

std::string title_of(CivilDate date) {
  // c_encoding gives 0 for Sunday, which matches the order of kWeekdays.
  unsigned weekday = date::weekday(date.days()).c_encoding();
  return std::string(kWeekdays[weekday]) + " " + date.to_string();
}

}  // namespace

std::span<const std::string_view> optional_fields() { return kFields; }

DayTable day_table(const Log& log, const std::optional<ZonedInstant>& now) {
  DayTable table{title_of(log.date()), {}, {}, {}, {}, {}, {}};
  std::vector<Session> sessions = rows(log);
  // others[i] holds the row indices that overlap row i. Each pair is entered on both sides, so
  // both rows show it.
  std::vector<std::vector<size_t>> others(sessions.size());
  for (const OverlapPair& pair : overlapping_pairs(sessions, now)) {
    others[pair.first].push_back(pair.second);
    others[pair.second].push_back(pair.first);
  }
  for (std::string_view field : kFields) {
    bool used = std::any_of(sessions.begin(), sessions.end(),
                            [&](const Session& s) { return !field_text(s, field).empty(); });
    if (used) table.fields.emplace_back(field);
  }
  bool overlaps = std::any_of(others.begin(), others.end(), [](auto& o) { return !o.empty(); });
  if (overlaps) table.fields.push_back("overlaps");
  auto unconfirmed = unconfirmed_rows(log);
  if (!unconfirmed.empty()) table.fields.push_back("unconfirmed");
  Nanos total{0};
  for (size_t i = 0; i < sessions.size(); ++i) {
    const Session& s = sessions[i];
    // Without now, an open session shows "open". Any other session gets its end from end_text.
    std::string end = s.end || now ? end_text(s, log.date()) : "open";
    std::vector<std::string> row{std::to_string(i + 1), clock_text(s.start), end,
                                 duration_text(counted(s, now)), s.title.value_or("")};
    for (const std::string& field : table.fields) {
      if (field == "unconfirmed") {
        row.push_back(is_unconfirmed(s) ? "yes" : "");
        continue;
      }
      if (field != "overlaps") {
        row.push_back(field_text(s, field));
        continue;
      }
      std::vector<std::string> starts;
      for (size_t j : others[i]) starts.push_back(clock_text(sessions[j].start));
      row.push_back(joined(starts));
    }
    table.rows.push_back(std::move(row));
    total += counted(s, now);
  }
  table.total = duration_text(total);
  // Without now, an open session's bar stops at the start of the timeline's last session.
  if (!sessions.empty()) table.bar = hour_bar(sessions, now.value_or(log.timeline().back().start));
  if (auto said = overlap_summary_of(log.timeline(), now)) {
    // The overlap summary is prefixed with the log's date.
    table.overlap_warning = log.date().to_string() + ": " + *said;
  }
  for (const UnconfirmedRow& row : unconfirmed) table.unconfirmed.push_back(unconfirmed_flag(row));
  return table;
}

}  // namespace quor::front
