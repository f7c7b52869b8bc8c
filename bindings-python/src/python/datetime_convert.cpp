#include "python/datetime_convert.hpp"

// The CPython datetime C API keeps its table in a per-file static, so every
// use of it stays in this file.
#include <datetime.h>

#include <cstdio>

#include "quor/utils/strings.hpp"
#include "quor/utils/time_text.hpp"
#include "quor/utils/time_zone.hpp"
#include "quor/utils/zoned_instant.hpp"

namespace quor::py {
namespace {

// The C API is taken from the C module itself: `import datetime` first runs
// the whole pure-Python datetime.py, whose classes _datetime's then replace,
// a cost (more than a short command's own work) that nothing here needs.
void ensure_datetime_api() {
  if (PyDateTimeAPI != nullptr) return;
  if (PyObject* module = PyImport_ImportModule("_datetime")) {
    PyObject* capsule = PyObject_GetAttrString(module, "datetime_CAPI");
    Py_DECREF(module);
    if (capsule != nullptr) {
      PyDateTimeAPI = static_cast<PyDateTime_CAPI*>(PyCapsule_GetPointer(capsule, PyDateTime_CAPSULE_NAME));
      Py_DECREF(capsule);
    }
  }
  if (PyDateTimeAPI == nullptr) {
    PyErr_Clear();
    PyDateTime_IMPORT;
    if (PyDateTimeAPI == nullptr) throw pyb::error_already_set();
  }
}

pyb::object checked(PyObject* made) {
  if (made == nullptr) throw pyb::error_already_set();
  return pyb::reinterpret_steal<pyb::object>(made);
}

// The UTF-8 text of a str; one that cannot be encoded (a lone surrogate)
// raises UnicodeEncodeError, as other text arguments do.
std::string utf8_of(pyb::handle text) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
  if (data == nullptr) throw pyb::error_already_set();
  return std::string(data, static_cast<size_t>(size));
}

// The zone name of a tzinfo: `key` (zoneinfo), else `zone` (pytz), else str().
std::string zone_name_of(pyb::handle tzinfo) {
  for (const char* attr : {"key", "zone"}) {
    if (!pyb::hasattr(tzinfo, attr)) continue;
    pyb::object name = tzinfo.attr(attr);
    if (!PyUnicode_Check(name.ptr())) {
      raise(PyExc_TypeError, format("tzinfo.{} must be str, not {}", attr,
                                    Py_TYPE(name.ptr())->tp_name));
    }
    return utf8_of(name);
  }
  return utf8_of(pyb::str(tzinfo));
}

// A wall-clock time read as Python does: a repeated time is its first
// occurrence with fold 0 and its second with fold 1; a skipped time names none.
std::optional<ZonedInstant> instant_by_fold(const TimeZone* zone, LocalDateTime local,
                                            int fold) {
  LocalLookup found = lookup_local(zone, local);
  if (found.kind == LocalResolution::nonexistent) return std::nullopt;
  return fold == 0 ? found.earliest : found.latest;
}

// 1 for the second occurrence of a repeated wall-clock time, else 0.
int fold_of(const ZonedInstant& instant) {
  auto local = date::floor<std::chrono::seconds>(instant.local_time());
  date::local_info info = instant.zone()->get_info(local);
  return info.result == date::local_info::ambiguous && instant.instant() >= info.second.begin;
}

}  // namespace

bool is_py_date(pyb::handle value) {
  ensure_datetime_api();
  return PyDate_Check(value.ptr());
}

bool is_py_datetime(pyb::handle value) {
  ensure_datetime_api();
  return PyDateTime_Check(value.ptr());
}

CivilDate date_from_py(pyb::handle obj) {
  pyb::object text = obj.attr("isoformat")();
  if (!PyUnicode_Check(text.ptr())) {
    raise(PyExc_TypeError,
          format("isoformat() returned {}, expected str", Py_TYPE(text.ptr())->tp_name));
  }
  return unwrap(parse_civil_date(text.cast<std::string>()), PyExc_ValueError);
}

pyb::object date_to_py(CivilDate date) {
  ensure_datetime_api();
  return checked(PyDate_FromDate(date.year(), static_cast<int>(date.month()),
                                 static_cast<int>(date.day())));
}

namespace {

// Zones of tzinfo objects already seen whose type is exactly ZoneInfo or
// datetime.timezone: immutable objects, held here so that their addresses
// are never reused by other objects. A handful of zones are in use at once.
class KnownZones {
 public:
  const TimeZone* find(pyb::handle tzinfo) const {
    for (const auto& [object, zone] : known_) {
      if (object.ptr() == tzinfo.ptr()) return zone;
    }
    return nullptr;
  }
  void remember(pyb::handle tzinfo, const TimeZone* zone) {
    if (known_.size() >= kCapacity || !immutable(tzinfo)) return;
    known_.emplace_back(pyb::reinterpret_borrow<pyb::object>(tzinfo), zone);
  }

 private:
  static constexpr size_t kCapacity = 16;
  static bool immutable(pyb::handle tzinfo) {
    if (Py_TYPE(tzinfo.ptr()) == Py_TYPE(PyDateTimeAPI->TimeZone_UTC)) return true;
    // Before zoneinfo is imported no tzinfo can be a ZoneInfo: it is not
    // imported for the question (it costs more than a short command).
    static PyObject* zone_info_type = nullptr;
    if (zone_info_type == nullptr) {
      pyb::object module = pyb::reinterpret_steal<pyb::object>(PyImport_GetModule(pyb::str("zoneinfo").ptr()));
      if (!module) {
        if (PyErr_Occurred()) throw pyb::error_already_set();
        return false;
      }
      zone_info_type = pyb::object(module.attr("ZoneInfo")).release().ptr();
    }
    return reinterpret_cast<PyObject*>(Py_TYPE(tzinfo.ptr())) == zone_info_type;
  }
  std::vector<std::pair<pyb::object, const TimeZone*>> known_;
};

KnownZones& known_zones() {
  static KnownZones* known = new KnownZones();  // never destroyed: holds Python objects
  return *known;
}

// The zone of a datetime's tzinfo; the GIL guards the known zones.
const TimeZone* zone_of_tzinfo(pyb::handle tzinfo) {
  KnownZones* known = &known_zones();
  if (const TimeZone* zone = known->find(tzinfo)) return zone;
  std::string name = zone_name_of(tzinfo);
  const TimeZone* zone = find_time_zone(name);
  if (zone == nullptr) raise(PyExc_ValueError, format("Unrecognized timezone '{}'", name));
  known->remember(tzinfo, zone);
  return zone;
}

// "+05:00", "-00:01:15": an offset in microseconds as Python prints it,
// seconds and microseconds only when there are some.
std::string offset_text(long long micros) {
  const char sign = micros < 0 ? '-' : '+';
  const long long m = micros < 0 ? -micros : micros;
  const long long seconds = m / 1000000;
  char text[32];
  int n = std::snprintf(text, sizeof text, "%c%02lld:%02lld", sign, seconds / 3600,
                        seconds / 60 % 60);
  if (m % 60000000 != 0) n += std::snprintf(text + n, sizeof text - n, ":%02lld", seconds % 60);
  if (m % 1000000 != 0) std::snprintf(text + n, sizeof text - n, ".%06lld", m % 1000000);
  return text;
}

// The datetime's own UTC offset (its tzinfo's utcoffset, which honours fold),
// in whole microseconds; nothing when the tzinfo gives none.
std::optional<long long> own_offset_micros(pyb::handle obj, pyb::handle tzinfo) {
  static PyObject* name = PyUnicode_InternFromString("utcoffset");
  if (name == nullptr) throw pyb::error_already_set();
  // A plain datetime with a known tzinfo (ZoneInfo or timezone, whose offsets
  // are always valid) would only pass the question on to the tzinfo, through
  // a bound method and an argument format per call: asked directly.
  bool direct = PyDateTime_CheckExact(obj.ptr()) && known_zones().find(tzinfo) != nullptr;
  pyb::object offset = checked(direct ? PyObject_CallMethodOneArg(tzinfo.ptr(), name, obj.ptr())
                                      : PyObject_CallMethodNoArgs(obj.ptr(), name));
  if (offset.is_none()) return std::nullopt;
  if (!PyDelta_Check(offset.ptr())) {
    raise(PyExc_TypeError, format("utcoffset() returned {}, expected timedelta",
                                  Py_TYPE(offset.ptr())->tp_name));
  }
  PyObject* d = offset.ptr();
  return (PyDateTime_DELTA_GET_DAYS(d) * 86400LL + PyDateTime_DELTA_GET_SECONDS(d)) * 1000000LL +
         PyDateTime_DELTA_GET_MICROSECONDS(d);
}

// The zone is taken by the tzinfo's name, so a tzinfo whose name belongs to
// a zone of another offset ("EST" over +05:00) would silently move the
// instant: such a datetime is refused, naming both offsets.
void check_offset_agrees(pyb::handle obj, pyb::handle tzinfo, LocalDateTime local,
                         const ZonedInstant& found) {
  std::optional<long long> own = own_offset_micros(obj, tzinfo);
  if (!own) raise(PyExc_ValueError, "Expected timezone-aware datetime");
  // The zone's offset at `found` is what turned `local` into it: no second lookup.
  const long long zone_offset =
      std::chrono::duration_cast<std::chrono::seconds>(local.time_since_epoch() -
                                                       found.instant().time_since_epoch())
          .count() *
      1000000LL;
  if (*own == zone_offset) return;
  raise(PyExc_ValueError,
        format("Timezone '{}' gives {} at {}, but the datetime's offset is {}",
               zone_name_of(tzinfo), offset_text(zone_offset),
               format_local(found, "%Y-%m-%d %H:%M"), offset_text(*own)));
}

}  // namespace

ZonedInstant datetime_from_py(pyb::handle obj) {
  ensure_datetime_api();
  // A subclass may define its own tzinfo attribute; a plain datetime's is its field.
  pyb::object tzinfo = PyDateTime_CheckExact(obj.ptr())
                           ? pyb::reinterpret_borrow<pyb::object>(PyDateTime_DATE_GET_TZINFO(obj.ptr()))
                           : obj.attr("tzinfo");
  if (tzinfo.is_none()) raise(PyExc_ValueError, "Expected timezone-aware datetime");
  const TimeZone* zone = zone_of_tzinfo(tzinfo);
  PyObject* dt = obj.ptr();
  CivilDate day(PyDateTime_GET_YEAR(dt), static_cast<unsigned>(PyDateTime_GET_MONTH(dt)),
                static_cast<unsigned>(PyDateTime_GET_DAY(dt)));
  unwrap(check_supported_date(day), PyExc_ValueError);
  auto local = make_local_time(day, PyDateTime_DATE_GET_HOUR(dt), PyDateTime_DATE_GET_MINUTE(dt),
                               PyDateTime_DATE_GET_SECOND(dt));
  std::optional<ZonedInstant> found =
      local ? instant_by_fold(zone, *local, PyDateTime_DATE_GET_FOLD(dt)) : std::nullopt;
  if (!found) {
    // The message stays short; the wall-clock time and zone ride as a note.
    Error error(ErrorCode::invalid_input,
                local ? format("{} does not exist in {} (a clock change skips it)",
                               format_local_datetime(*local), zone->name())
                      : format("No such time on {} in {}", day.to_string(), zone->name()));
    raise_error(std::move(error).context("Ambiguous or invalid datetime"), PyExc_ValueError);
  }
  check_offset_agrees(obj, tzinfo, *local, *found);
  const int micro = PyDateTime_DATE_GET_MICROSECOND(dt);
  if (micro < 0 || micro > 999999) raise(PyExc_ValueError, "Invalid microseconds");
  return *found + std::chrono::microseconds{micro};
}

pyb::object datetime_to_py(const ZonedInstant& instant) {
  ensure_datetime_api();
  pyb::object tz = zone_info(std::string(instant.zone_name()));
  if (!PyTZInfo_Check(tz.ptr())) {
    raise(PyExc_TypeError, format("ZoneInfo() returned {}, expected a tzinfo",
                                  Py_TYPE(tz.ptr())->tp_name));
  }
  LocalDateTime local = instant.local_time();
  auto day = date::floor<date::days>(local);
  date::year_month_day ymd(day);
  date::hh_mm_ss<Nanos> clock(local - day);
  return checked(PyDateTimeAPI->DateTime_FromDateAndTimeAndFold(
      static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
      static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(clock.hours().count()),
      static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()),
      static_cast<int>(date::floor<std::chrono::microseconds>(clock.subseconds()).count()),
      tz.ptr(), fold_of(instant), PyDateTimeAPI->DateTimeType));
}

CivilDate to_date(pyb::handle value, const char* name) {
  if (!is_py_date(value)) raise_arg_type(name, "datetime.date", value);
  return date_from_py(value);
}

ZonedInstant to_datetime(pyb::handle value, const char* name) {
  if (!is_py_datetime(value)) raise_arg_type(name, "datetime.datetime", value);
  return datetime_from_py(value);
}

std::optional<ZonedInstant> to_opt_datetime(pyb::handle value, const char* name) {
  if (value.is_none()) return std::nullopt;
  return to_datetime(value, name);
}

const TimeZone* zone_from_py(pyb::handle tz) {
  return unwrap(time_zone_by_name(utf8_of(pyb::str(tz))), PyExc_ValueError);
}

pyb::object timedelta_to_py(Nanos duration) {
  ensure_datetime_api();
  constexpr long long kMicrosPerDay = 86400LL * 1000000LL;
  long long micros = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
  long long days = micros / kMicrosPerDay;
  long long rest = micros % kMicrosPerDay;
  return checked(PyDelta_FromDSU(static_cast<int>(days), static_cast<int>(rest / 1000000),
                                 static_cast<int>(rest % 1000000)));
}

pyb::object timedelta_between(const ZonedInstant& from, const ZonedInstant& to) {
  ensure_datetime_api();
  using std::chrono::seconds;
  auto from_s = date::floor<seconds>(from.instant());
  auto to_s = date::floor<seconds>(to.instant());
  const long long whole = (to_s - from_s).count();
  const long long rest_ns = ((to.instant() - to_s) - (from.instant() - from_s)).count();
  // Truncate the exact nanosecond difference towards zero, in 128 bits.
  const long long micros =
      static_cast<long long>((static_cast<__int128>(whole) * 1000000000 + rest_ns) / 1000);
  constexpr long long kMicrosPerDay = 86400LL * 1000000LL;
  return checked(PyDelta_FromDSU(static_cast<int>(micros / kMicrosPerDay),
                                 static_cast<int>(micros % kMicrosPerDay / 1000000),
                                 static_cast<int>(micros % 1000000)));
}

}  // namespace quor::py
