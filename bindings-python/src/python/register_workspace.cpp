// The Python class Workspace: opens a ledger and is the source of now,
// today and the time zone.
#include "python/datetime_convert.hpp"
#include "python/managers/identity_manager.hpp"
#include "python/managers/log_manager.hpp"
#include "python/managers/plan_manager.hpp"
#include "python/managers/plugin_manager.hpp"
#include "python/managers/py_plugin_manager.hpp"
#include "python/managers/timesheet_manager.hpp"
#include "python/registry.hpp"
#include "python/storages.hpp"
#include "python/workspace.hpp"
#include "quor/utils/natural_date.hpp"
#include "quor/utils/strings.hpp"

namespace quor::py {
namespace {

// Serves as the docstring and as the text that match_init_args reads the constructor's parameters
// from, so its signature line decides the argument order that the constructor uses.
constexpr const char* kInitDoc =
    "Workspace(storage=None, now=None)\n--\n\nOpen a ledger: the one named by QUOR_DIR or "
    "~/.quor, or the given storage object (a FileSystemStorage or any object with the storage "
    "methods). With `now` (an aware datetime) the workspace's clock stays at that instant, so "
    "that now, today and the midnight carry-over are those of that moment.";

// Gets the core Workspace behind a Python self; the cast throws if self is not a Workspace.
const Workspace& ws(pyb::handle self) { return *self.cast<PyWorkspace&>().workspace; }

std::shared_ptr<Workspace> open(pyb::handle storage, std::optional<ZonedInstant> now) {
  WorkspaceOptions options;
  // With now, a ManualClock holds that instant, so every later now() and today() return the same
  // moment; without it, the options keep their default clock.
  if (now) options.clock = std::make_shared<ManualClock>(now->instant());
  options.blocking_wait = wait_without_gil;
  options.plugin_host = python_plugin_host_factory();
  // A None storage opens the default ledger through create; any other object is adapted by
  // storage_from_py, a FileSystemStorage directly and anything else through the adapter.
  auto opened = storage.is_none()
                    ? Workspace::create(std::move(options))
                    : Workspace::with_storage(storage_from_py(storage), std::move(options));
  if (!opened) {
    // An uninitialized ledger gets its own exception type so Python callers can tell a missing
    // ledger apart; every other failure raises RuntimeError.
    bool missing = opened.error().code() == ErrorCode::uninitialized;
    raise_error(opened.error(), missing ? uninitialized_ledger_error_type() : PyExc_RuntimeError);
  }
  return std::move(*opened);
}

std::optional<std::string> optional_text(pyb::handle value, const char* name) {
  // None becomes an empty optional, which the parsers read as today or now.
  return to_opt_str(value, name);
}

void def_clock(pyb::class_<PyWorkspace>& cls) {
  def_method(cls, "now($self)\n--\n\nGet the current time in the configured timezone",
             [](pyb::handle self, const Args&) { return datetime_to_py(ws(self).now()); });
  def_method(cls, "today($self)\n--\n\nGet today's date",
             [](pyb::handle self, const Args&) { return date_to_py(ws(self).today()); });
  def_method(cls, "timezone($self)\n--\n\nGet the configured timezone",
             [](pyb::handle self, const Args&) { return zone_info(ws(self).config().timezone); });
  def_method(cls, "config($self)\n--\n\nGet the config",
             [](pyb::handle self, const Args&) { return pyb::cast(ws(self).config()); });
  def_method(cls, "storage($self)\n--\n\nGet the storage object",
             [](pyb::handle self, const Args&) {
               // The view shares the workspace's storage pointer instead of opening another
               // storage.
               return pyb::cast(PyStorageView{ws(self).storage()});
             });
}

void def_parsers(pyb::class_<PyWorkspace>& cls) {
  def_method(
      cls,
      "parse_natural_date($self, date_str)\n--\n\nParse a date written in natural language, "
      "relative to today in the configured timezone. None returns today.\n\nAccepted forms: "
      "ISO dates (2025-08-03), today, yesterday, tomorrow, weekday names with and without "
      "\"last\"/\"next\" (monday, last monday), month names with a day (April 1, 1 April), "
      "numeric dates read day first (3/8/2025), intervals (2 days ago, in 3 weeks), relative "
      "times (2 hours ago, 30 minutes ago; counted from the start of today), clock times "
      "(09:30, 14:30, 3pm, 3:15pm, noon, midnight) and a date followed by a time.\n\nRaises:\n"
      "    ValueError: If the text cannot be parsed.",
      [](pyb::handle self, const Args& a) {
        auto text = optional_text(a[0], "date_str");
        const Workspace& w = ws(self);
        // The text is read relative to the workspace's today and zone. A parse failure is
        // rewrapped as invalid_input with only its message text, so Python sees a ValueError.
        auto parsed = parse_natural_date(text, w.today(), w.zone());
        if (!parsed) {
          raise_error(Error(ErrorCode::invalid_input, parsed.error().text()), PyExc_ValueError);
        }
        return date_to_py(*parsed);
      });
  def_method(
      cls,
      "parse_natural_datetime($self, datetime_str)\n--\n\nParse a date and time written in "
      "natural language, relative to now in the configured timezone. None returns now.\n\n"
      "The result must fall on today's date, so the forms that can succeed are: now, clock "
      "times (09:30, 14:30, 3pm, 3:15pm, noon, midnight), relative times that stay within today "
      "(2 hours ago, 30 minutes ago, in 10 minutes), today (midnight at its start) and today "
      "followed by a time (today 14:30, or today's ISO date and a time such as "
      "2025-08-03 09:30).\n\n"
      "Raises:\n    ValueError: If the text cannot be parsed.\n    ValueError: If the parsed "
      "datetime is not on today's date",
      [](pyb::handle self, const Args& a) {
        auto text = optional_text(a[0], "datetime_str");
        const Workspace& w = ws(self);
        CivilDate today = w.today();  // read before now
        // Both the None-means-now case and the rule that the result must fall on today are decided
        // inside parse_natural_datetime; this wrapper only maps its failure to ValueError.
        auto parsed = parse_natural_datetime(text, today, w.now());
        if (!parsed) {
          raise_error(Error(ErrorCode::invalid_input, parsed.error().text()), PyExc_ValueError);
        }
        return datetime_to_py(*parsed);
      });
}

}  // namespace

void register_workspace(ModuleBuilder& top) {
  auto cls = make_class<PyWorkspace>("Workspace", kInitDoc, true);
  cls.def(pyb::init([](pyb::args args, pyb::kwargs kwargs) {
            Args a = match_init_args(kInitDoc, args, kwargs);
            BlockingScope blocking;
            // now is converted before open, so a bad datetime raises before any storage is
            // touched.
            std::optional<ZonedInstant> now = to_opt_datetime(a[1], "now");
            std::shared_ptr<Workspace> workspace = open(a[0], now);
            // The plugin manager is taken once here and kept in PyWorkspace, so each plugins
            // access wraps that same manager, while the other managers are wrapped fresh from the
            // workspace on each access.
            auto plugins = share_plugin_manager(*workspace);
            return PyWorkspace{std::move(workspace), std::move(plugins)};
          }),
          "__init__(self, storage=None, now=None)\n--\n\n");
  def_clock(cls);
  def_parsers(cls);
  cls.def_property_readonly(
      "logs", [](const PyWorkspace& w) { return wrap_log_manager(w.workspace); },
      "Get the LogManager");
  cls.def_property_readonly(
      "plugins", [](const PyWorkspace& w) { return wrap_plugin_manager(w.plugins); },
      "Get the PluginManager");
  cls.def_property_readonly(
      "identities",
      [](const PyWorkspace& w) { return wrap_identity_manager(w.workspace->identity_manager()); },
      "Get the IdentityManager");
  cls.def_property_readonly(
      "plans", [](const PyWorkspace& w) { return wrap_plan_manager(w.workspace); },
      "Get the PlanManager");
  cls.def_property_readonly(
      "timesheets",
      [](const PyWorkspace& w) { return wrap_timesheet_manager(w.workspace); },
      "Get the TimesheetManager");
  cls.def("__repr__", [](const PyWorkspace& w) {
    // Shows only the configured time zone, not the storage location.
    return format("Workspace(timezone={})", w.workspace->config().timezone);
  });
  top.add("Workspace", cls);
}

}  // namespace quor::py
