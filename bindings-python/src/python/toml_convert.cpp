/*
 * Converts between Python values and toml++ nodes, recursing through lists and dicts with a depth
 * counter that starts at 1 for the outermost table and refuses nesting past kMaxNestingDepth.
 * Dates, times and date-times have no direct Python form here, so they travel as a dict with the
 * single key kDateTimeKey holding their TOML text. On the way in, that text is parsed again by
 * toml++ so that only a real date, time or date-time is accepted. Errors going in are thrown as
 * pybind11 value_error, and errors coming out are raised as ValueError.
 */
#include "python/toml_convert.hpp"

#include <sstream>

#include "python/frame.hpp"
#include "quor/utils/nesting.hpp"
#include "quor/utils/strings.hpp"

namespace quor::py {
namespace {

// Only a dict whose one and only key is this marker is read as a date-time; a dict holding the
// marker and other keys becomes an ordinary table with a key of that name.
constexpr const char* kDateTimeKey = "$__toml_private_datetime";

// Gets a date or time's TOML text through toml++'s operator<<, the form datetime_node parses back.
template <class T>
std::string streamed(const T& v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

std::unique_ptr<toml::node> py_to_toml(pyb::handle value, size_t depth);

// Each container nests one level deeper; past the shared limit the value is
// refused before the stack runs out (a self-containing list included).
void enter_container(size_t depth) {
  // Containers are allowed while depth is at most the limit; a list that contains itself keeps
  // adding one per level until it passes the limit and is refused here instead of recursing
  // without end.
  if (depth > kMaxNestingDepth) throw pyb::value_error(kNestingTooDeep);
}

toml::table py_dict_to_table(pyb::handle value, size_t depth) {
  enter_container(depth);
  toml::table table;
  // Keys must be Python str; an int key such as {1: "a"} raises naming the type int.
  for (auto [key, item] : pyb::reinterpret_borrow<pyb::dict>(value)) {
    if (!PyUnicode_Check(key.ptr())) {
      throw pyb::value_error(format("invalid type: map key {}, expected a string",
                                    Py_TYPE(key.ptr())->tp_name));
    }
    auto node = py_to_toml(item, depth + 1);
    table.insert(key.cast<std::string>(), std::move(*node));
  }
  return table;
}

std::unique_ptr<toml::node> datetime_node(const std::string& text) {
  // Parsing "v = " plus the text lets toml++ decide the type, e.g. "2025-08-03" yields a date;
  // text that smuggles in a second key, such as "2025-08-03\nw = 1", makes the table size 2 and is
  // refused.
  auto parsed = toml::parse("v = " + text);
  // Only a lone date, time or date-time: "5" or "[1]" would pass as another type.
  const toml::node* v = parsed.size() == 1 ? parsed.get("v") : nullptr;
  if (v != nullptr && (v->is_date() || v->is_time() || v->is_date_time())) {
    // visit copies the concrete node (date, time or date_time) to a new heap node owned by the
    // returned pointer, because the parsed table dies when this function returns.
    return std::unique_ptr<toml::node>(v->visit([](const auto& n) -> toml::node* {
      return new std::remove_cvref_t<decltype(n)>(n);
    }));
  }
  throw pyb::value_error("invalid TOML date-time: " + text);
}

// TOML integers are signed 64-bit; a larger Python int is refused by value.
std::unique_ptr<toml::node> int_node(pyb::handle value) {
  int overflow = 0;
  // A value outside long long sets overflow instead of an error, e.g. 2**63 gives overflow 1 and
  // the ValueError below; -1 with an error set passes the Python error through.
  long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  if (v == -1 && PyErr_Occurred()) throw pyb::error_already_set();
  if (overflow != 0) {
    throw pyb::value_error(format("integer {} is out of range: TOML integers are signed 64-bit",
                                  std::string(pyb::str(value))));
  }
  return std::make_unique<toml::value<int64_t>>(static_cast<int64_t>(v));
}

std::unique_ptr<toml::node> py_to_toml(pyb::handle value, size_t depth) {
  PyObject* o = value.ptr();
  // bool is tested before int because Python's bool is an int subclass; otherwise True would be
  // stored as the integer 1.
  if (PyBool_Check(o)) return std::make_unique<toml::value<bool>>(o == Py_True);
  if (PyLong_Check(o)) return int_node(value);
  if (PyFloat_Check(o)) return std::make_unique<toml::value<double>>(value.cast<double>());
  if (PyUnicode_Check(o)) return std::make_unique<toml::value<std::string>>(value.cast<std::string>());
  // Tuples become arrays too, so converting back yields a list.
  if (PyList_Check(o) || PyTuple_Check(o)) {
    enter_container(depth);
    auto array = std::make_unique<toml::array>();
    for (pyb::handle item : pyb::reinterpret_borrow<pyb::sequence>(value)) {
      auto node = py_to_toml(item, depth + 1);
      array->push_back(std::move(*node));
    }
    return array;
  }
  if (PyDict_Check(o)) {
    pyb::dict d = pyb::reinterpret_borrow<pyb::dict>(value);
    if (d.size() == 1 && d.contains(kDateTimeKey)) {
      try {
        // The value goes through str() first, so a non-str value such as 5 becomes "5", parses as
        // an integer and is refused by datetime_node; a toml++ parse_error becomes a ValueError
        // that does not quote the text.
        return datetime_node(pyb::str(d[kDateTimeKey]));
      } catch (const toml::parse_error&) {
        throw pyb::value_error("invalid TOML date-time");
      }
    }
    return std::make_unique<toml::table>(py_dict_to_table(value, depth));
  }
  // None and every other type fall through to here; TOML has no null value.
  throw pyb::value_error(format("unsupported value of type {}", Py_TYPE(o)->tp_name));
}

// Raised as a Python error, which callers running Python code (plugin
// instantiation) catch and report like any other.
pyb::object node_to_py(const toml::node& node, size_t depth) {
  // Only arrays and tables are checked, since scalars add no further recursion.
  if ((node.is_array() || node.is_table()) && depth > kMaxNestingDepth) {
    raise(PyExc_ValueError, kNestingTooDeep);
  }
  switch (node.type()) {
    case toml::node_type::string: return pyb::str(**node.as_string());
    case toml::node_type::integer: return pyb::int_(**node.as_integer());
    case toml::node_type::floating_point: return pyb::float_(**node.as_floating_point());
    case toml::node_type::boolean: return pyb::bool_(**node.as_boolean());
    case toml::node_type::date:
    case toml::node_type::time:
    case toml::node_type::date_time: {
      pyb::dict d;
      std::string text = node.is_date()   ? streamed(**node.as_date())
                         : node.is_time() ? streamed(**node.as_time())
                                          : streamed(**node.as_date_time());
      d[kDateTimeKey] = text;
      return d;
    }
    case toml::node_type::array: {
      pyb::list list;
      for (const auto& item : *node.as_array()) list.append(node_to_py(item, depth + 1));
      return list;
    }
    case toml::node_type::table: {
      pyb::dict d;
      // Each table key becomes a Python str, and each value converts one level deeper.
      for (const auto& [k, v] : *node.as_table()) d[pyb::str(std::string(k.str()))] = node_to_py(v, depth + 1);
      return d;
    }
    // Node types not listed above come back as None.
    default: return pyb::none();
  }
}

}  // namespace

// Both entry points count the outermost table or node as depth 1.
toml::table dict_to_toml(pyb::handle dict) { return py_dict_to_table(dict, 1); }

pyb::object toml_to_py(const toml::node& node) { return node_to_py(node, 1); }

}  // namespace quor::py
