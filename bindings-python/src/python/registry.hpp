// One registration function per class group, called by module.cpp in the
// module's fixed order.
#pragma once

#include "python/frame.hpp"

namespace quor::py {

// quor_core: hello_world, version
void register_module_functions(ModuleBuilder& top);
// quor_core.models
void register_config(ModuleBuilder& models);  // Config, Role
void register_session(ModuleBuilder& models);
void register_log(ModuleBuilder& models);
void register_plan(ModuleBuilder& models);  // Plan
void register_timesheets(ModuleBuilder& models);  // TimesheetMeta, Timesheet, SubmittableTimesheet
void register_toy(ModuleBuilder& models);
// quor_core.managers
void register_identity_manager(ModuleBuilder& managers);  // IdentityManager
void register_log_manager(ModuleBuilder& managers);       // LogManager
void register_plan_manager(ModuleBuilder& managers);    // PlanManager
void register_plugin_manager(ModuleBuilder& managers);  // PluginManager
void register_timesheet_manager(ModuleBuilder& managers);  // TimesheetManager
// quor_core
void register_workspace(ModuleBuilder& top);
void register_file_system_storage(ModuleBuilder& top);
void register_storage(ModuleBuilder& top);
void register_query(ModuleBuilder& top);  // Filter, query_sessions
void register_selection(ModuleBuilder& top);  // select_logs
void register_events(ModuleBuilder& top);  // start_watching, QuorEvent, EventStream
void register_report(ModuleBuilder& top);  // _report (the command's own)
// quor_core._front (private): the running-session commands and their words
void register_front(ModuleBuilder& top);
// its functions over the command table: commands, command, read_command_line
void register_command_table(pyb::module_& front);
// quor_core._history (private): recording changes in the ledger's history
void register_history(ModuleBuilder& top);
// The local half of sync, into the _history submodule `history`.
void register_sync(pyb::module_& history);

}  // namespace quor::py
