// The warning for a running session that most likely should have been
// stopped, with the `quor stop --at` text that would end it where it likely
// ended.
#include <cctype>
#include <cmath>

#include "hours_setting.hpp"
#include "running.hpp"
#include "quor/front/texts.hpp"
#include "quor/front/typed_dates.hpp"

namespace quor::front {

namespace {

// A forgotten session most likely ended at the end of a usual working day.
constexpr int kUsualEndHour = 18;

// 18:00 of the first day when the session began at least an hour before,
// else the full hour after the next; never at or after `until`, else
// `hours` after the start. Whole minutes.
ZonedInstant suggested_end(const ZonedInstant& start, const ZonedInstant& until, double hours) {
  const auto* zone = start.zone();
  LocalDateTime local = start.local_time();
  auto hour_of_day = date::floor<std::chrono::hours>(local - date::floor<date::days>(local));
  ZonedInstant end;
  if (hour_of_day.count() < kUsualEndHour - 1) {
    end = resolve_local_leniently(zone, *make_local_time(start.local_date(), kUsualEndHour, 0));
  } else {
    auto hour = resolve_local_leniently(zone, date::floor<std::chrono::hours>(local));
    end = hour + std::chrono::hours(2);
  }
  if (end >= until) {
    auto length = std::chrono::duration<double>(hours * 3600);
    end = start + std::chrono::duration_cast<Nanos>(length);
  }
  return ZonedInstant(date::floor<std::chrono::minutes>(end.instant()), zone);
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// "Mon".."Sun" of a date.
std::string weekday_name(CivilDate day) {
  static constexpr const char* kNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  return kNames[date::weekday(day.days()).c_encoding()];
}

// Whether `text` (date words, then the clock of `moment`) reads back to
// `moment` in the ledger's zone, and to nothing else: a time the clocks show
// twice, or skip, is left to the full date.
bool reads_back(const Workspace& ws, std::string_view date_words, const ZonedInstant& moment,
                CivilDate today) {
  CivilDate day = today;
  if (!date_words.empty()) {
    auto parsed = read_day(date_words, today, ws.zone());
    if (!parsed) return false;
    day = *parsed;
  }
  auto local = moment.local_time();
  auto minutes = date::floor<std::chrono::minutes>(local - date::floor<date::days>(local));
  auto wall = make_local_time(day, static_cast<int>(minutes.count() / 60),
                              static_cast<int>(minutes.count() % 60));
  if (!wall) return false;
  LocalLookup found = lookup_local(ws.zone(), *wall);
  return found.kind == LocalResolution::unique && found.earliest->instant() == moment.instant();
}

// Whether `moment` is the second of a wall-clock time the clocks show twice.
bool second_of_two(const ZonedInstant& moment) {
  LocalLookup found =
      lookup_local(moment.zone(), date::floor<std::chrono::minutes>(moment.local_time()));
  return found.kind == LocalResolution::ambiguous && found.latest->instant() == moment.instant();
}

// `moment` in the shortest words `quor stop --at` reads back to it:
// "18:00", "yesterday 18:00", "FRI 18:00" within the last week, else the
// date.
std::string stop_at_text(const Workspace& ws, const ZonedInstant& moment, CivilDate today) {
  std::string clock = clock_text(moment);
  auto days = (today.days() - moment.local_date().days()).count();
  std::vector<std::string> words;
  if (days == 0) words.push_back("");
  if (days == 1) words.push_back("yesterday");
  if (days > 1 && days < 7) words.push_back(upper(weekday_name(moment.local_date())));
  for (const auto& date_words : words) {
    if (reads_back(ws, date_words, moment, today)) {
      return date_words.empty() ? clock : date_words + " " + clock;
    }
  }
  return moment.local_date().to_string() + " " + clock;
}

}  // namespace

LongRunning long_running(const Workspace& ws, const std::vector<Piece>& pieces,
                         const ZonedInstant& until) {
  if (pieces.empty()) return {};
  const Session& first = pieces.front().session;
  Nanos elapsed = until - first.start;
  HoursSetting setting = long_session_hours(ws);
  LongRunning found{setting.warning, std::nullopt};
  if (std::chrono::duration<double>(elapsed).count() <= setting.hours * 3600) return found;
  auto end = suggested_end(first.start, until, setting.hours);
  found.warning = long_running_warning(pieces.back().session, elapsed,
                                       stop_at_text(ws, end, ws.today()), second_of_two(end));
  return found;
}

}  // namespace quor::front
