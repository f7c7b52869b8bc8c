// LogManager: day logs, starting and stopping sessions, and the bulk field
// operations from Python. Failures raise ValueError, except a missing file in
// read_log_raw and every failure of delete_log, which raise FileNotFoundError.
#include <thread>

#include "python/datetime_convert.hpp"
#include "python/managers/log_manager.hpp"
#include "python/models/plan_convert.hpp"
#include "python/models/py_log.hpp"
#include "python/py_storage.hpp"
#include "python/registry.hpp"

namespace quor::py {
namespace {

// Casting through pybind means a self that is not a LogManager object fails the cast.
const PyLogManager& self_of(pyb::handle self) { return self.cast<const PyLogManager&>(); }
// Returns the LogManager copy held inside the Python object, not the workspace's own manager.
const LogManager& manager_of(pyb::handle self) { return self_of(self).manager; }

// Runs a read (or rename) across many days without the interpreter lock when
// the ledger is one the core reads itself: other Python threads run meanwhile.
// A Python storage object's methods are called with the lock held. `work`
// must touch no Python object (take what it needs from `self` first).
template <class F>
auto long_read(pyb::handle self, F&& work) {
  const PyLogManager& py = self_of(self);
  // The lock is released only when the object has a workspace and its storage can be read without
  // Python. A storage object implemented in Python keeps the lock held for the whole call.
  bool release = py.workspace && read_without_python(*py.workspace->storage());
  return without_gil_if(release, std::forward<F>(work));
}

template <class T>
T run(Result<T>&& result) {
  // Failed Results raise ValueError in this class.
  return unwrap(std::move(result), PyExc_ValueError);
}
// Status overload: returns None on success. `type` lets delete_log raise FileNotFoundError instead
// of ValueError.
pyb::object run(Status&& status, PyObject* type = PyExc_ValueError) {
  unwrap(std::move(status), type);
  return pyb::none();
}

// A dict of str tracker id to str name; anything else is a TypeError.
TrackerMap trackers_arg(pyb::handle value) {
  // Every key and value must be a str. A failed conversion names "trackers" in its message.
  TrackerMap out;
  for (auto [id, name] : to_dict(value, "trackers")) {
    out[to_str(id, "trackers")] = to_str(name, "trackers");
  }
  return out;
}

// A sequence (not a str) of items, each converted by `convert`.
template <class F>
auto sequence_arg(pyb::handle value, const char* name, F convert) {
  // A str is refused even though it is a sequence, since "abc" would otherwise become three items.
  if (PyUnicode_Check(value.ptr()) || !PySequence_Check(value.ptr())) {
    raise_arg_type(name, "a sequence", value);
  }
  // The element type comes from convert's return type. decltype only inspects the call and never
  // runs convert.
  std::vector<std::decay_t<decltype(convert(value))>> out;
  for (pyb::handle item : pyb::reinterpret_borrow<pyb::sequence>(value)) {
    // Items are converted in sequence order, so the vector keeps their positions.
    out.push_back(convert(item));
  }
  return out;
}

// Building the objects of a long history holds the interpreter lock for
// milliseconds: every few hundred the lock is let go, and the processor given
// up, so that a thread waiting for it takes its turn.
constexpr size_t kLogsPerTurn = 200;

pyb::list logs_to_py(std::vector<Log> logs) {
  // The list is created at full length and filled by index, with no appends.
  pyb::list out(logs.size());
  for (size_t i = 0; i < logs.size(); ++i) {
    // The lock is never released before the first item. With 450 logs it is released and the
    // thread yields twice: before items 200 and 400.
    if (i > 0 && i % kLogsPerTurn == 0) {
      pyb::gil_scoped_release turn;
      std::this_thread::yield();
    }
    // Each Log is moved into its PyLog, leaving the vector's entry moved-from.
    out[i] = pyb::cast(PyLog{std::move(logs[i])});
  }
  return out;
}

pyb::tuple usage_to_py(const FieldUsageStats& stats) {
  pyb::dict counts;
  // The first dict maps each value to its session count. The second maps each value to a list of
  // Python dates in the order the stats hold them.
  for (const auto& [value, count] : stats.counts) counts[pyb::str(value)] = pyb::int_(count);
  pyb::dict dates;
  for (const auto& [value, days] : stats.dates) {
    pyb::list list;
    for (CivilDate day : days) list.append(date_to_py(day));
    dates[pyb::str(value)] = list;
  }
  return pyb::make_tuple(counts, dates);
}

// Any sequence of str; a bare str would be taken as its characters.
std::vector<std::string> tracker_ids_arg(pyb::handle value) {
  auto ids = try_str_sequence(value);
  // Anything try_str_sequence does not accept is raised as a TypeError for "trackers".
  if (!ids) raise_arg_type("trackers", "a sequence of str", value);
  return std::move(*ids);
}

size_t count_arg(pyb::handle value) {
  int64_t n = to_int(value, "n");
  // A negative count raises OverflowError, as Python does for unsigned conversion. For example,
  // n=-1 never reaches list_logs_recent.
  if (n < 0) raise(PyExc_OverflowError, "can't convert negative int to unsigned");
  return static_cast<size_t>(n);
}

// title, role, impact, mode, subject, trackers, start_time, note.
SessionStart session_start(pyb::handle self, const Args& a) {
  const PyLogManager& py = self_of(self);
  // The workspace is checked before any argument is read, since it supplies the default start
  // time.
  if (!py.workspace) {
    raise(PyExc_RuntimeError, "LogManager has no workspace reference. This should not happen.");
  }
  SessionStart s;
  s.title = to_opt_str(a[0], "title");
  s.role = to_opt_str(a[1], "role");
  s.impact = to_opt_str(a[2], "impact");
  s.mode = to_opt_str(a[3], "mode");
  s.subject = to_opt_str(a[4], "subject");
  // Without a trackers argument, SessionStart keeps its own default trackers.
  if (a.given(5)) s.trackers = tracker_ids_arg(a[5]);
  auto start = to_opt_datetime(a[6], "start_time");
  s.note = to_opt_str(a[7], "note");
  // A start_time of None is replaced by the workspace's current time. An explicit datetime is used
  // as given.
  s.start = start ? *start : py.workspace->now();
  return s;
}

// The signature before "--" lists the keyword defaults. It is the start_session docstring passed
// to def_method.
constexpr const char* kStartSessionDoc =
    "start_session($self, title=None, role=None, impact=None, mode=None, subject=None, "
    "trackers=..., start_time=None, note=None)\n--\n\n"
    "Start a new session\n\n"
    "Args:\n"
    "    title: What the session is about\n"
    "    role, impact, mode, subject: The session's vocabulary values\n"
    "    trackers: Tracker ids from today's plan (a list of str)\n"
    "    start_time: An aware datetime; defaults to now\n"
    "    note: A free note\n\n"
    "If there's an active session, it will be stopped at the start time.\n"
    "Validates that start_time is not in the future and doesn't conflict\n"
    "with existing sessions.";

void def_files(pyb::class_<PyLogManager>& cls) {
  def_method(cls, "log_exists($self, date)\n--\n\nCheck if a log exists for the given date",
             [](pyb::handle self, const Args& a) -> pyb::object {
               return pyb::bool_(manager_of(self).log_exists(to_date(a[0], "date")));
             },
             kBlocking);
  def_method(cls, "read_log_raw($self, date)\n--\n\nRead raw log file contents",
             [](pyb::handle self, const Args& a) -> pyb::object {
               // Only a missing file is "not found": a directory in its place or
               // a file that is not UTF-8 is there, and unreadable.
               auto text = manager_of(self).read_log_raw(to_date(a[0], "date"));
               // The error code is read before `text` is moved into unwrap, which then raises the
               // chosen exception type.
               bool missing = !text && text.error().code() == ErrorCode::not_found;
               return pyb::str(unwrap(std::move(text),
                                      missing ? PyExc_FileNotFoundError : PyExc_ValueError));
             },
             kBlocking);
  def_method(cls, "write_log_raw($self, date, contents)\n--\n\nWrite raw log file contents",
             [](pyb::handle self, const Args& a) -> pyb::object {
               CivilDate date = to_date(a[0], "date");
               // The date is converted before the contents, so a bad date is reported first.
               // Success returns None.
               return run(manager_of(self).write_log_raw(date, to_str(a[1], "contents")));
             },
             kBlocking);
  def_method(
      cls,
      "dropped_values($self, date)\n--\n\nThe values of the day's file that reading leaves "
      "out (a wrong type, an unknown key), in file order; a change to such a day is refused "
      "until they are fixed. Each is a dict: file (relative to the ledger), session (1-based "
      "position in the file, 0 for the top level), key, value (as written), reason, and text "
      "(\"logs/2025-03-04.toml, session 2: role = 7 is not text\"). A missing file gives an "
      "empty list.\n\nRaises:\n    ValueError: If the file cannot be read or parsed.",
      [](pyb::handle self, const Args& a) -> pyb::object {
        CivilDate date = to_date(a[0], "date");
        const LogManager& manager = manager_of(self);
        // The relative path is computed once and shared by every item's file and text.
        std::string file = manager.ledger_relative_log_path(date);
        pyb::list out;
        for (const DroppedValue& d : run(manager.dropped_values(date))) {
          pyb::dict item;
          item["file"] = file;
          item["session"] = d.session;
          item["key"] = d.key;
          item["value"] = d.value;
          item["reason"] = d.reason;
          // describe builds the readable line from the value and the same relative path.
          item["text"] = d.describe(file);
          out.append(item);
        }
        return out;
      },
      kBlocking);
  def_method(cls, "log_file_path($self, date)\n--\n\nGet the file path for a log",
             [](pyb::handle self, const Args& a) -> pyb::object {
               return path_to_py(manager_of(self).log_file_path(to_date(a[0], "date")));
             });
  def_method(cls, "delete_log($self, date)\n--\n\nDelete a log for a given date",
             [](pyb::handle self, const Args& a) -> pyb::object {
               // Whatever delete_log reports, the exception type is FileNotFoundError.
               return run(manager_of(self).delete_log(to_date(a[0], "date")),
                          PyExc_FileNotFoundError);
             },
             kBlocking);
  def_method(cls, "timezone($self)\n--\n\nGet the timezone",
             [](pyb::handle self, const Args&) -> pyb::object {
               // The zone is rebuilt on the Python side from the name of the manager's timezone.
               return zone_info(std::string(manager_of(self).timezone()->name()));
             });
}

void def_listing(pyb::class_<PyLogManager>& cls) {
  def_method(cls, "list_log_dates($self)\n--\n\nList all log dates",
             [](pyb::handle self, const Args&) -> pyb::object {
               pyb::list out;
               // Dates keep the order list_logs returns. This runs with the lock held.
               for (CivilDate day : run(manager_of(self).list_logs())) out.append(date_to_py(day));
               return out;
             },
             kBlocking);
  def_method(cls, "list_logs($self)\n--\n\nList all logs (returns Log objects)",
             [](pyb::handle self, const Args&) -> pyb::object {
               const LogManager& m = manager_of(self);
               // list_logs and get_logs_parallel both run inside long_read, so they may run
               // without the lock. QUOR_TRY returns list_logs' error from the lambda. Only
               // logs_to_py touches Python objects afterwards.
               return logs_to_py(run(long_read(self, [&]() -> Result<std::vector<Log>> {
                 return m.get_logs_parallel(QUOR_TRY(m.list_logs()));
               })));
             },
             kBlocking);
  def_method(cls, "get_logs_between($self, first=None, last=None)\n--\n\nThe stored logs whose "
                  "dates fall in the inclusive range (None: open), oldest first; reads only "
                  "those days' files and never carries a session over",
             [](pyb::handle self, const Args& a) -> pyb::object {
               // A missing or None argument leaves that end of the range open. get_logs_between()
               // therefore covers every stored log.
               auto bound = [&](size_t i, const char* name) -> std::optional<CivilDate> {
                 if (a.size() <= i || a[i].is_none()) return std::nullopt;
                 return to_date(a[i], name);
               };
               auto first = bound(0, "first");
               auto last = bound(1, "last");
               const LogManager& m = manager_of(self);
               // The bounds are converted to C++ dates before long_read, since its work must not
               // touch Python objects.
               return logs_to_py(
                   run(long_read(self, [&] { return m.get_logs_between(first, last); })));
             },
             kBlocking);
  def_method(cls, "get_unclosed_logs($self, first, last)\n--\n\nThe stored logs of the "
                  "inclusive range that hold a session without an end, oldest first; never "
                  "carries a session over, and passes over a day whose file does not read",
             [](pyb::handle self, const Args& a) -> pyb::object {
               // Both bounds are required here. Unlike get_logs_between, the read runs with the
               // lock held.
               return logs_to_py(run(manager_of(self).get_unclosed_logs(
                   to_date(a[0], "first"), to_date(a[1], "last"))));
             },
             kBlocking);
  def_method(cls, "list_logs_recent($self, n)\n--\n\nList the N most recent logs (returns Log "
                  "objects, sorted oldest-first)",
             [](pyb::handle self, const Args& a) -> pyb::object {
               // count_arg rejects a negative n before list_logs_recent runs.
               return logs_to_py(run(manager_of(self).list_logs_recent(count_arg(a[0]))));
             },
             kBlocking);
}

void def_logs(pyb::class_<PyLogManager>& cls) {
  def_method(cls, "get_log($self, date)\n--\n\nGet a log for a given date (returns empty log if "
                  "file doesn't exist)",
             [](pyb::handle self, const Args& a) -> pyb::object {
               // A date without a file still returns a Log, as get_log provides.
               return pyb::cast(PyLog{run(manager_of(self).get_log(to_date(a[0], "date")))});
             },
             kBlocking);
  def_method(cls, "write_log($self, log, trackers)\n--\n\nWrite a log to storage",
             [](pyb::handle self, const Args& a) -> pyb::object {
               // The log is taken from the Python argument, which stays alive for the call.
               const Log& log = log_arg(a[0], "log");
               return run(manager_of(self).write_log(log, trackers_arg(a[1])));
             },
             kBlocking);
  def_method(cls, "write_logs($self, logs, trackers)\n--\n\nWrite several logs to storage at "
                  "once, each with its trackers",
             [](pyb::handle self, const Args& a) -> pyb::object {
               // Each item must be a Log, and each trackers item must be a dict of str to str.
               // Both vectors keep their sequence positions and are passed on side by side.
               auto logs = sequence_arg(a[0], "logs", [](pyb::handle item) {
                 return log_arg(item, "logs");
               });
               auto trackers = sequence_arg(a[1], "trackers", trackers_arg);
               return run(manager_of(self).write_logs(logs, trackers));
             },
             kBlocking);
  def_method(cls, kStartSessionDoc,
             [](pyb::handle self, const Args& a) -> pyb::object {
               // session_start reads all eight arguments and supplies the default start time.
               return run(manager_of(self).start_session(session_start(self, a)));
             },
             kBlocking);
  def_method(cls, "stop_current_session($self)\n--\n\nStop the currently active session\n\n"
                  "Gets current date, time, and trackers from workspace internally.",
             [](pyb::handle self, const Args&) -> pyb::object {
               return run(manager_of(self).stop_current_session());
             },
             kBlocking);
}

void def_bulk(pyb::class_<PyLogManager>& cls) {
  def_method(cls, "replace_field_in_all_logs($self, field, old_value, new_value, trackers)\n--\n\n"
                  "Replace a field value across all log sessions\n\n"
                  "Returns tuple of (logs_updated, sessions_updated)",
             [](pyb::handle self, const Args& a) -> pyb::object {
               // All four arguments are converted while the lock is held, because the work in
               // long_read may run without it.
               std::string field = to_str(a[0], "field");
               std::string old_value = to_str(a[1], "old_value");
               std::string new_value = to_str(a[2], "new_value");
               TrackerMap trackers = trackers_arg(a[3]);
               const LogManager& logs = manager_of(self);
               auto counts = run(long_read(self, [&] {
                 return logs.replace_field_in_all_logs(field, old_value, new_value, trackers);
               }));
               // The two counts are returned as a tuple in the order (logs_updated,
               // sessions_updated).
               return pyb::make_tuple(counts.logs_updated, counts.sessions_updated);
             },
             kBlocking);
  def_method(cls, "get_field_usage_stats($self, field)\n--\n\n"
                  "Get usage statistics for a field across all logs\n\n"
                  "Returns a tuple of two dicts: field value to the number of sessions using it, "
                  "and field value to the list of dates of the logs it occurs in (each date "
                  "once). Fields: role, impact, mode, subject, tracker.",
             [](pyb::handle self, const Args& a) -> pyb::object {
               std::string field = to_str(a[0], "field");
               const LogManager& m = manager_of(self);
               // The field name is converted first. The counting then runs through long_read, and
               // usage_to_py builds the dicts after the lock is back.
               return usage_to_py(run(long_read(self, [&] { return m.get_field_usage_stats(field); })));
             },
             kBlocking);
}

}  // namespace

pyb::object wrap_log_manager(std::shared_ptr<Workspace> workspace) {
  // Copies the workspace's LogManager. The Python object keeps the workspace as well, which
  // session_start and long_read rely on.
  LogManager copy = *workspace->log_manager();
  return pyb::cast(PyLogManager{std::move(workspace), std::move(copy)});
}

void register_log_manager(ModuleBuilder& managers) {
  // The four groups of methods are added below before the class is registered as "LogManager".
  auto cls = make_class<PyLogManager>(
      "LogManager", "Day logs of a workspace: reading and writing them, starting and stopping "
                    "sessions, and renaming or counting field values across all logs.",
      false);
  def_files(cls);
  def_listing(cls);
  def_logs(cls);
  def_bulk(cls);
  managers.add("LogManager", cls);
}

}  // namespace quor::py
