// Timesheet, TimesheetMeta and SubmittableTimesheet: the timesheet model as
// immutable Python values (getters only; "changes" return new objects).
#include "python/datetime_convert.hpp"
#include "python/models/py_session.hpp"
#include "python/models/py_timesheet.hpp"
#include "python/registry.hpp"
#include "quor/utils/crypto.hpp"
#include "quor/utils/strings.hpp"
#include "quor/utils/time_text.hpp"
#include "quor/utils/time_zone.hpp"

namespace quor::py {
namespace {

// timesheet_from_args reads the matched arguments by position in this order: actor 0, date 1,
// compiled 2, timezone 3, timeline 4, signatures 5, meta 6.
constexpr const char* kTimesheetDoc =
    "Timesheet(*, actor=None, date, compiled, timezone, timeline=None, signatures=None, "
    "meta)\n--\n\nOne day's sessions as an audience sees them, with Ed25519 signatures and "
    "metadata.";
// register_meta reads its matched arguments by position: audience_id 0, log_hash 1, submitted_at
// 2.
constexpr const char* kMetaDoc =
    "TimesheetMeta(audience_id, log_hash=..., submitted_at=None)\n--\n\nWhere a timesheet "
    "belongs and how its last submission went.";

// ---- conversions shared by the three classes ----

pyb::dict str_map_to_py(const std::unordered_map<std::string, std::string>& map) {
  // The order of keys follows the unordered_map's iteration order, so it is unspecified.
  pyb::dict out;
  for (const auto& [key, value] : map) out[pyb::str(key)] = pyb::str(value);
  return out;
}

pyb::dict signatures_to_py(const Signatures& signatures) {
  pyb::dict out;
  // Nested: each signer maps to its own fresh dict of str to str.
  for (const auto& [signer, entries] : signatures) out[pyb::str(signer)] = str_map_to_py(entries);
  return out;
}

pyb::list timeline_to_py(const std::vector<Session>& timeline) {
  // A fresh list of fresh Session copies, so changing the list does not change the timesheet.
  pyb::list out;
  for (const auto& session : timeline) out.append(session_to_py(session));
  return out;
}

std::unordered_map<std::string, std::string> str_map_from_py(pyb::handle value, const char* name) {
  // Any dict, subclasses included, passes; every key and value must then be a str, and a bad entry
  // reports the whole dict as the offending value.
  if (!PyDict_Check(value.ptr())) raise_arg_type(name, "a dict of str to str", value);
  std::unordered_map<std::string, std::string> out;
  for (auto [key, item] : pyb::reinterpret_borrow<pyb::dict>(value)) {
    if (!PyUnicode_Check(key.ptr()) || !PyUnicode_Check(item.ptr())) {
      raise_arg_type(name, "a dict of str to str", value);
    }
    // Two keys that convert to the same text leave the later value.
    out[to_str(key, name)] = to_str(item, name);
  }
  return out;
}

Signatures signatures_from_py(pyb::handle value, const char* name) {
  constexpr const char* kExpected = "a dict of str to dict of str to str";
  // Same rule one level deeper: every key a str and every value a dict that str_map_from_py
  // accepts.
  if (!PyDict_Check(value.ptr())) raise_arg_type(name, kExpected, value);
  Signatures out;
  for (auto [key, item] : pyb::reinterpret_borrow<pyb::dict>(value)) {
    if (!PyUnicode_Check(key.ptr()) || !PyDict_Check(item.ptr())) {
      raise_arg_type(name, kExpected, value);
    }
    out[to_str(key, name)] = str_map_from_py(item, name);
  }
  return out;
}

// str(value) read as an IANA name, so both ZoneInfo objects and names work.
const TimeZone* timezone_from_py(pyb::handle value) {
  std::string name = pyb::str(value).cast<std::string>();
  const TimeZone* zone = find_time_zone(name);
  // A name find_time_zone does not know raises ValueError that quotes the text str() produced.
  if (zone == nullptr) raise(PyExc_ValueError, format("Invalid timezone: {}", name));
  return zone;
}

std::vector<Session> sessions_from_py(pyb::handle value, const char* name) {
  // A str is itself a sequence, so it is rejected explicitly; lists, tuples and other sequences
  // are accepted.
  if (PyUnicode_Check(value.ptr()) || !PySequence_Check(value.ptr())) {
    raise_arg_type(name, "a sequence of Session", value);
  }
  std::vector<Session> out;
  for (pyb::handle item : pyb::reinterpret_borrow<pyb::sequence>(value)) {
    const Session* session = session_from_py(item);
    // The error names the offending element, not the whole sequence.
    if (session == nullptr) raise_arg_type(name, "a sequence of Session", item);
    out.push_back(*session);
  }
  return out;
}

const TimesheetMeta& meta_arg(pyb::handle value, const char* name) {
  // Returns a reference into the Python object; the caller must use it while value is still alive.
  if (!pyb::isinstance<PyTimesheetMeta>(value)) raise_arg_type(name, "TimesheetMeta", value);
  return value.cast<const PyTimesheetMeta&>().value;
}

std::string bytes_arg(pyb::handle value, const char* name) {
  // Only bytes or a subclass passes; bytearray and memoryview are rejected, and the cast copies
  // every byte, NULs included.
  if (!PyBytes_Check(value.ptr())) raise_arg_type(name, "bytes", value);
  return value.cast<std::string>();
}

const Timesheet& sheet_of(pyb::handle self) { return self.cast<const PyTimesheet&>().value; }
const TimesheetMeta& meta_of(pyb::handle self) {
  return self.cast<const PyTimesheetMeta&>().value;
}

// Copies the metadata into a new TimesheetMeta object.
pyb::object meta_to_py(const TimesheetMeta& meta) { return pyb::cast(PyTimesheetMeta{meta}); }

// ---- TimesheetMeta ----

// Every key and value must be a str (subclasses count).
TimesheetMeta meta_from_py_dict(pyb::handle value, const char* name) {
  pyb::dict dict = to_dict(value, name);
  std::unordered_map<std::string, std::string> texts;
  for (auto [key, item] : dict) {
    // Unlike str_map_from_py, a non-str entry raises ValueError naming the key rather than a type
    // error.
    if (!PyUnicode_Check(key.ptr()) || !PyUnicode_Check(item.ptr())) {
      raise(PyExc_ValueError,
            format("Unsupported type for key '{}'", pyb::str(key).cast<std::string>()));
    }
    texts[to_str(key, name)] = to_str(item, name);
  }
  // TimesheetMeta::from_dict decides which keys are required and what their texts must be; its
  // failure becomes ValueError through unwrap.
  return unwrap(TimesheetMeta::from_dict(texts), PyExc_ValueError);
}

pyb::dict meta_as_dict(const TimesheetMeta& meta) {
  // audience_id is always present; every other key appears only when its field is set.
  pyb::dict out;
  out["audience_id"] = meta.audience_id;
  if (meta.submitted_at) out["submitted_at"] = datetime_to_py(*meta.submitted_at);
  if (meta.log_hash) out["log_hash"] = *meta.log_hash;
  if (meta.submission_status) {
    out["submission_status"] = std::string(to_string(*meta.submission_status));
  }
  if (meta.submission_error) out["submission_error"] = *meta.submission_error;
  return out;
}

void register_meta(ModuleBuilder& models) {
  auto cls = make_class<PyTimesheetMeta>("TimesheetMeta", kMetaDoc, true);
  cls.def(pyb::init([](pyb::args args, pyb::kwargs kwargs) {
            Args a = match_init_args(kMetaDoc, args, kwargs);
            TimesheetMeta meta;
            meta.audience_id = to_str(a[0], "audience_id");
            // When log_hash is not passed it is set to an empty string, not left unset, so as_dict
            // of TimesheetMeta("a") includes "log_hash": "".
            meta.log_hash = a.given(1) ? to_str(a[1], "log_hash") : std::string();
            meta.submitted_at = to_opt_datetime(a[2], "submitted_at");
            return PyTimesheetMeta{std::move(meta)};
          }),
          "__init__(self, audience_id, log_hash=..., submitted_at=None)\n--\n\n");
  cls.def_property_readonly("audience_id", [](const PyTimesheetMeta& m) {
    return m.value.audience_id;
  });
  cls.def_property_readonly("submitted_at", [](const PyTimesheetMeta& m) -> pyb::object {
    return m.value.submitted_at ? datetime_to_py(*m.value.submitted_at) : pyb::none();
  });
  cls.def_property_readonly("log_hash", [](const PyTimesheetMeta& m) {
    return optional_to_py(m.value.log_hash);
  });
  // __init__ sets only audience_id, log_hash and submitted_at, never submission_status or
  // submission_error.
  cls.def_property_readonly("submission_status", [](const PyTimesheetMeta& m) -> pyb::object {
    if (!m.value.submission_status) return pyb::none();
    return pyb::str(std::string(to_string(*m.value.submission_status)));
  });
  cls.def_property_readonly("submission_error", [](const PyTimesheetMeta& m) {
    return optional_to_py(m.value.submission_error);
  });
  def_method(cls, "as_dict($self)\n--\n\nThe metadata as a new dict; absent fields are left out.",
             [](pyb::handle self, const Args&) -> pyb::object {
               return meta_as_dict(meta_of(self));
             });
  def_classmethod(cls,
                  "from_dict($cls, dict)\n--\n\nBuild metadata from a dict of str; "
                  "\"audience_id\" is required.",
                  [](pyb::handle, const Args& a) -> pyb::object {
                    return meta_to_py(meta_from_py_dict(a[0], "dict"));
                  });
  models.add("TimesheetMeta", cls);
}

// ---- Timesheet ----

template <class Cls, class Get>
void def_content_getters(Cls& cls, Get get) {
  // Shared by Timesheet and SubmittableTimesheet: get maps self to the core object, which has
  // these fields under the same names, and each access builds new Python objects, so t.timeline is
  // t.timeline is False.
  cls.def_property_readonly("actor", [get](pyb::handle self) {
    return str_map_to_py(get(self).actor);
  });
  cls.def_property_readonly("date", [get](pyb::handle self) { return date_to_py(get(self).date); });
  cls.def_property_readonly("compiled", [get](pyb::handle self) {
    return datetime_to_py(get(self).compiled);
  });
  cls.def_property_readonly("timezone", [get](pyb::handle self) {
    // A new object built by zone_info from the zone's name on every access.
    return zone_info(std::string(get(self).timezone->name()));
  });
  cls.def_property_readonly("timeline", [get](pyb::handle self) {
    return timeline_to_py(get(self).timeline);
  });
  cls.def_property_readonly("signatures", [get](pyb::handle self) {
    return signatures_to_py(get(self).signatures);
  });
}

Timesheet timesheet_from_args(const Args& a) {
  // actor, timeline and signatures accept None as empty; they are converted in argument order, so
  // the first bad argument is the one reported.
  Actor actor = a[0].is_none() ? Actor{} : str_map_from_py(a[0], "actor");
  CivilDate day = to_date(a[1], "date");
  ZonedInstant compiled = to_datetime(a[2], "compiled");
  const TimeZone* zone = timezone_from_py(a[3]);
  std::vector<Session> timeline =
      a[4].is_none() ? std::vector<Session>{} : sessions_from_py(a[4], "timeline");
  Signatures signatures = a[5].is_none() ? Signatures{} : signatures_from_py(a[5], "signatures");
  // A reference into the meta argument, which a keeps alive until Timesheet::create has run.
  const TimesheetMeta& meta = meta_arg(a[6], "meta");
  return Timesheet::create(std::move(actor), day, compiled, zone, std::move(timeline),
                           std::move(signatures), meta);
}

void def_timesheet_methods(pyb::class_<PyTimesheet>& cls) {
  def_method(cls,
             "sign($self, id, signing_key)\n--\n\nA new Timesheet signed by `id` with a 32-byte "
             "Ed25519 secret key.",
             [](pyb::handle self, const Args& a) -> pyb::object {
               std::string id = to_str(a[0], "id");
               // The key must be bytes; its length is checked by sign, whose failure becomes
               // ValueError through unwrap.
               std::string key = bytes_arg(a[1], "signing_key");
               return timesheet_to_py(
                   unwrap(sheet_of(self).sign(id, as_bytes(key)), PyExc_ValueError));
             });
  def_method(cls,
             "update_meta($self, audience_id, submitted_at=None)\n--\n\nA new Timesheet with "
             "the given audience and submission time.",
             [](pyb::handle self, const Args& a) -> pyb::object {
               std::string audience = to_str(a[0], "audience_id");
               auto submitted_at = to_opt_datetime(a[1], "submitted_at");
               // update_meta returns a Timesheet directly, so there is no failure to map here.
               return timesheet_to_py(sheet_of(self).update_meta(audience, submitted_at));
             });
  def_method(cls,
             "submittable_timesheet($self)\n--\n\nThe timesheet without its metadata, as "
             "stored and submitted.",
             [](pyb::handle self, const Args&) -> pyb::object {
               // A new SubmittableTimesheet object, independent of this Timesheet.
               return pyb::cast(PySubmittableTimesheet{sheet_of(self).submittable_timesheet()});
             });
}

// ---- SubmittableTimesheet ----

void register_submittable(ModuleBuilder& models) {
  auto cls = make_class<PySubmittableTimesheet>(
      "SubmittableTimesheet", "A timesheet without its metadata: what is stored and submitted.",
      false);
  // Reads through the wrapped SubmittableTimesheet, so these getters match those of Timesheet.
  def_content_getters(cls, [](pyb::handle self) -> const SubmittableTimesheet& {
    return self.cast<const PySubmittableTimesheet&>().value;
  });
  def_method(cls, "canonical_form($self)\n--\n\nThe canonical JSON text.",
             [](pyb::handle self, const Args&) -> pyb::object {
               const auto& sheet = self.cast<const PySubmittableTimesheet&>().value;
               // A failure of canonical_form becomes ValueError through unwrap.
               return pyb::str(unwrap(sheet.canonical_form(), PyExc_ValueError));
             });
  models.add("SubmittableTimesheet", cls);
}

// ---- Timesheet.from_dict ----

std::string text_field(pyb::handle value, const char* key) {
  // The key doubles as the argument name in the type error, so {"date": 5} reports argument 'date'
  // expected str.
  if (!PyUnicode_Check(value.ptr())) raise_arg_type(key, "str", value);
  return to_str(value, key);
}

pyb::handle required_field(const pyb::dict& dict, const char* key) {
  // The reference is borrowed from dict, which outlives its use; a key whose value is None counts
  // as present.
  PyObject* value = PyDict_GetItemString(dict.ptr(), key);
  if (value == nullptr) raise(PyExc_ValueError, format("Missing '{}' field", key));
  return value;
}

// Each element is read exactly as Session.from_dict_with_tz reads it, errors
// included, by calling that class method.
std::vector<Session> timeline_from_dicts(pyb::handle list, CivilDate day,
                                         const TimeZone* zone) {
  // The method is taken from the base Session type, so every element goes through that class
  // method's conversion.
  pyb::object read = pyb::type::of<PySession>().attr("from_dict_with_tz");
  // Date and zone name are converted to Python once, before the loop, and reused for every
  // element.
  pyb::object py_day = date_to_py(day);
  pyb::str zone_name(std::string(zone->name()));
  std::vector<Session> out;
  for (pyb::handle item : pyb::reinterpret_borrow<pyb::list>(list)) {
    // A non-dict element raises a type error named "timeline" before the class method is called.
    if (!PyDict_Check(item.ptr())) raise_arg_type("timeline", "a list of dict", item);
    pyb::object session = read(item, py_day, zone_name);
    // The Session is copied out; the Python object is released at the end of the iteration.
    out.push_back(*session_from_py(session));
  }
  return out;
}

// Required keys are read in the order date, compiled, timezone, meta, so a dict missing several
// reports the first of these.
Timesheet timesheet_from_py_dict(pyb::handle value) {
  pyb::dict dict = to_dict(value, "dict");
  auto optional_field = [&](const char* key) -> pyb::handle {
    return PyDict_GetItemString(dict.ptr(), key);
  };
  Actor actor;
  // A present actor must be a dict of str to str; "actor": None is rejected rather than treated as
  // empty.
  if (pyb::handle v = optional_field("actor")) actor = str_map_from_py(v, "actor");

  auto day = parse_civil_date(text_field(required_field(dict, "date"), "date"));
  if (!day) {
    // The parser's error code is kept and its outermost message is prefixed, then raised as
    // ValueError.
    raise_error(
        Error(day.error().code(), format("Invalid date format: {}", day.error().outermost())),
        PyExc_ValueError);
  }
  auto compiled = parse_rfc3339(text_field(required_field(dict, "compiled"), "compiled"));
  if (!compiled) {
    raise_error(Error(compiled.error().code(),
                      format("Invalid compiled datetime: {}", compiled.error().outermost())),
                PyExc_ValueError);
  }
  std::string zone_name = text_field(required_field(dict, "timezone"), "timezone");
  const TimeZone* zone = find_time_zone(zone_name);
  if (zone == nullptr) raise(PyExc_ValueError, format("Invalid timezone: {}", zone_name));

  std::vector<Session> timeline;
  pyb::handle list = optional_field("timeline");
  // Only a list is read; a timeline of any other type, None included, leaves the timeline empty.
  if (list && PyList_Check(list.ptr())) timeline = timeline_from_dicts(list, *day, zone);
  Signatures signatures;
  // Unlike timeline, a present signatures value must be a well-formed dict; None is rejected.
  if (pyb::handle v = optional_field("signatures")) signatures = signatures_from_py(v, "signatures");
  // The meta value goes through meta_from_py_dict, so all its keys and values must be str.
  TimesheetMeta meta = meta_from_py_dict(required_field(dict, "meta"), "meta");
  // The sessions were read against this sheet's own date and zone, so their "HH:MM" times fall on
  // that day in that zone.
  return Timesheet::create(std::move(actor), *day, *compiled, zone, std::move(timeline),
                           std::move(signatures), std::move(meta));
}

}  // namespace

// Copies the timesheet into a new Python Timesheet object.
pyb::object timesheet_to_py(const Timesheet& sheet) { return pyb::cast(PyTimesheet{sheet}); }

const Timesheet* timesheet_from_py(pyb::handle value) {
  // Subclasses are accepted; any other object gives nullptr, and the pointer is valid only while
  // value is alive.
  if (!pyb::isinstance<PyTimesheet>(value)) return nullptr;
  return &value.cast<const PyTimesheet&>().value;
}

void register_timesheets(ModuleBuilder& models) {
  // Registers three classes in the order TimesheetMeta, Timesheet, SubmittableTimesheet.
  register_meta(models);

  auto cls = make_class<PyTimesheet>("Timesheet", kTimesheetDoc, true);
  cls.def(pyb::init([](pyb::args args, pyb::kwargs kwargs) {
            return PyTimesheet{timesheet_from_args(match_init_args(kTimesheetDoc, args, kwargs))};
          }),
          "__init__(self, *, actor=None, date, compiled, timezone, timeline=None, "
          "signatures=None, meta)\n--\n\n");
  def_content_getters(cls, [](pyb::handle self) -> const Timesheet& { return sheet_of(self); });
  // A new TimesheetMeta copy on each access, so changes to it never reach the timesheet.
  cls.def_property_readonly("meta", [](pyb::handle self) { return meta_to_py(sheet_of(self).meta); });
  def_timesheet_methods(cls);
  def_classmethod(cls,
                  "from_dict($cls, dict)\n--\n\nBuild a Timesheet from a dict with \"date\", "
                  "\"compiled\", \"timezone\", \"meta\" and optional \"actor\", \"timeline\", "
                  "\"signatures\".",
                  [](pyb::handle, const Args& a) -> pyb::object {
                    return timesheet_to_py(timesheet_from_py_dict(a[0]));
                  });
  def_classmethod(cls,
                  "from_canonical($cls, text)\n--\n\nRead a timesheet document (the canonical "
                  "form, as stored or received) back, by the reader the ledger's own timesheets "
                  "are read with; its metadata starts empty. Raises ValueError for a text that "
                  "is not such a document.",
                  [](pyb::handle, const Args& a) -> pyb::object {
                    std::string text = to_str(a[0], "text");
                    // The text goes to Timesheet::from_document, and a failure becomes ValueError
                    // through unwrap.
                    auto sheet = Timesheet::from_document(text);
                    return timesheet_to_py(unwrap(std::move(sheet), PyExc_ValueError));
                  });
  models.add("Timesheet", cls);

  register_submittable(models);
}

}  // namespace quor::py
