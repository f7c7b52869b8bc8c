// Module initialisation: creates quor_core, its submodules and classes in
// their fixed registration order (which is also the order of __all__).
#include "python/registry.hpp"
#include "quor/storage/update_lock.hpp"

namespace pyb = pybind11;
using quor::py::ModuleBuilder;

namespace quor::py {
// quor_core: verify_timesheet, TimesheetVerification, SignatureCheck
void register_verification(ModuleBuilder& top);
}  // namespace quor::py

namespace {

// A submodule that is only an attribute: not entered in sys.modules, so
// `import quor_core.models` fails while `quor_core.models.Toy` works.
pyb::module_ new_submodule(const char* name) {
  PyObject* module = PyModule_New(name);
  if (module == nullptr) throw pyb::error_already_set();
  return pyb::reinterpret_steal<pyb::module_>(module);
}

}  // namespace

PYBIND11_MODULE(quor_core, m) {
  using namespace quor::py;
  pyb::options options;
  options.disable_function_signatures();
  m.doc() = "";
  create_exception_types();
  // A thread waiting for a ledger's update lock lets other Python threads run.
  quor::set_lock_wait(wait_without_gil);
  // Ctrl-C stops a lock wait or a long change between two files.
  note_main_thread();
  quor::set_interrupt_check(signal_handler_raised);
  ModuleBuilder top(m);

  register_module_functions(top);

  ModuleBuilder models(new_submodule("models"));
  register_config(models);
  register_session(models);
  register_log(models);
  register_plan(models);
  register_timesheets(models);
  register_toy(models);
  top.add("models", models.module());

  ModuleBuilder managers(new_submodule("managers"));
  register_identity_manager(managers);
  register_log_manager(managers);
  register_plan_manager(managers);
  register_plugin_manager(managers);
  register_timesheet_manager(managers);
  top.add("managers", managers.module());

  register_workspace(top);
  register_file_system_storage(top);
  register_storage(top);
  register_query(top);
  register_selection(top);
  register_events(top);
  register_verification(top);
  register_report(top);
  register_front(top);
  register_history(top);

  top.add("UninitializedLedgerError", uninitialized_ledger_error_type());
  // In __all__ too: an integrator catching it should find it where the rest is.
  top.add("InternalError", internal_failure_type());
}
