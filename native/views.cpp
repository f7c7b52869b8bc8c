#include "views.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "quor/front/export.hpp"
#include "quor/front/plans_view.hpp"
#include "quor/front/rates.hpp"
#include "quor/front/report.hpp"
#include "quor/front/sessions_view.hpp"
#include "quor/front/typed_dates.hpp"
#include "quor/utils/strings.hpp"

namespace quor::native {
namespace {

std::optional<std::string> value(const front::CommandLine& line, const std::string& dest) {
  auto found = line.values.find(dest);
  if (found == line.values.end()) return std::nullopt;
  return found->second.back();
}

front::FrontResult handed_over() {
  front::FrontResult result;
  result.handover = true;
  return result;
}

// A day typed for --from or --to; none when it reads only with a usage
// error or a refusal, which the Python command words.
std::optional<CivilDate> typed_day(const std::string& text, CivilDate today,
                                   const TimeZone* zone) {
  if (front::typed_date_refusal(text, today)) return std::nullopt;
  auto day = front::read_day(text, today, zone);
  return day ? std::optional<CivilDate>(*day) : std::nullopt;
}

struct Range {
  std::optional<CivilDate> first;
  std::optional<CivilDate> last;
};

// The range of --period or --from/--to as the Python command reads it (a
// --from alone runs to today); false for a line the Python command refuses.
bool read_range(const front::CommandLine& line, CivilDate today, const TimeZone* zone,
                Range& options) {
  std::string from = value(line, "start").value_or("");
  std::string to = value(line, "end").value_or("");
  if (auto period = value(line, "period")) {
    if (!from.empty() || !to.empty() || front::typed_date_refusal(*period, today)) return false;
    auto range = front::read_period(*period, today, zone);
    if (!range) return false;
    options.first = range->first;
    options.last = range->last;
    return true;
  }
  if (!from.empty() && !(options.first = typed_day(from, today, zone))) return false;
  if (!to.empty() && !(options.last = typed_day(to, today, zone))) return false;
  if (options.first && !options.last) options.last = std::max(*options.first, today);
  return !(options.first && options.last && *options.first > *options.last);
}

// rates.toml's text for --amounts: none when the file is absent. False
// for a file only the Python command words the refusal of: one that is no
// regular file, holds more than a settings file may (16 MB), does not read
// or is not UTF-8.
bool read_rates(const Workspace& ws, std::optional<std::string>& text) {
  constexpr std::uintmax_t kMaxSize = 16 << 20;
  std::filesystem::path path = front::rates_path(ws);
  std::error_code error;
  auto status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) return true;
  if (error || status.type() != std::filesystem::file_type::regular) return false;
  auto size = std::filesystem::file_size(path, error);
  if (error || size > kMaxSize) return false;
  auto read = ws.storage()->read_bytes(path);
  if (!read || !is_valid_utf8(*read)) return false;
  text = std::move(*read);
  return true;
}

}  // namespace

front::FrontResult report(const Workspace& ws, const front::CommandLine& line,
                          const ZonedInstant& now) {
  std::string format = value(line, "fmt").value_or("table");
  Range range;
  if (!read_range(line, ws.today(), ws.zone(), range)) return handed_over();
  front::ReportOptions options;
  options.first = range.first;
  options.last = range.last;
  options.by = value(line, "by").value_or("title");
  if (auto filters = line.values.find("filters"); filters != line.values.end()) {
    options.filters = filters->second;
  }
  options.format = format == "csv"    ? front::ReportFormat::kCsv
                   : format == "json" ? front::ReportFormat::kJson
                                      : front::ReportFormat::kTable;
  options.running = line.flags.contains("running");
  options.amounts = line.flags.contains("amounts");
  if (options.amounts && !read_rates(ws, options.rates_text)) return handed_over();
  front::Screen screen = front::screen_of(STDOUT_FILENO, std::getenv("NO_COLOR"));
  return front::report(ws, now, options, screen);
}

front::FrontResult export_(const Workspace& ws, const front::CommandLine& line,
                           const ZonedInstant& now) {
  auto format = front::export_format_named(value(line, "fmt").value_or(""));
  if (!format) return handed_over();
  // Without --from or --period the Python command words the usage error.
  if (value(line, "start").value_or("").empty() && !value(line, "period")) return handed_over();
  Range range;
  if (!read_range(line, ws.today(), ws.zone(), range)) return handed_over();
  front::ExportOptions options{range.first, range.last, *format, value(line, "output")};
  mode_t mask = ::umask(0);
  ::umask(mask);
  options.file_mode = 0666 & ~static_cast<unsigned>(mask);
  return front::export_command(ws, now, options);
}

front::FrontResult sessions(const Workspace& ws, const front::CommandLine& line,
                            const ZonedInstant& now) {
  Range range;
  if (!read_range(line, ws.today(), ws.zone(), range)) return handed_over();
  front::SessionsOptions options{range.first, range.last, {}};
  if (auto filters = line.values.find("filters"); filters != line.values.end()) {
    options.filters = filters->second;
  }
  front::Screen screen = front::screen_of(STDOUT_FILENO, std::getenv("NO_COLOR"));
  return front::sessions(ws, now, options, screen);
}

front::FrontResult gaps(const Workspace& ws, const front::CommandLine& line,
                        const ZonedInstant& now) {
  Range range;
  if (!read_range(line, ws.today(), ws.zone(), range)) return handed_over();
  // The command line's reader took only a whole number of at least one.
  std::int64_t minimum = std::stoll(value(line, "minimum").value_or("1"));
  front::Screen screen = front::screen_of(STDOUT_FILENO, std::getenv("NO_COLOR"));
  return front::gaps(ws, now, range.first, range.last, minimum, screen);
}

front::FrontResult plans(const Workspace& ws, const front::CommandLine& line) {
  CivilDate today = ws.today();
  CivilDate date = today;
  if (auto text = value(line, "when")) {
    if (auto refusal = front::typed_date_refusal(*text, today)) {
      front::FrontResult refused;
      refused.failure = front::failure_of(*refusal);
      return refused;
    }
    auto day = front::read_day(*text, today, ws.zone());
    if (!day) return handed_over();
    date = *day;
  }
  front::Screen screen = front::screen_of(STDOUT_FILENO, std::getenv("NO_COLOR"));
  return front::plans(ws, date, screen);
}

}  // namespace quor::native
