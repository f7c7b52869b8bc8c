/*
 * Converts the front binding's Python arguments into core values. The workspace is taken from a
 * PyWorkspace, and a session is either copied whole from a Python Session or assembled attribute
 * by attribute from any object. timed_arg extends session_arg with times, and timed_list applies
 * timed_arg to each item of an iterable.
 */
#include "python/front_args.hpp"

#include "python/datetime_convert.hpp"
#include "python/models/py_session.hpp"
#include "python/workspace.hpp"

namespace quor::py {

const Workspace& workspace_arg(pyb::handle value) {
  return *value.cast<PyWorkspace&>().workspace;
}

Session session_arg(pyb::handle value) {
  if (const Session* session = session_from_py(value)) return *session;
  Session s;
  // A missing attribute and one set to None both leave the field unset; any other value must be a
  // str, or to_str raises TypeError naming the attribute.
  auto text = [&value](const char* name) -> std::optional<std::string> {
    pyb::object v = pyb::getattr(value, name, pyb::none());
    return v.is_none() ? std::nullopt : std::optional<std::string>(to_str(v, name));
  };
  s.title = text("title");
  s.role = text("role");
  s.subject = text("subject");
  s.mode = text("mode");
  s.impact = text("impact");
  pyb::object trackers = pyb::getattr(value, "trackers", pyb::none());
  if (!trackers.is_none()) s.trackers = to_str_list(trackers, "trackers");
  return s;
}

Session timed_arg(pyb::handle value) {
  if (const Session* session = session_from_py(value)) return *session;
  Session s = session_arg(value);
  // start is required, since getattr without a default raises AttributeError when it is absent;
  // end may be None.
  s.start = to_datetime(pyb::getattr(value, "start"), "start");
  s.end = to_opt_datetime(pyb::getattr(value, "end"), "end");
  return s;
}

std::vector<Session> timed_list(pyb::handle value) {
  std::vector<Session> sessions;
  for (pyb::handle item : pyb::iter(value)) sessions.push_back(timed_arg(item));
  return sessions;
}

}  // namespace quor::py
