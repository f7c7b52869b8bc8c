// TimesheetManager: compiling, signing, storing and submitting timesheets
// from Python. Every failure of the core operation raises RuntimeError.
#include "python/datetime_convert.hpp"
#include "python/managers/plugin_manager.hpp"
#include "python/managers/timesheet_manager.hpp"
#include "python/models/py_log.hpp"
#include "python/models/py_timesheet.hpp"
#include "python/registry.hpp"

namespace quor::py {
namespace {

constexpr const char* kClassDoc =
    "Python wrapper for TimesheetManager\n\nObtained from Workspace.timesheets; like the "
    "other managers, it keeps its workspace alive.";

// Gives a const reference to the core manager through the wrapper's shared pointer, with no null
// check.
const TimesheetManager& manager_of(pyb::handle self) {
  return *self.cast<const PyTimesheetManager&>().manager;
}

template <class T>
T run(Result<T>&& result) {
  return unwrap(std::move(result), PyExc_RuntimeError);
}

// For core calls that return only a Status: a failure raises RuntimeError, and success returns
// None.
pyb::object done(Status&& status) {
  unwrap(std::move(status), PyExc_RuntimeError);
  return pyb::none();
}

// A copy of the timesheet a Python Timesheet holds.
Timesheet timesheet_arg(pyb::handle value, const char* name) {
  // timesheet_from_py gives null for anything that is not a Python Timesheet. That becomes an
  // argument-type error naming `name`.
  const Timesheet* sheet = timesheet_from_py(value);
  if (sheet == nullptr) raise_arg_type(name, "Timesheet", value);
  // Returns a copy, so a core call never changes the timesheet held by the caller's Python object.
  return *sheet;
}

// None means no date filter, and the core list and find calls receive nullopt.
std::optional<CivilDate> optional_date(pyb::handle value, const char* name) {
  if (value.is_none()) return std::nullopt;
  return to_date(value, name);
}

// Any sequence of str; a bare str would sign with each of its characters.
std::vector<std::string> signing_ids_arg(pyb::handle value) {
  constexpr const char* kName = "signing_ids";
  // A set or a generator fails PySequence_Check and is rejected along with a bare str, so only
  // list-, tuple- and other sequence-like values get through.
  if (PyUnicode_Check(value.ptr()) || !PySequence_Check(value.ptr())) {
    raise_arg_type(kName, "a sequence of str", value);
  }
  std::vector<std::string> out;
  for (pyb::handle item : pyb::reinterpret_borrow<pyb::sequence>(value)) {
    // The error names the whole argument, not the bad item. For example, ["a", 1] is rejected as a
    // whole. An empty sequence passes and gives an empty list of IDs.
    if (!PyUnicode_Check(item.ptr())) raise_arg_type(kName, "a sequence of str", value);
    out.push_back(to_str(item, kName));
  }
  return out;
}

pyb::list timesheets_to_py(const std::vector<Timesheet>& sheets) {
  pyb::list out;
  for (const auto& sheet : sheets) out.append(timesheet_to_py(sheet));
  return out;
}

void def_storage_methods(pyb::class_<PyTimesheetManager>& cls) {
  def_method(cls, "write_timesheet($self, timesheet)\n--\n\nWrite a timesheet to storage",
             [](pyb::handle self, const Args& a) {
               // The timesheet is copied out of the Python object and stored; success returns
               // None.
               return done(manager_of(self).write_timesheet(timesheet_arg(a[0], "timesheet")));
             },
             kBlocking);
  def_method(cls,
             "get_timesheet($self, audience_id, date)\n--\n\nGet a timesheet for a specific "
             "audience and date\n\nReturns None when none is stored.",
             [](pyb::handle self, const Args& a) -> pyb::object {
               std::string audience = to_str(a[0], "audience_id");
               // The audience ID is the first argument and the date the second. A day with nothing
               // stored gives None.
               auto sheet = run(manager_of(self).get_timesheet(audience, to_date(a[1], "date")));
               return sheet ? timesheet_to_py(*sheet) : pyb::none();
             },
             kBlocking);
  def_method(cls,
             "list_timesheets($self, date=None)\n--\n\nList all timesheets, optionally filtered "
             "by date\n\nAscending by date. Entries that cannot be read are reported on standard "
             "error and skipped.",
             [](pyb::handle self, const Args& a) -> pyb::object {
               // Default date=None lists every timesheet; a date limits the list to that day.
               auto day = optional_date(a[0], "date");
               return timesheets_to_py(run(manager_of(self).list_timesheets(day)));
             },
             kBlocking);
  def_method(cls,
             "delete_timesheet($self, audience_id, date)\n--\n\nDelete a timesheet for a "
             "specific audience and date",
             [](pyb::handle self, const Args& a) {
               std::string audience = to_str(a[0], "audience_id");
               return done(manager_of(self).delete_timesheet(audience, to_date(a[1], "date")));
             },
             kBlocking);
  def_method(cls,
             "find_failed_submissions($self, date=None)\n--\n\nFind timesheets with failed "
             "submissions",
             [](pyb::handle self, const Args& a) -> pyb::object {
               auto day = optional_date(a[0], "date");
               // Like list_timesheets, the optional date narrows the search to one day, and None
               // searches all.
               return timesheets_to_py(run(manager_of(self).find_failed_submissions(day)));
             },
             kBlocking);
}

void def_audience_methods(pyb::class_<PyTimesheetManager>& cls) {
  def_method(cls,
             "audiences($self)\n--\n\nGet all audience plugin instances\n\nGets workspace "
             "context internally.",
             [](pyb::handle self, const Args&) -> pyb::object {
               pyb::list out;
               // Each audience instance pointer is dereferenced and converted to its Python plugin
               // object.
               for (const auto& instance : run(manager_of(self).audiences())) {
                 out.append(plugin_instance_to_py(*instance));
               }
               return out;
             },
             kBlocking);
  def_method(cls,
             "get_audience($self, audience_id)\n--\n\nGet a specific audience plugin by ID\n\n"
             "Returns None when no audience has that id. Gets workspace context internally.",
             [](pyb::handle self, const Args& a) -> pyb::object {
               auto audience = run(manager_of(self).get_audience(to_str(a[0], "audience_id")));
               // None when no audience has the ID; otherwise the found instance is converted.
               return audience ? plugin_instance_to_py(*audience) : pyb::none();
             },
             kBlocking);
  def_method(cls,
             "compile($self, log, plugin)\n--\n\nCompile a timesheet from a log using an "
             "audience plugin\n\nThe result carries the hash of the day's stored log file. "
             "Gets workspace context internally.",
             [](pyb::handle self, const Args& a) -> pyb::object {
               // The log is taken by reference from the Python Log, and the plugin is converted
               // from the second argument.
               const Log& log = log_arg(a[0], "log");
               auto plugin = plugin_instance_from_py(a[1]);
               // The compiled timesheet is turned into a new Python Timesheet and is not stored.
               return timesheet_to_py(run(manager_of(self).compile(log, *plugin)));
             },
             kBlocking);
}

void def_signing_methods(pyb::class_<PyTimesheetManager>& cls) {
  def_method(cls,
             "find_stale_timesheets($self, date=None)\n--\n\nFind timesheets that are stale "
             "(log has changed since compilation)\n\nGets workspace context internally.",
             [](pyb::handle self, const Args& a) -> pyb::object {
               // The optional date narrows the search to one day; None searches all stored
               // timesheets.
               auto day = optional_date(a[0], "date");
               return timesheets_to_py(run(manager_of(self).find_stale_timesheets(day)));
             },
             kBlocking);
  def_method(cls,
             "sign_timesheet($self, timesheet, signing_ids)\n--\n\nSign a timesheet with the "
             "given signing identities\n\nReturns a new Timesheet; nothing is stored. Gets "
             "workspace context internally.",
             [](pyb::handle self, const Args& a) -> pyb::object {
               // The sheet is a copy; per the docstring, signing gives a new Timesheet and leaves
               // storage and the argument alone.
               Timesheet sheet = timesheet_arg(a[0], "timesheet");
               auto ids = signing_ids_arg(a[1]);
               return timesheet_to_py(run(manager_of(self).sign_timesheet(sheet, ids)));
             },
             kBlocking);
  def_method(cls,
             "submit($self, timesheet)\n--\n\nSubmit a timesheet via its audience plugin\n\n"
             "The outcome is stored with the timesheet before a failure is raised. Gets "
             "workspace context internally.",
             [](pyb::handle self, const Args& a) {
               // Per the docstring, the outcome is stored before any failure is raised, so a
               // failed submission still leaves a stored record.
               return done(manager_of(self).submit(timesheet_arg(a[0], "timesheet")));
             },
             kBlocking);
}

}  // namespace

// The manager comes from the workspace, and the workspace pointer is kept in the wrapper, which
// keeps the workspace alive while the manager is in use.
pyb::object wrap_timesheet_manager(std::shared_ptr<Workspace> workspace) {
  auto manager = workspace->timesheet_manager();
  return pyb::cast(PyTimesheetManager{std::move(manager), std::move(workspace)});
}

// Registers only the three method groups; no constructor is attached before the class is added as
// "TimesheetManager".
void register_timesheet_manager(ModuleBuilder& managers) {
  auto cls = make_class<PyTimesheetManager>("TimesheetManager", kClassDoc, false);
  def_storage_methods(cls);
  def_audience_methods(cls);
  def_signing_methods(cls);
  managers.add("TimesheetManager", cls);
}

}  // namespace quor::py
