// Session: an immutable Python view of one core Session. Each object owns
// its copy; "changing" methods return a new object.
#include <limits>
#include <memory>

#include "python/datetime_convert.hpp"
#include "python/models/py_session.hpp"
#include "python/registry.hpp"
#include "quor/models/session.hpp"
#include "quor/utils/strings.hpp"
#include "quor/utils/time_text.hpp"

namespace quor::py {

namespace {

// The same text is the class docstring given to make_class and the parameter description given to
// match_init_args; construct reads the matched arguments by position in this order, start at index
// 0 through note at index 8.
constexpr const char* kInitDoc =
    "Session(start, title=None, role=None, impact=None, mode=None, subject=None, "
    "trackers=..., end=None, note=None)\n--\n\nThe Python-visible Session class";

// An absent optional becomes None, while a present but empty text still becomes the Python str "".
pyb::object opt_str(const std::optional<std::string>& text) {
  return text ? pyb::object(pyb::str(*text)) : pyb::none();
}

// Takes the Session by value, so callers that pass std::move(s) hand over their copy without a
// second one.
pyb::object wrap(Session session) { return pyb::cast(PySession{std::move(session)}); }

// The reference points into the Python object's own PySession, so it stays valid only while self
// is alive.
const Session& session_of(pyb::handle self) { return self.cast<const PySession&>().session; }

// A text as Some("...") with quotes, backslashes and control characters escaped.
std::string debug_text(const std::optional<std::string>& text) {
  return text ? "Some(" + debug_quoted(*text) + ")" : "None";
}

// Only title, role, start, end and note are printed, so two sessions that differ only in impact,
// mode, subject, trackers or reflection print the same; with a title "Fix" and no end the text
// reads Session(title=Some("Fix"), role=None, start=..., end=None, note=None).
std::string text_form(const Session& s) {
  std::string end = s.end ? "Some(" + format_with_abbreviation(*s.end) + ")" : "None";
  return format("Session(title={}, role={}, start={}, end={}, note={})", debug_text(s.title),
                debug_text(s.role), format_with_abbreviation(s.start), end, debug_text(s.note));
}

// None gives nullopt; any int (bool included, being an int subclass, so True gives 1) must fit 32
// bits, so 2147483648 raises OverflowError naming the argument.
std::optional<std::int32_t> to_opt_i32(pyb::handle value, const char* name) {
  if (value.is_none()) return std::nullopt;
  if (!PyLong_Check(value.ptr())) raise_arg_type(name, "int or None", value);
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  // -1 is a valid result, so only a pending Python error tells a failed conversion apart from a
  // real -1.
  if (v == -1 && PyErr_Occurred()) throw pyb::error_already_set();
  // Values beyond long long set the overflow flag instead of an error, so both that flag and the
  // 32-bit bounds lead to the same OverflowError.
  if (overflow != 0 || v < std::numeric_limits<std::int32_t>::min() ||
      v > std::numeric_limits<std::int32_t>::max()) {
    raise(PyExc_OverflowError, format("argument '{}': value out of range for a 32-bit integer", name));
  }
  return static_cast<std::int32_t>(v);
}

// The checks run in order str, list, int: a str gives a text, a list gives a vector of texts
// converted element by element, an int gives a 32-bit value; tuples, floats, None and anything
// else give ValueError naming the key.
ValueType dict_value(const std::string& key, pyb::handle value) {
  if (PyUnicode_Check(value.ptr())) return to_str(value, "dict");
  if (PyList_Check(value.ptr())) {
    std::vector<std::string> items;
    for (pyb::handle item : pyb::reinterpret_borrow<pyb::list>(value)) {
      items.push_back(to_str(item, "dict"));
    }
    return items;
  }
  if (PyLong_Check(value.ptr())) {
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred()) throw pyb::error_already_set();
    if (overflow != 0 || v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max()) {
      raise(PyExc_OverflowError, format("value for key '{}' does not fit a 32-bit integer", key));
    }
    return static_cast<std::int32_t>(v);
  }
  raise(PyExc_ValueError, format("Unsupported type for key '{}'", key));
}

// Keys are converted to std::string; insert_or_assign keeps the last value should two keys yield
// the same text.
SessionDict session_dict(pyb::handle value) {
  SessionDict out;
  for (auto [key, item] : to_dict(value, "dict")) {
    std::string name = to_str(key, "dict");
    out.insert_or_assign(name, dict_value(name, item));
  }
  return out;
}

// The entries of as_dict and __getstate__; `time` converts start and end.
template <class TimeForm>
pyb::dict entries(const Session& s, TimeForm time) {
  pyb::dict out;
  // A text field that is unset is left out of the dict rather than mapped to None; a set but empty
  // text is kept.
  auto text = [&](const char* key, const std::optional<std::string>& v) {
    if (v) out[key] = *v;
  };
  text("title", s.title);
  text("role", s.role);
  text("impact", s.impact);
  text("mode", s.mode);
  text("subject", s.subject);
  // An empty trackers list is left out, so a session with trackers=[] and one never given trackers
  // produce the same dict.
  if (!s.trackers.empty()) {
    pyb::list trackers;
    for (const auto& t : s.trackers) trackers.append(t);
    out["trackers"] = trackers;
  }
  // start is the only key always present; the TimeForm decides whether start and end come out as
  // datetime objects or as RFC 3339 texts.
  out["start"] = time(s.start);
  if (s.end) out["end"] = time(*s.end);
  text("note", s.note);
  // The test is on presence, so a score of 0 is still written.
  if (s.reflection_score) out["reflection_score"] = *s.reflection_score;
  text("reflection", s.reflection);
  return out;
}

// Borrowing adds a reference, so returning the NotImplemented singleton leaves its count balanced.
pyb::object not_implemented() { return pyb::reinterpret_borrow<pyb::object>(Py_NotImplemented); }

void define_properties(pyb::class_<PySession>& cls) {
  // The member pointer is captured by value, so one lambda builds the getter for each of the seven
  // optional text fields.
  auto text = [&](const char* name, std::optional<std::string> Session::*field) {
    cls.def_property_readonly(name, [field](const PySession& p) { return opt_str(p.session.*field); });
  };
  text("title", &Session::title);
  text("role", &Session::role);
  text("impact", &Session::impact);
  text("mode", &Session::mode);
  text("subject", &Session::subject);
  text("note", &Session::note);
  text("reflection", &Session::reflection);
  cls.def_property_readonly("trackers",
                            [](const PySession& p) { return str_list_to_py(p.session.trackers); });
  cls.def_property_readonly("start", [](const PySession& p) { return datetime_to_py(p.session.start); });
  cls.def_property_readonly("end", [](const PySession& p) {
    return p.session.end ? datetime_to_py(*p.session.end) : pyb::none();
  });
  cls.def_property_readonly("reflection_score", [](const PySession& p) -> pyb::object {
    if (!p.session.reflection_score) return pyb::none();
    return pyb::int_(*p.session.reflection_score);
  });
  cls.def_property_readonly("duration", [](const PySession& p) {
    // Not through Session::duration: its nanosecond count cannot hold centuries.
    const Session& s = p.session;
    // A session still running raises ValueError instead of returning None.
    if (!s.end) raise(PyExc_ValueError, "Cannot compute duration: session has no end time");
    // Equal start and end pass this check and give a zero timedelta; only an end strictly earlier
    // raises.
    if (*s.end < s.start) {
      raise(PyExc_ValueError, "Cannot compute duration: end time is before start time");
    }
    return timedelta_between(s.start, *s.end);
  });
}

void define_methods(pyb::class_<PySession>& cls) {
  def_classmethod(cls,
                  "from_dict_with_tz($cls, dict, date, tz)\n--\n\nBuild a session from a dict "
                  "whose \"start\" and \"end\" are \"HH:MM\" wall-clock times on date in tz.",
                  [](pyb::handle, const Args& a) -> pyb::object {
                    // The three arguments are converted in order dict, date, tz, so with several
                    // bad arguments the dict's error is the one reported.
                    SessionDict dict = session_dict(a[0]);
                    CivilDate day = date_from_py(a[1]);
                    const TimeZone* zone = zone_from_py(a[2]);
                    // The result of Session::from_dict_with_tz goes through unwrap with ValueError
                    // as the exception type for a failure.
                    return wrap(unwrap(Session::from_dict_with_tz(dict, day, zone), PyExc_ValueError));
                  });
  def_method(cls, "with_end($self, end)\n--\n\nA copy of this session with the given end.",
             [](pyb::handle self, const Args& a) -> pyb::object {
               // A copy; the object called on keeps its old end, and the new object is returned.
               Session s = session_of(self);
               s.end = to_datetime(a[0], "end");
               return wrap(std::move(s));
             });
  def_method(cls,
             "with_reflection($self, score, reflection)\n--\n\nA copy of this session with "
             "the reflection score and text replaced (None clears).",
             [](pyb::handle self, const Args& a) -> pyb::object {
               Session s = session_of(self);
               // Score and text are replaced independently: None in either clears only that field,
               // and a score outside 32 bits raises OverflowError before the text is read.
               s.reflection_score = to_opt_i32(a[0], "score");
               s.reflection = to_opt_str(a[1], "reflection");
               return wrap(std::move(s));
             });
  def_method(cls,
             "elapsed($self, now)\n--\n\nGet elapsed time for an open session\n\n"
             "For open sessions, returns time elapsed since start.\n"
             "Raises ValueError if session is already closed (use duration property instead).",
             [](pyb::handle self, const Args& a) -> pyb::object {
               // The type is checked before the closed check, so a non-datetime passed to a closed
               // session reports the type error.
               if (!is_py_datetime(a[0])) raise_arg_type("now", "datetime.datetime", a[0]);
               const Session& s = session_of(self);
               if (s.end) {
                 raise(PyExc_ValueError,
                       "elapsed() called on closed session - use duration property instead");
               }
               // Unlike duration, no ordering check runs here, so a now earlier than start is
               // handed to timedelta_between as it is.
               return timedelta_between(s.start, datetime_from_py(a[0]));
             });
  def_method(cls,
             "times_text($self)\n--\n\nThe start and the end (None while the session runs) as "
             "RFC 3339 texts in the session's local time with its offset, "
             "\"2025-03-04T09:30:00+01:00\", made without datetime objects.",
             [](pyb::handle self, const Args&) -> pyb::object {
               const Session& s = session_of(self);
               // The result is a 2-tuple (start text, end text or None), built from the stored
               // instants by format_rfc3339.
               pyb::object end = s.end ? pyb::object(pyb::str(format_rfc3339(*s.end))) : pyb::none();
               return pyb::make_tuple(pyb::str(format_rfc3339(s.start)), end);
             });
  def_method(cls, "as_dict($self)\n--\n\nThe session's present fields as a dict.",
             [](pyb::handle self, const Args&) -> pyb::object {
               return entries(session_of(self), [](const ZonedInstant& t) { return datetime_to_py(t); });
             });
  def_method(cls,
             "__getstate__($self)\n--\n\nThe fields as a dict with start and end as RFC 3339 "
             "texts.",
             [](pyb::handle self, const Args&) -> pyb::object {
               // Same entries and key order as as_dict; only start and end differ, coming out as
               // str instead of datetime.
               return entries(session_of(self),
                              [](const ZonedInstant& t) { return pyb::str(format_rfc3339(t)); });
             });
}

void define_comparison_and_text(pyb::class_<PySession>& cls) {
  cls.def("__eq__", [](const PySession& self, pyb::object other) -> pyb::object {
    // NotImplemented lets Python try the other operand and fall back to identity, so comparing
    // with a non-Session gives False for == instead of an error.
    if (!pyb::isinstance<PySession>(other)) return not_implemented();
    return pyb::bool_(self.session == other.cast<const PySession&>().session);
  });
  cls.def("__ne__", [](const PySession& self, pyb::object other) -> pyb::object {
    if (!pyb::isinstance<PySession>(other)) return not_implemented();
    // Defined as the exact negation of Session's operator==, so == and != always disagree for two
    // Session objects.
    return pyb::bool_(!(self.session == other.cast<const PySession&>().session));
  });
  // With __hash__ set to None, instances are unhashable and cannot be dict keys or set members.
  cls.attr("__hash__") = pyb::none();
  cls.def("__str__", [](const PySession& p) { return text_form(p.session); });
  cls.def("__repr__", [](const PySession& p) { return text_form(p.session); });
}

// A text parameter written in place (a Session is large: no temporary).
void set_text(std::optional<std::string>& field, PyObject* value, const char* name) {
  // A parameter not passed (nullptr) and an explicit None both leave the field unchanged, which is
  // unset on a fresh session.
  if (value == nullptr || value == Py_None) return;
  if (!PyUnicode_Check(value)) raise_arg_type(name, "str or None", value);
  Py_ssize_t size = 0;
  // The size is taken with the data, so a str with embedded NUL characters is copied whole; a str
  // that cannot be encoded to UTF-8 returns nullptr with the error set.
  const char* data = PyUnicode_AsUTF8AndSize(value, &size);
  if (data == nullptr) throw pyb::error_already_set();
  field.emplace(data, static_cast<size_t>(size));
}

// The constructor's body: the nine parameters of kInitDoc in order, nullptr
// for one not passed.
void construct(Session& s, PyObject* const* a) {
  // Maps an unpassed parameter to None for the converters that take a handle.
  auto arg = [&](size_t i) { return pyb::handle(a[i] != nullptr ? a[i] : Py_None); };
  // start is converted first, so its error is reported before any other parameter's.
  s.start = to_datetime(arg(0), "start");
  set_text(s.title, a[1], "title");
  set_text(s.role, a[2], "role");
  set_text(s.impact, a[3], "impact");
  set_text(s.mode, a[4], "mode");
  set_text(s.subject, a[5], "subject");
  // Unlike the text fields, an explicit None for trackers is not skipped here but handed to
  // to_str_list.
  if (a[6] != nullptr) s.trackers = to_str_list(arg(6), "trackers");
  // An end of None leaves the session open.
  if (a[7] != nullptr && a[7] != Py_None) s.end = to_datetime(arg(7), "end");
  set_text(s.note, a[8], "note");
}

// Must equal the number of parameters in kInitDoc and of names in match_plainly's table.
constexpr size_t kParams = 9;

// Matches a call's arguments to the parameters when they match plainly
// (every name known, none twice, start given); false leaves the error, and
// its wording, to the general matcher.
bool match_plainly(PyObject* args, PyObject* kwargs, PyObject* (&out)[kParams]) {
  // Interned once on the first call and kept for the process's lifetime in this static table.
  static PyObject* names[kParams] = {};
  if (names[0] == nullptr) {
    const char* text[kParams] = {"start", "title",    "role", "impact", "mode",
                                 "subject", "trackers", "end",  "note"};
    for (size_t i = 0; i < kParams; ++i) {
      names[i] = PyUnicode_InternFromString(text[i]);
      if (names[i] == nullptr) throw pyb::error_already_set();
    }
  }
  Py_ssize_t npos = PyTuple_GET_SIZE(args);
  // More than nine positional arguments cannot match; the general matcher reports that.
  if (npos > static_cast<Py_ssize_t>(kParams)) return false;
  for (Py_ssize_t i = 0; i < npos; ++i) out[i] = PyTuple_GET_ITEM(args, i);
  if (kwargs != nullptr) {
    Py_ssize_t pos = 0;
    PyObject *key = nullptr, *value = nullptr;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      // A non-str keyword key goes to the general matcher as well.
      if (!PyUnicode_Check(key)) return false;
      size_t i = 0;
      while (i < kParams && names[i] != key) ++i;  // keywords are usually interned
      // The identity scan missed, so names are compared by value for a keyword that was not
      // interned.
      if (i == kParams) {
        i = 0;
        while (i < kParams && PyUnicode_Compare(names[i], key) != 0) ++i;
        // PyUnicode_Compare signals failure only through the error indicator, so it is checked
        // once after the scan.
        if (PyErr_Occurred()) throw pyb::error_already_set();
      }
      // An unknown keyword, or one whose slot is already filled: Session(t, "a", title="b") fills
      // title at index 1 positionally, then finds out[1] set and returns false.
      if (i == kParams || out[i] != nullptr) return false;
      out[i] = value;
    }
  }
  // start is the one required parameter; a call without it also falls back so the general matcher
  // words the error.
  return out[0] != nullptr;
}

// tp_init of Session: the work of the registered __init__ without its
// generic dispatch (a tuple and a dict rebuilt and matched per call), which
// cost more than the conversions themselves. The second __init__ of an object
// is ignored, as pybind11 does.
int session_init(PyObject* self, PyObject* args, PyObject* kwargs) {
  // Looked up once; it names the registered PySession type whose value slot is filled below.
  static pyb::detail::type_info* type = pyb::detail::get_type_info(typeid(PySession));
  try {
    auto* instance = reinterpret_cast<pyb::detail::instance*>(self);
    pyb::detail::value_and_holder holder = instance->get_value_and_holder(type, true);
    // An instance already holding a value is left as it is and reported as success.
    if (holder.instance_registered()) return 0;
    PyObject* values[kParams] = {};
    if (!match_plainly(args, kwargs, values)) {
      pyb::args all = pyb::reinterpret_borrow<pyb::args>(args);
      pyb::kwargs named = kwargs != nullptr ? pyb::reinterpret_borrow<pyb::kwargs>(kwargs)
                                            : pyb::kwargs();
      Args matched = match_init_args(kInitDoc, all, named);
      // Only parameters the matcher marks as given are passed on; the rest become nullptr, which
      // construct treats as not passed.
      for (size_t i = 0; i < kParams; ++i) values[i] = matched.given(i) ? matched[i].ptr() : nullptr;
    }
    // Held in a unique_ptr so an exception from construct frees the object before it reaches the
    // instance.
    auto made = std::make_unique<PySession>();
    construct(made->session, values);
    // Ownership moves to the instance's value slot here, after construction has fully succeeded.
    holder.value_ptr() = made.release();
    holder.type->init_instance(instance, nullptr);
    return 0;
  } catch (pyb::error_already_set& e) {
    // tp_init reports failure by setting the Python error and returning -1, which both catch
    // branches reach.
    e.restore();
  } catch (...) {
    pyb::detail::try_translate_exceptions();
  }
  return -1;
}

}  // namespace

// Copies the session into a new Python Session object.
pyb::object session_to_py(const Session& session) { return wrap(session); }

const Session* session_from_py(pyb::handle value) {
  // isinstance also accepts subclasses of Session; any other object gives nullptr instead of an
  // exception.
  if (!pyb::isinstance<PySession>(value)) return nullptr;
  // The pointer points into the Python object and is valid only while value is alive.
  return &value.cast<const PySession&>().session;
}

void register_session(ModuleBuilder& models) {
  auto cls = make_class<PySession>("Session", kInitDoc, true);
  // Reached through super().__init__ from a subclass; Session(...) itself
  // goes through session_init.
  cls.def(pyb::init([](pyb::args args, pyb::kwargs kwargs) {
            // This path always uses the general matcher, without match_plainly.
            Args a = match_init_args(kInitDoc, args, kwargs);
            PyObject* values[kParams] = {};
            for (size_t i = 0; i < kParams; ++i) values[i] = a.given(i) ? a[i].ptr() : nullptr;
            // Constructed in place on a local PySession, then returned by value to pybind11.
            PySession made;
            construct(made.session, values);
            return made;
          }),
          "__init__(self, start, title=None, role=None, impact=None, mode=None, subject=None, "
          "trackers=..., end=None, note=None)\n--\n\n");
  define_properties(cls);
  define_methods(cls);
  define_comparison_and_text(cls);
  // Set after every attribute: assigning __init__ again would put back the
  // generic slot.
  reinterpret_cast<PyTypeObject*>(cls.ptr())->tp_init = session_init;
  // Added under the name "Session" only after tp_init has been replaced.
  models.add("Session", cls);
}

}  // namespace quor::py
