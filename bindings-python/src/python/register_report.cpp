// quor_core._report: per-session passes of the command's reports, done over
// the core's values so that no Session object or datetime is made for them.
// Private: the command's own, not part of the module's interface.
#include "python/models/py_log.hpp"
#include "python/registry.hpp"
#include "quor/models/overlaps.hpp"

namespace quor::py {
namespace {

constexpr const char* kOverlapsDoc =
    "overlapping_days(logs, filters)\n--\n\n"
    "The positions in `logs` (a list of Log) of the days where two closed sessions that pass\n"
    "every Filter of `filters` (a list) overlap, ascending.";

pyb::object overlapping_days(const Args& a) {
  if (!pyb::isinstance<pyb::list>(a[0])) raise_arg_type("logs", "a list of Log", a[0]);
  if (!pyb::isinstance<pyb::list>(a[1])) raise_arg_type("filters", "a list of Filter", a[1]);
  std::vector<const Log*> logs;
  for (pyb::handle item : a[0]) logs.push_back(&log_arg(item, "logs"));
  std::vector<Filter> filters;
  for (pyb::handle item : a[1]) {
    if (!pyb::isinstance<Filter>(item)) raise_arg_type("filters", "a list of Filter", item);
    filters.push_back(item.cast<Filter>());
  }
  pyb::list out;
  for (size_t i : days_with_overlaps(logs, filters)) out.append(pyb::int_(i));
  return out;
}

}  // namespace

void register_report(ModuleBuilder& top) {
  // An attribute only, as quor_core.models is; its leading underscore keeps
  // it out of __all__ and of the stubs.
  PyObject* raw = PyModule_New("_report");
  if (raw == nullptr) throw pyb::error_already_set();
  auto module = pyb::reinterpret_steal<pyb::module_>(raw);
  module.attr("overlapping_days") = make_function(
      module, kOverlapsDoc, [](pyb::handle, const Args& a) { return overlapping_days(a); });
  top.module().attr("_report") = module;
}

}  // namespace quor::py
