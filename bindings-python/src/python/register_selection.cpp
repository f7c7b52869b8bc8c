// select_logs: the sessions of logs that pass the filters a user types,
// client and tracker included, read by the front library as every command
// reads them; and quor_core._front's read_filters, the same reading in the
// parts the command's reports count with.
#include <algorithm>

#include "python/front_args.hpp"
#include "python/models/py_log.hpp"
#include "python/registry.hpp"
#include "quor/utils/filter.hpp"
#include "quor/front/selection.hpp"

namespace quor::py {
namespace {

constexpr const char* kSelectDoc =
    "select_logs(logs, filters)\n--\n\n"
    "The logs with only the sessions that pass every filter, in their order\n"
    "\n"
    "Args:\n"
    "    logs: list of Log objects\n"
    "    filters: list of filter texts: FIELD=VALUE, FIELD!=VALUE or FIELD~TEXT on\n"
    "        title, role, impact, mode, subject, note (as Filter.parse reads them),\n"
    "        client (the one plan a session's values and trackers name) or tracker\n"
    "\n"
    "A bare value of an exact filter on role, impact, mode, subject or tracker\n"
    "(\"role=engineer\") stands for the one value of that name the logs' sessions use\n"
    "(\"acme:engineer\"). A session without the filtered value never matches.\n"
    "\n"
    "Raises:\n"
    "    ValueError: a text that is no filter, or a bare value several used values share";

std::vector<const Log*> logs_arg(pyb::handle value) {
  if (!pyb::isinstance<pyb::list>(value)) raise_arg_type("logs", "a list of Log", value);
  std::vector<const Log*> logs;
  for (pyb::handle item : value) logs.push_back(&log_arg(item, "logs"));
  return logs;
}

front::Selection selection_arg(const std::vector<const Log*>& logs, pyb::handle filters) {
  auto selection = front::read_selection(to_str_list(filters, "filters"), logs);
  if (!selection) raise_error(selection.error(), PyExc_ValueError);
  return std::move(*selection);
}

// Each log as it is when every session passes, else a new one of those that do.
pyb::list selected_logs(pyb::handle logs_value, const std::vector<const Log*>& logs,
                        const front::Selection& selection) {
  pyb::list out;
  size_t i = 0;
  for (pyb::handle item : logs_value) {
    const Log& log = *logs[i++];
    const auto& timeline = log.timeline();
    bool all = std::all_of(timeline.begin(), timeline.end(),
                           [&](const Session& s) { return selection.passes(s); });
    out.append(all ? pyb::reinterpret_borrow<pyb::object>(item)
                   : pyb::cast(PyLog{front::selected(log, selection)}));
  }
  return out;
}

pyb::object select(const Args& a) {
  auto logs = logs_arg(a[0]);
  return selected_logs(a[0], logs, selection_arg(logs, a[1]));
}

// (filters, kept, notes): the module's filters, resolved; for each log the
// positions of the sessions the client and tracker filters pass (None
// without such filters); why a filter may find nothing.
pyb::object read_filters(const Args& a) {
  auto logs = logs_arg(a[0]);
  auto selection = selection_arg(logs, a[1]);
  pyb::list filters;
  for (const Filter& f : selection.filters) filters.append(pyb::cast(f));
  pyb::object kept = pyb::none();
  if (!selection.own.empty()) {
    pyb::list per_log;
    for (const Log* log : logs) {
      pyb::list rows;
      const auto& timeline = log->timeline();
      for (size_t i = 0; i < timeline.size(); ++i) {
        const Session& s = timeline[i];
        if (std::all_of(selection.own.begin(), selection.own.end(),
                        [&](const front::SessionFilter& f) { return f.matches(s); })) {
          rows.append(pyb::int_(i));
        }
      }
      per_log.append(rows);
    }
    kept = per_log;
  }
  return pyb::make_tuple(filters, kept, str_list_to_py(selection.notes));
}

}  // namespace

void register_selection(ModuleBuilder& top) {
  // An attribute outside __all__, whose names the module's layout fixes, as
  // merge_logs is.
  top.module().attr("select_logs") = make_function(
      top.module(), kSelectDoc, [](pyb::handle, const Args& a) { return select(a); });
}

void add_selection(pyb::module_& m) {
  m.attr("read_filters") = make_function(
      m,
      "read_filters(logs, filters)\n--\n\n(filters, kept, notes) of the filter texts as "
      "select_logs reads them: the module's Filters (bare values resolved); for each log the "
      "positions of the sessions the client and tracker filters pass, or None without such "
      "filters; and why a filter may find nothing (\"role=acme\" where acme is a client).",
      [](pyb::handle, const Args& a) { return read_filters(a); });
}

}  // namespace quor::py
