// The warning for a running session that most likely should have been
// stopped, with the `quor stop --at` text that would end it where it likely
// ended.
#include <cctype>
#include <cmath>

#include "front/running.hpp"
#include "quor/front/texts.hpp"
#include "quor/utils/natural_date.hpp"
#include "quor/utils/toml_reader.hpp"

namespace quor::front {

namespace {

constexpr double kDefaultHours = 12.0;
constexpr std::string_view kHoursKey = "long_session_hours";
// A forgotten session most likely ended at the end of a usual working day.
constexpr int kUsualEndHour = 18;

// The configured threshold in hours; nullopt for a value the Python command
// names in its own words (not a positive number).
std::optional<double> threshold_hours(const Workspace& ws) {
  auto text = ws.storage()->read_string(ws.storage()->config_file());
  if (!text || text->find(kHoursKey) == std::string::npos) return kDefaultHours;
  auto table = parse_toml(*text);
  if (!table) return kDefaultHours;  // `quor check` names a config.toml that does not read
  const toml::node* node = table->get(kHoursKey);
  if (node == nullptr) return kDefaultHours;
  std::optional<double> hours;
  if (auto i = node->as_integer()) hours = static_cast<double>(i->get());
  if (auto f = node->as_floating_point()) hours = f->get();
  if (!hours || !(*hours > 0)) return std::nullopt;
  return hours;
}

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
// `moment` in the ledger's zone; nullopt when reading it would warn of a
// time the clocks show twice, or skip.
std::optional<bool> reads_back(const Workspace& ws, std::string_view date_words,
                               const ZonedInstant& moment, CivilDate today) {
  CivilDate day = today;
  if (!date_words.empty()) {
    auto parsed = parse_natural_date(date_words, today, ws.zone());
    if (!parsed) return false;
    day = *parsed;
  }
  auto local = moment.local_time();
  auto minutes = date::floor<std::chrono::minutes>(local - date::floor<date::days>(local));
  auto wall = make_local_time(day, static_cast<int>(minutes.count() / 60),
                              static_cast<int>(minutes.count() % 60));
  if (!wall) return false;
  LocalLookup found = lookup_local(ws.zone(), *wall);
  if (found.kind != LocalResolution::unique) return std::nullopt;
  return found.earliest->instant() == moment.instant();
}

// `moment` in the shortest words `quor stop --at` reads back to it:
// "18:00", "yesterday 18:00", "FRI 18:00" within the last week, else the
// date; nullopt to hand over.
std::optional<std::string> stop_at_text(const Workspace& ws, const ZonedInstant& moment,
                                        CivilDate today) {
  std::string clock = clock_text(moment);
  auto days = (today.days() - moment.local_date().days()).count();
  std::vector<std::string> words;
  if (days == 0) words.push_back("");
  if (days == 1) words.push_back("yesterday");
  if (days > 1 && days < 7) words.push_back(upper(weekday_name(moment.local_date())));
  for (const auto& date_words : words) {
    auto back = reads_back(ws, date_words, moment, today);
    if (!back) return std::nullopt;
    if (*back) return date_words.empty() ? clock : date_words + " " + clock;
  }
  return moment.local_date().to_string() + " " + clock;
}

}  // namespace

LongRunning long_running(const Workspace& ws, const std::vector<Piece>& pieces,
                         const ZonedInstant& until) {
  if (pieces.empty()) return {};
  const Session& first = pieces.front().session;
  Nanos elapsed = until - first.start;
  auto hours = threshold_hours(ws);
  if (!hours) return {true, std::nullopt};
  if (std::chrono::duration<double>(elapsed).count() <= *hours * 3600) return {};
  auto end = suggested_end(first.start, until, *hours);
  auto at = stop_at_text(ws, end, ws.today());
  if (!at) return {true, std::nullopt};
  return {false, long_running_warning(pieces.back().session, elapsed, *at)};
}

}  // namespace quor::front
