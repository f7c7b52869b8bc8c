/*
 * Converts plans and session hints between core values and Python dicts, mappings and sequences.
 * Small helpers do the low-level work: they read str objects as UTF-8, look keys up in any mapping
 * (only KeyError counts as absence) and raise TypeError or ValueError with readable messages.
 * plan_to_dict and plan_from_dict form a pair: the writer leaves out empty lists, an empty tracker
 * map and a missing valid_until, and the reader treats all of those keys as optional. hint_to_py
 * and hint_from_py handle hints in both directions. hint_from_py is stricter than plan_from_dict:
 * a value of the wrong shape raises instead of being dropped.
 */
#include "python/models/plan_convert.hpp"

#include <algorithm>

#include "python/frame.hpp"
#include "quor/utils/strings.hpp"
#include "quor/utils/time_text.hpp"

namespace quor::py {
namespace {

// Copies the bytes with their explicit length, so embedded NUL characters are kept. A str that
// cannot be encoded leaves a Python error set, which is rethrown here.
std::string utf8(pyb::handle str) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(str.ptr(), &size);
  if (data == nullptr) throw pyb::error_already_set();
  return std::string(data, static_cast<size_t>(size));
}

// The value of `key`, or nothing when the mapping lacks it.
std::optional<pyb::object> lookup(pyb::handle mapping, const char* key) {
  // Works on any mapping, not only dict. The returned new reference is stolen, so it is released
  // exactly once.
  PyObject* value = PyMapping_GetItemString(mapping.ptr(), key);
  if (value != nullptr) return pyb::reinterpret_steal<pyb::object>(value);
  // Only KeyError means the key is absent. Any other error, such as one raised by a custom
  // mapping's __getitem__, propagates unchanged.
  if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw pyb::error_already_set();
  PyErr_Clear();
  return std::nullopt;
}

// The value of a required key: Python's KeyError when missing.
pyb::object required_item(pyb::dict data, const char* key) {
  // A missing key raises Python's own KeyError to the caller. Unlike lookup, absence is never
  // turned into nothing here.
  PyObject* value = PyObject_GetItem(data.ptr(), pyb::str(key).ptr());
  if (value == nullptr) throw pyb::error_already_set();
  return pyb::reinterpret_steal<pyb::object>(value);
}

// Names both the key and the actual type, e.g. "'source' must be str, not int".
std::string required_str(pyb::handle value, const char* key) {
  if (!PyUnicode_Check(value.ptr())) {
    throw pyb::type_error(
        format("'{}' must be str, not {}", key, Py_TYPE(value.ptr())->tp_name));
  }
  return utf8(value);
}

// A non-str raises TypeError. A str that fails to parse as a date raises ValueError through
// unwrap.
CivilDate date_item(pyb::handle value, const char* key) {
  return unwrap(parse_civil_date(required_str(value, key)), PyExc_ValueError);
}

// Empty lists are left out of the dict, and plan_from_dict reads a missing list back as empty.
void set_list(pyb::dict& out, const char* key, const std::vector<std::string>& values) {
  if (!values.empty()) out[key] = str_list_to_py(values);
}

// Wrong types inside hints raise ValueError rather than TypeError, with messages like "invalid
// type: int, expected a string".
[[noreturn]] void hint_type_error(pyb::handle value, const char* expected) {
  raise(PyExc_ValueError,
        format("invalid type: {}, expected {}", Py_TYPE(value.ptr())->tp_name, expected));
}

// A missing key and an explicit None both give nothing; any other non-str raises.
std::optional<std::string> optional_hint_str(pyb::handle mapping, const char* key) {
  auto value = lookup(mapping, key);
  if (!value || value->is_none()) return std::nullopt;
  if (!PyUnicode_Check(value->ptr())) hint_type_error(*value, "a string");
  return utf8(*value);
}

}  // namespace

// A str is itself a sequence of str, so it is excluded first; otherwise "ab" would give ["a",
// "b"]. A single non-str item makes the whole result nothing, even after earlier items were read.
std::optional<std::vector<std::string>> try_str_sequence(pyb::handle value) {
  if (PyUnicode_Check(value.ptr()) || !PySequence_Check(value.ptr())) return std::nullopt;
  std::vector<std::string> out;
  for (pyb::handle item : pyb::reinterpret_borrow<pyb::sequence>(value)) {
    if (!PyUnicode_Check(item.ptr())) return std::nullopt;
    out.push_back(utf8(item));
  }
  return out;
}

// Only a dict or a dict subclass passes. A single non-str key or value rejects the whole dict.
std::optional<std::unordered_map<std::string, std::string>> try_str_dict(pyb::handle value) {
  if (!PyDict_Check(value.ptr())) return std::nullopt;
  std::unordered_map<std::string, std::string> out;
  for (auto [key, item] : pyb::reinterpret_borrow<pyb::dict>(value)) {
    if (!PyUnicode_Check(key.ptr()) || !PyUnicode_Check(item.ptr())) return std::nullopt;
    out[utf8(key)] = utf8(item);
  }
  return out;
}

// unordered_map has no stable order, so the pairs are copied and sorted by id, then by name. For
// example, ids "b" and "a" come out with "a" first.
pyb::dict trackers_to_py(const std::unordered_map<std::string, std::string>& trackers) {
  std::vector<std::pair<std::string, std::string>> sorted(trackers.begin(), trackers.end());
  std::sort(sorted.begin(), sorted.end());
  pyb::dict out;
  for (const auto& [id, name] : sorted) out[pyb::str(id)] = pyb::str(name);
  return out;
}

pyb::dict plan_to_dict(const Plan& plan) {
  pyb::dict out;
  out["source"] = pyb::str(plan.source);
  out["valid_from"] = pyb::str(plan.valid_from.to_string());
  if (plan.valid_until) out["valid_until"] = pyb::str(plan.valid_until->to_string());
  set_list(out, "roles", plan.roles);
  set_list(out, "modes", plan.modes);
  set_list(out, "impacts", plan.impacts);
  set_list(out, "subjects", plan.subjects);
  if (!plan.trackers.empty()) out["trackers"] = trackers_to_py(plan.trackers);
  // A plan without hints gets no "hints" key at all.
  if (plan.hints.empty()) return out;
  pyb::list hints;
  for (const auto& hint : plan.hints) {
    pyb::dict h;
    h["title"] = pyb::str(hint.title);
    // Unlike hint_to_py, these hint dicts are built with set_optional and set_list, so an empty
    // tracker list is omitted.
    set_optional(h, "role", hint.role);
    set_optional(h, "impact", hint.impact);
    set_optional(h, "mode", hint.mode);
    set_optional(h, "subject", hint.subject);
    set_list(h, "trackers", hint.trackers);
    hints.append(h);
  }
  out["hints"] = hints;
  return out;
}

Plan plan_from_dict(pyb::dict data) {
  Plan plan;
  // The two required keys are read first, so a missing one raises KeyError before anything else. A
  // "valid_until" that is present but None reaches date_item and raises TypeError, because None is
  // not a str.
  plan.source = required_str(required_item(data, "source"), "source");
  plan.valid_from = date_item(required_item(data, "valid_from"), "valid_from");
  if (auto until = lookup(data, "valid_until")) plan.valid_until = date_item(*until, "valid_until");
  // A list of the wrong shape is dropped rather than refused; "modes" and
  // "impacts" fall back to their alternative names.
  auto list = [&](const char* key) -> std::optional<std::vector<std::string>> {
    auto value = lookup(data, key);
    return value ? try_str_sequence(*value) : std::nullopt;
  };
  plan.roles = list("roles").value_or(std::vector<std::string>());
  // "actions" is read only when "modes" is absent or of the wrong shape; the two are never merged.
  // For example, {"modes": ["x"], "actions": ["y"]} gives ["x"], while {"modes": 5, "actions":
  // ["y"]} gives ["y"].
  plan.modes = list("modes").or_else([&] { return list("actions"); }).value_or(std::vector<std::string>());
  plan.impacts =
      list("impacts").or_else([&] { return list("objectives"); }).value_or(std::vector<std::string>());
  plan.subjects = list("subjects").value_or(std::vector<std::string>());
  // A "trackers" value that is not a dict of str to str becomes an empty map.
  if (auto trackers = lookup(data, "trackers")) plan.trackers = try_str_dict(*trackers).value_or(decltype(plan.trackers)());
  return plan;
}

pyb::dict hint_to_py(const SessionHint& hint) {
  pyb::dict out;
  out["title"] = pyb::str(hint.title);
  out["role"] = optional_to_py(hint.role);
  out["subject"] = optional_to_py(hint.subject);
  out["impact"] = optional_to_py(hint.impact);
  out["mode"] = optional_to_py(hint.mode);
  out["trackers"] = str_list_to_py(hint.trackers);
  return out;
}

// Anything that is not an instance of g_mapping_type is refused with ValueError. A missing or
// non-str title also raises ValueError. A "trackers" key set to None is refused, because None is
// not a sequence; only an absent key gives an empty list.
SessionHint hint_from_py(pyb::handle value) {
  if (!pyb::isinstance(value, g_mapping_type.get())) hint_type_error(value, "struct SessionHint");
  SessionHint hint;
  auto title = lookup(value, "title");
  if (!title) raise(PyExc_ValueError, "missing field `title`");
  if (!PyUnicode_Check(title->ptr())) hint_type_error(*title, "a string");
  hint.title = utf8(*title);
  hint.role = optional_hint_str(value, "role");
  hint.impact = optional_hint_str(value, "impact");
  hint.mode = optional_hint_str(value, "mode");
  hint.subject = optional_hint_str(value, "subject");
  if (auto trackers = lookup(value, "trackers")) {
    auto list = try_str_sequence(*trackers);
    if (!list) hint_type_error(*trackers, "a sequence of strings");
    hint.trackers = std::move(*list);
  }
  return hint;
}

}  // namespace quor::py
