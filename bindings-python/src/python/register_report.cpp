// quor_core._report: per-session passes of the command's reports, done over
// the core's values so that no Session object or datetime is made for them.
// Private: the command's own, not part of the module's interface.
#include "python/models/py_log.hpp"
#include "python/models/py_session.hpp"
#include "python/registry.hpp"
#include "quor/front/timeline_rules.hpp"
#include "quor/models/report_groups.hpp"

namespace quor::py {
namespace {

constexpr const char* kOverlapsDoc =
    "overlapping_days(logs, filters)\n--\n\n"
    "The positions in `logs` (a list of Log) of the days where two closed sessions that pass\n"
    "every Filter of `filters` (a list) overlap, ascending.";

constexpr const char* kClientsDoc =
    "named_clients(session)\n--\n\n"
    "The plans the session's qualified values and trackers name, sorted.";

constexpr const char* kTagsDoc =
    "session_tags(session)\n--\n\n"
    "The session's tags (its trackers of the source TAG_SOURCE, without it), each once.";

// Only a list is accepted here, not any sequence; each item must be a Log, and the pointers refer
// to the logs those items hold.
std::vector<const Log*> logs_arg(pyb::handle value) {
  if (!pyb::isinstance<pyb::list>(value)) raise_arg_type("logs", "a list of Log", value);
  std::vector<const Log*> logs;
  for (pyb::handle item : value) logs.push_back(&log_arg(item, "logs"));
  return logs;
}

// Only a list is accepted, and each item must be a Filter instance; the filters are copied out
// with cast.
std::vector<Filter> filters_arg(pyb::handle value) {
  if (!pyb::isinstance<pyb::list>(value)) raise_arg_type("filters", "a list of Filter", value);
  std::vector<Filter> filters;
  for (pyb::handle item : value) {
    if (!pyb::isinstance<Filter>(item)) raise_arg_type("filters", "a list of Filter", item);
    filters.push_back(item.cast<Filter>());
  }
  return filters;
}

pyb::object overlapping_days(const Args& a) {
  auto logs = logs_arg(a[0]);
  pyb::list out;
  // Each position from front::days_with_overlaps becomes a Python int, in the order it gives them;
  // logs are converted before filters, so a bad logs argument is reported first.
  for (size_t i : front::days_with_overlaps(logs, filters_arg(a[1]))) out.append(pyb::int_(i));
  return out;
}

const Session& session_arg(pyb::handle value) {
  // session_from_py gives null for an object that is no Session, which is then reported as a wrong
  // argument type.
  const Session* session = session_from_py(value);
  if (session == nullptr) raise_arg_type("session", "Session", value);
  return *session;
}

pyb::object clients_of(const Args& a) { return str_list_to_py(named_clients(session_arg(a[0]))); }

pyb::object tags_of(const Args& a) { return str_list_to_py(session_tags(session_arg(a[0]))); }

}  // namespace

void register_report(ModuleBuilder& top) {
  // An attribute only, as quor_core.models is; its leading underscore keeps
  // it out of __all__ and of the stubs.
  PyObject* raw = PyModule_New("_report");
  // PyModule_New returns a new reference or null with a Python error set; reinterpret_steal takes
  // over that reference.
  if (raw == nullptr) throw pyb::error_already_set();
  auto module = pyb::reinterpret_steal<pyb::module_>(raw);
  module.attr("overlapping_days") = make_function(
      module, kOverlapsDoc, [](pyb::handle, const Args& a) { return overlapping_days(a); });
  module.attr("named_clients") = make_function(
      module, kClientsDoc, [](pyb::handle, const Args& a) { return clients_of(a); });
  module.attr("session_tags") = make_function(
      module, kTagsDoc, [](pyb::handle, const Args& a) { return tags_of(a); });
  // kTagSource as text, the source whose trackers session_tags reports as tags.
  module.attr("TAG_SOURCE") = pyb::str(std::string(kTagSource));
  // Attached as the attribute _report of the top module; top.add is not used.
  top.module().attr("_report") = module;
}

}  // namespace quor::py
