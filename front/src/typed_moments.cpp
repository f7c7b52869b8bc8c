// The moments the recording commands take (start --at, stop --at, track,
// modify, move, split): a clock time alone is placed on the day the command
// names, a day and a clock time are taken apart when the module's reader
// does not read them together, and the wall-clock times a change of the
// clocks skips or repeats are refused or settled here, once for every front.
#include <cctype>
#include <cstdio>

#include "quor/front/typed_dates.hpp"
#include "quor/utils/python_text.hpp"
#include "quor/utils/strings.hpp"
#include "quor/utils/time_text.hpp"
#include "timeline.hpp"

namespace quor::front {
namespace {

struct Clock {
  int hour;
  int minute;

  std::string text() const {
    char out[8];
    std::snprintf(out, sizeof out, "%02d:%02d", hour, minute);
    return out;
  }
};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool digit(std::string_view text, size_t i) {
  return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));
}

// At `i`: "am", "a.m", "pm", "p.m." ...; the index past it, or npos.
size_t meridiem_end(std::string_view text, size_t i) {
  if (i >= text.size() || (text[i] != 'a' && text[i] != 'p')) return std::string_view::npos;
  ++i;
  if (i < text.size() && text[i] == '.') ++i;
  if (i >= text.size() || text[i] != 'm') return std::string_view::npos;
  return i + 1;
}

size_t after_blanks(std::string_view text, size_t i) {
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

// A clock time and nothing else: "9", "9:30", "9am", "9:30 p.m.", "noon".
bool bare_clock(std::string_view text) {
  std::string t = lower(text);
  std::string_view s = t;
  s.remove_prefix(after_blanks(s, 0));
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  if (s == "noon" || s == "midnight") return true;
  size_t i = 0;
  while (i < 2 && digit(s, i)) ++i;
  if (i == 0) return false;
  if (i < s.size() && s[i] == ':' && digit(s, i + 1) && digit(s, i + 2)) i += 3;
  i = after_blanks(s, i);
  if (size_t end = meridiem_end(s, i); end != std::string_view::npos) {
    i = end < s.size() && s[end] == '.' ? end + 1 : end;
  }
  return i == s.size();
}

// Whether `text` names a wall-clock time ("2:15", "2am"), not a span back
// from now ("10 minutes ago"), which names one instant.
bool names_clock(std::string_view text) {
  std::string t = lower(text);
  if (t.find("ago") != std::string::npos) return false;
  if (t.find("noon") != std::string::npos || t.find("midnight") != std::string::npos) return true;
  for (size_t i = 0; i < t.size(); ++i) {
    if (!digit(t, i)) continue;
    if (i + 1 < t.size() && t[i + 1] == ':' && digit(t, i + 2) && digit(t, i + 3)) return true;
    size_t end = meridiem_end(t, after_blanks(t, i + 1));
    if (end == std::string_view::npos) continue;
    if (end == t.size() || !(std::isalnum(static_cast<unsigned char>(t[end])) || t[end] == '_')) {
      return true;
    }
  }
  return false;
}

std::string joined(const std::vector<std::string>& words, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) out += (out.empty() ? "" : " ") + words[i];
  return out;
}

// "UTC+01:00".
std::string utc_offset_text(const ZonedInstant& at) {
  std::string offset = format_local(at, "%z");
  return "UTC" + offset.substr(0, 3) + ":" + offset.substr(3);
}

// The wall-clock time `local`: of two instants, the one `later` asks for,
// said on its own line.
TypedMoment settled(LocalDateTime local, const TimeZone* zone, bool later) {
  LocalLookup found = lookup_local(zone, local);
  if (found.kind != LocalResolution::ambiguous) return TypedMoment{*found.earliest, {}};
  ZonedInstant chosen = later ? *found.latest : *found.earliest;
  std::string shown = format_local(chosen, "%Y-%m-%d %H:%M");
  std::string warning =
      later ? format("{} happens twice in {}: took the second, at {}", shown, zone->name(),
                     utc_offset_text(chosen))
            : format("{} happens twice in {}: took the first, at {}; add --later for the second",
                     shown, zone->name(), utc_offset_text(chosen));
  return TypedMoment{chosen, {warning}};
}

class MomentReader {
 public:
  MomentReader(std::string_view text, CivilDate today, const ZonedInstant& now,
               const MomentOptions& options)
      : text_(text), today_(today), now_(now), options_(options), zone_(now.zone()) {}

  Result<TypedMoment> read() {
    if (auto refusal = typed_date_refusal(text_, today_)) return fail(std::move(*refusal));
    std::vector<std::string> words = python_split(text_);
    if (options_.end && !words.empty() && words.back() == "24:00") {
      CivilDate day = options_.day.value_or(today_);
      if (words.size() > 1) {
        day = QUOR_TRY(read_day(joined(words, 0, words.size() - 1), today_, zone_));
      }
      return first_instant(day.add_days(1));
    }
    if (options_.day && bare_clock(text_)) {
      if (auto clock = clock_of(text_)) return on_day(*options_.day, *clock);
    }
    RepeatedTime repeated = options_.later ? RepeatedTime::second : RepeatedTime::first;
    if (auto moment = read_time(text_, today_, now_, repeated)) {
      if (!names_clock(text_)) return TypedMoment{*moment, {}};
      return settled(moment->local_time(), zone_, options_.later);
    }
    return day_and_clock(words);
  }

 private:
  // A day in words, then a clock time in one or two words ("5 pm"); else a
  // day alone.
  Result<TypedMoment> day_and_clock(const std::vector<std::string>& words) {
    for (size_t count : {1, 2}) {
      if (words.size() <= count) continue;
      auto clock = clock_of(joined(words, words.size() - count, words.size()));
      if (!clock) continue;
      CivilDate day = QUOR_TRY(read_day(joined(words, 0, words.size() - count), today_, zone_));
      return on_day(day, *clock);
    }
    if (!words.empty()) {
      if (auto day = read_day(text_, today_, zone_)) return first_instant(*day);
    }
    return fail(ErrorCode::invalid_input,
                format("cannot read {} as a time: write \"9:30\", \"9am\", \"yesterday 17:00\" "
                       "or \"2026-12-01 22:00\"",
                       python_repr(text_)));
  }

  // The wall-clock time a text such as "9:30", "9am" or "noon" names.
  std::optional<Clock> clock_of(std::string_view text) const {
    auto moment = read_time(text, today_, now_, RepeatedTime::first);
    if (!moment) return std::nullopt;
    auto local = date::floor<std::chrono::minutes>(moment->local_time());
    auto minutes = (local - date::floor<date::days>(local)).count();
    return Clock{static_cast<int>(minutes / 60), static_cast<int>(minutes % 60)};
  }

  Result<TypedMoment> on_day(CivilDate day, Clock clock) const {
    return wall_clock_on(day, {clock.hour, clock.minute}, zone_, text_, options_.later);
  }

  Result<TypedMoment> first_instant(CivilDate day) const {
    auto at = midnight(day, zone_);
    if (!at) return fail(ErrorCode::invalid_input, format("{} has no midnight", day.to_string()));
    return TypedMoment{*at, {}};
  }

  std::string_view text_;
  CivilDate today_;
  const ZonedInstant& now_;
  const MomentOptions& options_;
  const TimeZone* zone_;
};

}  // namespace

Result<TypedMoment> wall_clock_on(CivilDate day, WallClock clock, const TimeZone* zone,
                                  std::string_view text, bool later) {
  auto local = make_local_time(day, clock.hour, clock.minute, clock.second, clock.nanos);
  if (!local || lookup_local(zone, *local).kind == LocalResolution::nonexistent) {
    return fail(ErrorCode::invalid_input,
                format("{}: {} {} does not exist in {} (the clocks skip it)", python_repr(text),
                       day.to_string(), Clock{clock.hour, clock.minute}.text(), zone->name()));
  }
  return settled(*local, zone, later);
}

Result<TypedMoment> read_moment(std::string_view text, CivilDate today, const ZonedInstant& now,
                                const MomentOptions& options) {
  return MomentReader(text, today, now, options).read();
}

}  // namespace quor::front
