#include "quor/models/log_format.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "quor/models/log.hpp"
#include "quor/utils/regex.hpp"
#include "quor/utils/strings.hpp"
#include "quor/utils/time_text.hpp"
#include "quor/utils/version.hpp"
#include "utils/toml_writer.hpp"

namespace quor {
namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view trim_blanks(std::string_view text) {
  auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (true) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

bool is_key_line(std::string_view line) {
  if (line.find('=') == std::string_view::npos) return false;
  if (line.empty() || line.front() == ' ' || line.front() == '\t') return false;
  return trim_blanks(line).front() != '#';
}

std::string_view key_of(std::string_view line) { return trim_blanks(line.substr(0, line.find('='))); }

std::string count_text(int64_t count, std::string_view unit) {
  return format("{} {}{}", count, unit, count == 1 ? "" : "s");
}

bool is_key_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
}

bool is_key_char(char c) { return is_key_start(c) || (c >= '0' && c <= '9'); }

size_t skip_blanks(std::string_view line, size_t i) {
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return i;
}

// The length of the pattern's match at the start of `line` (up to, not
// including, its newline) when the line has the plain form every derived
// value the writer makes has: "--key = value", with only printable ASCII and
// tabs after the "=" and something other than blanks there. That match is
// then the whole line. Nothing when the line has another form: the pattern
// decides those.
std::optional<size_t> plain_derived_line(std::string_view line) {
  size_t i = 2;
  if (i >= line.size() || !is_key_start(line[i])) return std::nullopt;
  while (i < line.size() && is_key_char(line[i])) ++i;
  i = skip_blanks(line, i);
  if (i >= line.size() || line[i] != '=') return std::nullopt;
  i = skip_blanks(line, i + 1);
  if (i >= line.size()) return std::nullopt;
  for (char c : line.substr(i)) {
    if (c != '\t' && (c < ' ' || c > '~')) return std::nullopt;
  }
  return line.size();
}

}  // namespace

// The same as replacing every match by "# \1", without searching the whole
// text: a match can only begin where a line begins with "--", and it keeps
// all but those two characters, so each such line is tried where it stands
// and, when it matches, its "--" becomes "# " in place. The next try starts
// after the match, which can run over several lines, as a global
// replacement's does. Lines of the writer's own plain form are read by hand:
// compiling the pattern cost more than the rest of a log's write.
std::string comment_derived_values(std::string text) {
  size_t at = 0;
  while (at < text.size()) {
    if (text.compare(at, 2, "--") == 0) {
      size_t eol = std::min(text.find('\n', at), text.size());
      std::string_view line = std::string_view(text).substr(at, eol - at);
      std::optional<size_t> length = plain_derived_line(line);
      if (!length) {
        // Never destroyed: the engine's library may be gone by then.
        static const Regex* derived = new Regex(DERIVED_VALUE_REGEX);
        std::string_view found[1];
        if (derived->match_prefix(std::string_view(text).substr(at), found)) {
          length = found[0].size();
        }
      }
      if (length) {
        text[at] = '#';
        text[at + 1] = ' ';
        at += *length;
      }
    }
    size_t eol = text.find('\n', at);
    if (eol == std::string::npos) break;
    at = eol + 1;
  }
  return text;
}

std::string align_key_lines(std::string_view text) {
  auto lines = split_lines(text);
  size_t width = 0;
  for (auto line : lines) {
    if (is_key_line(line)) width = std::max(width, key_of(line).size());
  }
  std::string out;
  out.reserve(text.size() + lines.size() * 8);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    auto line = lines[i];
    auto eq = line.find('=');
    if (!is_key_line(line) || line.find('=', eq + 1) != std::string_view::npos) {
      out += line;
      continue;
    }
    auto key = key_of(line);
    out += key;
    out.append(width - key.size(), ' ');
    out += " = ";
    out += trim_blanks(line.substr(eq + 1));
  }
  return out;
}

std::string duration_text(std::chrono::nanoseconds duration) {
  int64_t total = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
  int64_t hours = total / 3600;
  int64_t minutes = total % 3600 / 60;
  int64_t seconds = total % 60;
  std::vector<std::string> pieces;
  if (hours != 0) pieces.push_back(count_text(hours, "hour"));
  if (minutes != 0) pieces.push_back(count_text(minutes, "minute"));
  if (seconds != 0 || pieces.empty()) pieces.push_back(count_text(seconds, "second"));
  if (pieces.size() == 1) return pieces[0];
  if (pieces.size() == 2) return format("{} and {}", pieces[0], pieces[1]);
  return format("{}, {} and {}", pieces[0], pieces[1], pieces[2]);
}

std::string comment_safe(std::string_view name) {
  std::string out(name.substr(0, name.find_first_of("\r\n")));
  for (char& c : out) {
    auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7F) c = ' ';
  }
  return out;
}

namespace {

constexpr std::string_view kWithOffset = "HH:mmZ";

void add_text_line(std::string& out, std::string_view key, const std::optional<std::string>& value) {
  if (!value) return;
  out += format("\n{} = {}", key, toml_basic_string(*value));
}

void add_trackers(std::string& out, const std::vector<std::string>& trackers,
                  const TrackerMap& names) {
  auto comment = [&](const std::string& id) -> std::string {
    auto it = names.find(id);
    return it == names.end() ? std::string() : " # " + comment_safe(it->second);
  };
  if (trackers.empty()) return;
  if (trackers.size() == 1) {
    out += format("\ntrackers = {}{}", toml_basic_string(trackers[0]), comment(trackers[0]));
    return;
  }
  out += "\ntrackers = [";
  for (const auto& id : trackers) out += format("\n   {},{}", toml_basic_string(id), comment(id));
  out += "\n]";
}

void add_session(std::string& out, const Session& s, const Log& log, const TrackerMap& names,
                 std::string_view date_format) {
  auto time_text = [&](const ZonedInstant& at) {
    return format_datetime_for_log(at.in_zone(log.timezone()), date_format);
  };
  out += "\n\n[[session]]";
  add_text_line(out, "title", s.title);
  add_text_line(out, "role", s.role);
  add_text_line(out, "impact", s.impact);
  add_text_line(out, "mode", s.mode);
  add_text_line(out, "subject", s.subject);
  add_trackers(out, s.trackers, names);
  out += format("\nstart = \"{}\"", time_text(s.start));
  if (s.end) {
    ZonedInstant end = s.end->in_zone(log.timezone());
    out += format("\nend = \"{}\"", format_log_end_time(end, log.date(), date_format == kWithOffset));
    out += format("\n--duration = \"{}\"", duration_text(*s.end - s.start));
  }
  if (s.note && !s.note->empty()) add_text_line(out, "note", s.note);
  if (s.reflection_score) out += format("\nreflection_score = {}", *s.reflection_score);
  if (s.reflection && !s.reflection->empty()) add_text_line(out, "reflection", s.reflection);
}

std::string weekday_name(CivilDate date) {
  static constexpr std::string_view kNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                "Thursday", "Friday", "Saturday"};
  return std::string(kNames[date::weekday(date.days()).c_encoding()]);
}

}  // namespace

std::string format_datetime_for_log(const ZonedInstant& at, std::string_view date_format) {
  return format_log_time(at, date_format == kWithOffset);
}

std::string_view log_date_format(CivilDate date, const TimeZone* zone) {
  // A day whose first or last minute is skipped or repeated also has a
  // change of offset; without offsets its repeated times would not read back.
  auto first_local = make_local_time(date, 0, 0);
  auto last_local = make_local_time(date, 23, 59);
  // A day beyond the years an instant can hold has no session of its own day
  // to write, so there is no offset change to show.
  if (!first_local || !last_local) return "HH:mm";
  auto first = unique_instant(zone, *first_local);
  auto last = unique_instant(zone, *last_local);
  if (!first || !last) return kWithOffset;
  auto a = first->info();
  auto b = last->info();
  bool same = a.offset == b.offset && a.save == b.save && a.abbrev == b.abbrev;
  return same ? "HH:mm" : kWithOffset;
}

namespace {

// The file holds only wall-clock times on the log's own date, so a time off
// that date (or one the day's format cannot name) would read back as another
// instant. Such a log is refused rather than written wrong.
Status check_time_reads_back(const ZonedInstant& at, std::string_view which, const Log& log,
                             std::string_view date_format) {
  ZonedInstant local = at.in_zone(log.timezone());
  if (which == "end") {
    auto day_end = end_of_day(log.date(), log.timezone());
    if (day_end && at.instant() == day_end->instant()) return {};  // written "24:00"
  }
  auto back = parse_log_time(format_datetime_for_log(local, date_format), log.date(),
                             log.timezone());
  if (back && *back <= at && at - *back < std::chrono::minutes(1)) return {};
  std::string shown = format_local(local, "%Y-%m-%d %H:%M");
  std::string_view problem = local.local_date() == log.date()
                                 ? "cannot be written so that it reads back"
                                 : "is not on the log's date";
  return fail(ErrorCode::invalid_input,
              format("Cannot write log for {}: session {} {} in {} {}", log.date().to_string(),
                     which, shown, log.timezone_name(), problem));
}

Status check_times_read_back(const Log& log, std::string_view date_format) {
  for (const auto& s : log.timeline()) {
    QUOR_TRY_STATUS(check_time_reads_back(s.start, "start", log, date_format));
    if (s.end) QUOR_TRY_STATUS(check_time_reads_back(*s.end, "end", log, date_format));
  }
  return {};
}

// A session that ends before it starts would be written with a negative
// duration and counted as such.
Status check_ends_after_starts(const Log& log) {
  for (const auto& s : log.timeline()) {
    if (!s.end || *s.end >= s.start) continue;
    auto shown = [&](const ZonedInstant& at) {
      return format_local_datetime(at.in_zone(log.timezone()).local_time());
    };
    return fail(ErrorCode::invalid_input,
                format("Cannot write log for {}: session end {} in {} is before its start {}",
                       log.date().to_string(), shown(*s.end), log.timezone_name(),
                       shown(s.start)));
  }
  return {};
}

}  // namespace

Result<std::string> Log::to_log_file(const TrackerMap& trackers) const {
  QUOR_TRY_STATUS(check_ends_after_starts(*this));
  auto date_format = log_date_format(date_, zone_);
  QUOR_TRY_STATUS(check_times_read_back(*this, date_format));
  std::string out;
  out.reserve(256 + timeline_.size() * 320);
  out += format("# This is a Quor-format log file - see {} for details.\n", kProductUrl);
  out += "# It has been generated but can be edited manually.\n";
  out += "# Changes to rows starting with '#' will not be saved.\n";
  out += "version = \"1.2\"\n";
  out += format("date = \"{}\" # {}\n", date_.to_string(), weekday_name(date_));
  out += format("timezone = {}\n", toml_basic_string(zone_->name()));
  out += format("--date_format = \"{}\"", date_format);
  if (timeline_.empty()) {
    out += "\n\n# Timeline is empty.";
  } else {
    std::vector<const Session*> sorted;
    sorted.reserve(timeline_.size());
    for (const auto& s : timeline_) sorted.push_back(&s);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Session* a, const Session* b) { return a->start < b->start; });
    for (const Session* s : sorted) add_session(out, *s, *this, trackers, date_format);
  }
  return align_key_lines(comment_derived_values(std::move(out)));
}

}  // namespace quor
