#include "views.hpp"

#include <unistd.h>

#include <cstdlib>

#include "quor/front/export.hpp"
#include "quor/front/report.hpp"
#include "quor/front/typed_dates.hpp"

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
  front::Screen screen = front::screen_of(STDOUT_FILENO, std::getenv("NO_COLOR"));
  return front::report(ws, now, options, screen);
}

front::FrontResult export_(const Workspace& ws, const front::CommandLine& line) {
  std::string format = value(line, "fmt").value_or("");
  if (format != "csv" && format != "json") return handed_over();
  // Without --from or --period the Python command words the usage error.
  if (value(line, "start").value_or("").empty() && !value(line, "period")) return handed_over();
  Range range;
  if (!read_range(line, ws.today(), ws.zone(), range)) return handed_over();
  return front::export_command(ws, range.first, range.last,
                               format == "csv" ? front::ExportFormat::kCsv
                                               : front::ExportFormat::kJson);
}

}  // namespace quor::native
