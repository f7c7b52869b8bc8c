// The arguments the private front binding reads from Python, shared by its
// registration files: the workspace, and sessions given as Session objects
// or as the command's own session-like records.
#pragma once

#include <vector>

#include "python/frame.hpp"
#include "quor/front/commands.hpp"
#include "quor/front/terminal_table.hpp"
#include "quor/models/session.hpp"
#include "quor/workspace/workspace.hpp"

namespace quor::py {

const Workspace& workspace_arg(pyb::handle value);
// A Session, or any object with its title, role, subject, mode, impact and
// trackers (the command's own session-like records).
Session session_arg(pyb::handle value);
// A session with its times: a Session, or any object with `start`, `end`
// and what session_arg reads (the import's own records).
Session timed_arg(pyb::handle value);
// An iterable of what timed_arg reads.
std::vector<Session> timed_list(pyb::handle value);

// A command's result: (out [(text, style, drawn)], err [text], changes
// [text], error message or None, handover, the error's code name or None,
// the exit status when nothing failed).
pyb::object result_to_py(const front::FrontResult& result);

// The screen of arguments a[first] (terminal), a[first + 1] (colour) and
// a[first + 2] (width), each optional: a pipe by default.
front::Screen screen_arg(const Args& a, size_t first);

// quor_core._front's views and tables (register_front_views.cpp).
void add_views(pyb::module_& m);
// quor_core._front's timeline rules (register_front_rules.cpp).
void add_timeline_rules(pyb::module_& m);
// quor_core._front's vocabulary (register_front_vocabulary.cpp).
void add_vocabulary(pyb::module_& m);
// quor_core._front's selection (register_selection.cpp).
void add_selection(pyb::module_& m);

}  // namespace quor::py
