// quor_core._front's report and export: `quor report` as the native `quor`
// runs it, priced or not, its rows for a terminal's table; `quor export`
// in each of its formats.
#include "python/datetime_convert.hpp"
#include "python/front_args.hpp"
#include "python/registry.hpp"
#include "quor/front/export.hpp"
#include "quor/front/report.hpp"

namespace quor::py {
namespace {

std::optional<CivilDate> opt_date(pyb::handle value, const char* name) {
  if (value.is_none()) return std::nullopt;
  return to_date(value, name);
}

// ws, first, last, by, filters, format, running (from a[0] on).
front::ReportOptions options_arg(const Args& a) {
  front::ReportOptions options;
  options.first = opt_date(a[1], "first");
  options.last = opt_date(a[2], "last");
  options.by = to_str(a[3], "by");
  options.filters = to_str_list(a[4], "filters");
  std::string format = to_str(a[5], "fmt");
  options.format = format == "csv"    ? front::ReportFormat::kCsv
                   : format == "json" ? front::ReportFormat::kJson
                                      : front::ReportFormat::kTable;
  options.running = to_bool(a[6], "running");
  return options;
}

pyb::object report_py(const Args& a) {
  const Workspace& ws = workspace_arg(a[0]);
  front::ReportOptions options = options_arg(a);
  // amounts: None, or (text of rates.toml or None for no file,).
  if (a.given(7) && !a[7].is_none()) {
    options.amounts = true;
    options.rates_text = to_opt_str(pyb::reinterpret_borrow<pyb::tuple>(a[7])[0], "amounts");
  }
  return result_to_py(front::report(ws, ws.now(), options, screen_arg(a, 8)));
}

// ws, first, last, fmt, output=None, umask=None (the user's, for a new file).
pyb::object export_py(const Args& a) {
  const Workspace& ws = workspace_arg(a[0]);
  auto format = front::export_format_named(to_str(a[3], "fmt"));
  if (!format) throw pyb::value_error("fmt must be csv, json, ical, timewarrior or watson");
  front::ExportOptions options{opt_date(a[1], "first"), opt_date(a[2], "last"), *format, {}};
  if (a.given(4)) options.output = to_opt_str(a[4], "output");
  if (a.given(5) && !a[5].is_none()) {
    options.file_mode = 0666 & ~static_cast<unsigned>(to_int(a[5], "umask") & 0777);
  }
  return result_to_py(front::export_command(ws, ws.now(), options));
}

}  // namespace

void register_front_report(pyb::module_& m) {
  m.attr("report") = make_function(
      m,
      "report(ws, first, last, by, filters, fmt, running, amounts=None, terminal=False,\n"
      "colour=False, width=80)\n--\n\n"
      "`quor report`, as status. `amounts`: (text,) of rates.toml (None for no file) to\n"
      "price the rows at its rates, or None.",
      [](pyb::handle, const Args& a) { return report_py(a); }, kBlocking);
  m.attr("export") = make_function(
      m,
      "export(ws, first, last, fmt, output=None, umask=None)\n--\n\n"
      "`quor export --format fmt` over the days first..last (None for open), to standard\n"
      "output or the file `output` (new with 0666 less `umask`), as status.",
      [](pyb::handle, const Args& a) { return export_py(a); }, kBlocking);
}

}  // namespace quor::py
