// Log: one day's sessions for Python code, immutable from Python: methods
// that change the log return a new Log object.
#include <chrono>

#include "python/datetime_convert.hpp"
#include "python/models/py_log.hpp"
#include "python/models/py_session.hpp"
#include "python/registry.hpp"
#include "quor/utils/strings.hpp"
#include "quor/utils/time_text.hpp"
#include "quor/utils/time_zone.hpp"

namespace quor::py {
namespace {

// Raises TypeError naming the argument, with "Session" as the expected type.
const Session& session_arg(pyb::handle value, const char* name) {
  const Session* session = session_from_py(value);
  if (session == nullptr) raise_arg_type(name, "Session", value);
  return *session;
}

// Accepts any object and uses its str(), so anything whose str() is a zone name works.
const TimeZone* zone_arg(pyb::handle value) {
  std::string name = pyb::str(value).cast<std::string>();
  auto zone = time_zone_by_name(name);
  if (!zone) {
    // An unknown name is the one way to fail.
    raise_error(Error(ErrorCode::invalid_input,
                      format("Invalid timezone: {}", zone.error().outermost())),
                PyExc_ValueError);
  }
  return *zone;
}

// A str is refused even though it is a sequence. Each item must be a Session and is copied into
// the vector. A wrong item raises TypeError that names "timeline".
std::vector<Session> timeline_arg(pyb::handle value) {
  if (PyUnicode_Check(value.ptr()) || !PySequence_Check(value.ptr())) {
    raise_arg_type("timeline", "a sequence of Session", value);
  }
  std::vector<Session> out;
  for (pyb::handle item : pyb::reinterpret_borrow<pyb::sequence>(value)) {
    out.push_back(session_arg(item, "timeline"));
  }
  return out;
}

std::int32_t int32_value(pyb::handle value, const std::string& key) {
  int overflow = 0;
  // The overflow flag catches values beyond long long. A result of -1 with an error set means
  // conversion failed, and that error is rethrown.
  long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  if (overflow == 0 && v == -1 && PyErr_Occurred()) throw pyb::error_already_set();
  // Values of long long size that exceed 32 bits are refused too. For example, 2**31 raises
  // OverflowError naming the key.
  if (overflow != 0 || v < INT32_MIN || v > INT32_MAX) {
    raise(PyExc_OverflowError, format("Value for key '{}' does not fit a 32-bit integer", key));
  }
  return static_cast<std::int32_t>(v);
}

// Python values of a timeline entry as a session dictionary; values of
// other types are left out.
SessionDict session_dict(pyb::handle entry) {
  // Only str, list and int values are kept. bool is checked separately because it is an int
  // subclass, so without the check True would become 1. Floats, None, tuples and other types are
  // dropped silently.
  if (!PyDict_Check(entry.ptr())) raise_arg_type("timeline", "a list of dict", entry);
  SessionDict out;
  for (auto [key, value] : pyb::reinterpret_borrow<pyb::dict>(entry)) {
    std::string name = to_str(key, "timeline");
    if (PyUnicode_Check(value.ptr())) {
      out[name] = to_str(value, "timeline");
    } else if (PyList_Check(value.ptr())) {
      out[name] = to_str_list(value, "timeline");
    } else if (PyLong_Check(value.ptr()) && !PyBool_Check(value.ptr())) {
      out[name] = int32_value(value, name);
    }
  }
  return out;
}

pyb::object from_dict(const Args& a) {
  pyb::dict data = to_dict(a[0], "data");
  // Reading the item raises KeyError when "date" is missing; the same holds for "timezone" below.
  pyb::object date_text = data["date"];
  CivilDate day = unwrap(parse_civil_date(to_str(date_text, "date")), PyExc_ValueError);
  pyb::object zone_name = data["timezone"];
  // The timezone must be a str here, whereas the constructor accepts any object.
  const TimeZone* zone = zone_arg(pyb::str(to_str(zone_name, "timezone")));
  std::vector<Session> timeline;
  // A missing "timeline", or one that is not a list (a tuple, for example), gives an empty
  // timeline rather than an error.
  if (data.contains("timeline") && PyList_Check(pyb::object(data["timeline"]).ptr())) {
    for (pyb::handle entry : pyb::list(data["timeline"])) {
      // Each entry is interpreted with the log's day and zone. The first failing entry raises
      // ValueError, and no Log is made.
      timeline.push_back(unwrap(Session::from_dict_with_tz(session_dict(entry), day, zone),
                                PyExc_ValueError));
    }
  }
  return pyb::cast(PyLog{Log(day, zone, std::move(timeline))});
}

TrackerMap trackers_arg(pyb::handle value) {
  pyb::dict dict = to_dict(value, "trackers");
  TrackerMap out;
  for (auto [key, name] : dict) {
    // A non-str key or name raises ValueError rather than TypeError. The message is prefixed
    // "Invalid trackers dict".
    for (pyb::handle part : {key, name}) {
      if (!PyUnicode_Check(part.ptr())) {
        raise(PyExc_ValueError, format("Invalid trackers dict: invalid type: {}, expected a string",
                                       Py_TYPE(part.ptr())->tp_name));
      }
    }
    out[to_str(key, "trackers")] = to_str(name, "trackers");
  }
  return out;
}

pyb::dict count_dict(const std::unordered_map<std::string, int64_t>& counts) {
  pyb::dict out;
  // Keys are inserted in the map's iteration order, which is unspecified.
  for (const auto& [key, minutes] : counts) out[pyb::str(key)] = pyb::int_(minutes);
  return out;
}

pyb::dict summary_dict(const LogSummary& s) {
  pyb::dict out;
  out["total_minutes"] = pyb::int_(s.total_minutes);
  out["by_title"] = count_dict(s.by_title);
  out["by_tracker"] = count_dict(s.by_tracker);
  out["by_tracker_source"] = count_dict(s.by_tracker_source);
  // None when the summary has no mean score.
  out["mean_reflection_score"] = s.mean_reflection_score ? pyb::object(pyb::float_(*s.mean_reflection_score))
                                                         : pyb::none();
  return out;
}

// Shared by __str__ and __repr__. The timeline shows only its session count.
std::string text_form(const Log& log) {
  return format("Log(date={}, timezone={}, timeline=[{} sessions])", log.date().to_string(),
                log.timezone_name(), log.timeline().size());
}

// A new list of the log's Session objects, made on the first access.
pyb::list timeline_list(PyLog& p) {
  // The tuple is built once and cached in the PyLog. Because it is a tuple, Python code cannot
  // change the cache.
  if (!p.timeline) {
    const auto& sessions = p.log().timeline();
    pyb::tuple made(sessions.size());
    for (size_t i = 0; i < sessions.size(); ++i) made[i] = session_to_py(sessions[i]);
    p.timeline = std::move(made);
  }
  // Each access returns a new list over the same cached Session objects. Callers can edit the list
  // freely, and identity checks between accesses still hold.
  PyObject* list = PySequence_List(p.timeline.ptr());
  if (list == nullptr) throw pyb::error_already_set();
  return pyb::reinterpret_steal<pyb::list>(list);
}

const Log& self_log(pyb::handle self) { return self.cast<const PyLog&>().log(); }

constexpr const char* kInitDoc = "Log(date, timezone, timeline=...)\n--\n\n";

// Past this size releasing the interpreter lock costs less than the work.
constexpr size_t kLongText = 64 * 1024;

void define_methods(pyb::class_<PyLog>& cls) {
  def_classmethod(cls, "from_dict($cls, data)\n--\n\nBuild a Log from a dict with \"date\", "
                       "\"timezone\" and an optional \"timeline\" list of session dicts.",
                  [](pyb::handle, const Args& a) { return from_dict(a); });
  def_staticmethod(cls, "calculate_hash(toml_content)\n--\n\nSHA-256 of a log file text, as 64 "
                        "lowercase hexadecimal digits.",
                   [](pyb::handle, const Args& a) -> pyb::object {
                     // The text is copied into a std::string first, so the hashing lambda touches
                     // no Python object while the lock may be released.
                     std::string text = to_str(a[0], "toml_content");
                     // A long text hashes while other Python threads run.
                     return pyb::str(without_gil_if(text.size() >= kLongText,
                                                    [&] { return Log::calculate_hash(text); }));
                   });
  def_method(cls, "hash($self, trackers)\n--\n\nHash of the log file text written with the "
                  "given tracker names.",
             [](pyb::handle self, const Args& a) -> pyb::object {
               // Gives the same result as hashing the output of to_log_file with the same
               // trackers. Errors from writing the file surface as ValueError.
               auto text =
                   unwrap(self_log(self).to_log_file(trackers_arg(a[0])), PyExc_ValueError);
               return pyb::str(Log::calculate_hash(text));
             });
  def_method(cls, "to_log_file($self, trackers)\n--\n\nThe log file text, with tracker names "
                  "from the dict as comments. Raises ValueError when a session starts or ends "
                  "on another date than the log's (in its zone).",
             [](pyb::handle self, const Args& a) -> pyb::object {
               return pyb::str(
                   unwrap(self_log(self).to_log_file(trackers_arg(a[0])), PyExc_ValueError));
             });
  def_method(cls, "append_session($self, session)\n--\n\nA new Log with the session appended; "
                  "a running last session is stopped at its start.",
             [](pyb::handle self, const Args& a) -> pyb::object {
               // Returns a new Log and leaves the original unchanged.
               return pyb::cast(PyLog{self_log(self).append_session(session_arg(a[0], "session"))});
             });
  def_method(cls, "with_timeline($self, timeline)\n--\n\nA new Log of the same day with these "
                  "sessions. Derived from a log read with LogManager.get_log, it is written back "
                  "only over the text it was read from, like append_session's result.",
             [](pyb::handle self, const Args& a) -> pyb::object {
               return pyb::cast(PyLog{self_log(self).with_timeline(timeline_arg(a[0]))});
             });
  def_method(cls, "active_session($self)\n--\n\nThe running last session, or None.",
             [](pyb::handle self, const Args&) -> pyb::object {
               const Session* s = self_log(self).active_session();
               // session_to_py makes a new object on each call, so this is not one of the cached
               // timeline objects and is not identical to timeline[-1].
               return s == nullptr ? pyb::none() : session_to_py(*s);
             });
  def_method(cls, "stop_active_session($self, stop_time)\n--\n\nA new Log whose last session "
                  "ends at stop_time.",
             [](pyb::handle self, const Args& a) -> pyb::object {
               const Log& log = self_log(self);
               // stop_time is converted before the emptiness check. A bad stop_time therefore
               // raises its conversion error even when the log is empty.
               ZonedInstant stop = to_datetime(a[0], "stop_time");
               if (log.timeline().empty()) raise(PyExc_ValueError, "No timeline entries to stop.");
               return pyb::cast(PyLog{unwrap(log.stop_active_session(stop), PyExc_ValueError)});
             });
  def_method(cls, "is_closed($self)\n--\n\nTrue when every session has an end.",
             [](pyb::handle self, const Args&) -> pyb::object {
               return pyb::bool_(self_log(self).is_closed());
             });
  def_method(cls, "total_recorded_time($self)\n--\n\nThe sum of all session durations; running "
                  "sessions count up to now (today) or to the end of the log's day.",
             [](pyb::handle self, const Args&) -> pyb::object {
               auto total = self_log(self).total_recorded_time();
               if (!total) {
                 std::string message =
                     format("Failed to calculate total time: {}", total.error().outermost());
                 // Keeps the original error code and only prefixes the message.
                 raise_error(Error(total.error().code(), std::move(message)), PyExc_ValueError);
               }
               return timedelta_to_py(*total);
             });
  def_method(cls, "summary($self, now)\n--\n\nCalculate summary statistics for this log: total "
                  "minutes, minutes by title, tracker and tracker source, and the mean "
                  "reflection score.",
             [](pyb::handle self, const Args& a) -> pyb::object {
               return summary_dict(self_log(self).summary(to_datetime(a[0], "now")));
             });
}

}  // namespace

// The type info is looked up once per process. Only objects of exactly this type take the fast
// path; subclasses use the general check below.
const Log& log_arg(pyb::handle value, const char* name) {
  // Objects of the class itself, by far the usual case, skip pybind11's
  // general type lookup (queries read thousands of logs per call).
  static pyb::detail::type_info* exact = pyb::detail::get_type_info(typeid(PyLog));
  if (exact != nullptr && Py_TYPE(value.ptr()) == exact->type) {
    auto* instance = reinterpret_cast<pyb::detail::instance*>(value.ptr());
    // An instance without a value falls through to the general path.
    if (const void* held = instance->get_value_and_holder(exact).value_ptr()) {
      return static_cast<const PyLog*>(held)->log();
    }
  }
  // Accepts subclasses of Log. Anything else raises TypeError naming the argument.
  if (!pyb::isinstance<PyLog>(value)) raise_arg_type(name, "Log", value);
  return value.cast<const PyLog&>().log();
}

void register_log(ModuleBuilder& models) {
  auto cls = make_class<PyLog>("Log", "Log(date, timezone, timeline=...)\n--\n\nOne day's log: "
                                      "its date, time zone and timeline of sessions.",
                               true);
  cls.def(pyb::init([](pyb::args args, pyb::kwargs kwargs) {
            // Positions 0, 1 and 2 follow the parameter order in kInitDoc.
            Args a = match_init_args(kInitDoc, args, kwargs);
            CivilDate day = to_date(a[0], "date");
            const TimeZone* zone = zone_arg(a[1]);
            std::vector<Session> timeline;
            // When timeline is not given, the log starts with an empty timeline.
            if (a.given(2)) timeline = timeline_arg(a[2]);
            return PyLog{Log(day, zone, std::move(timeline))};
          }),
          "__init__(self, date, timezone, timeline=...)\n--\n\n");
  cls.def_property_readonly("date", [](const PyLog& p) { return date_to_py(p.log().date()); });
  cls.def_property_readonly("timezone", [](const PyLog& p) {
    return zone_info(std::string(p.log().timezone_name()));
  });
  // Takes PyLog as non-const because the first access fills the cache.
  cls.def_property_readonly("timeline", [](PyLog& p) { return timeline_list(p); });
  define_methods(cls);
  cls.def("__str__", [](const PyLog& p) { return text_form(p.log()); });
  cls.def("__repr__", [](const PyLog& p) { return text_form(p.log()); });
  models.add("Log", cls);
}

}  // namespace quor::py
