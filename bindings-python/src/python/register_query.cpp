// Filter and query_sessions: totals of session time across logs, grouped by
// the values of filtered fields.
#include <chrono>

#include "python/datetime_convert.hpp"
#include "python/models/py_log.hpp"
#include "python/registry.hpp"
#include "quor/utils/session_query.hpp"
#include "quor/utils/strings.hpp"

namespace quor::py {
namespace {

constexpr const char* kParseDoc =
    "parse(filter_str)\n--\n\n"
    "Parse a filter from a string\n"
    "\n"
    "Format: key=value, key~value, or key!=value\n"
    "\n"
    "Supported keys: title, role, impact, mode, subject, note\n"
    "Operators:\n"
    "  = : equals\n"
    "  ~ : contains (case-insensitive)\n"
    "  != : not equals\n"
    "\n"
    "Examples: role=engineer, title~meeting, note!=standup";

constexpr const char* kQueryDoc =
    "query_sessions(logs, filters, from_date, to_date)\n--\n\n"
    "Query sessions across multiple logs\n"
    "\n"
    "Args:\n"
    "    logs: sequence of Log objects\n"
    "    filters: sequence of Filter objects; a session must match all of them\n"
    "    from_date: first date included (datetime.date), or None\n"
    "    to_date: last date included (datetime.date), or None\n"
    "\n"
    "Returns:\n"
    "    Dictionary where keys are tuples of filter field values and values are durations in "
    "seconds";

// Builds the text for both __str__ and __repr__ from the same names the field() and operator()
// methods return, with the value quoted as stored.
std::string text_form(const Filter& f) {
  return format("Filter(field='{}', operator='{}', value='{}')", filter_field_name(f.field()),
                filter_operator_text(f.op()), f.value());
}

// Converts a sequence argument item by item with convert, keeping the order; a str is refused even
// though Python counts it as a sequence, as is any object that is no sequence.
template <class T, class Convert>
std::vector<T> sequence_arg(pyb::handle value, const char* name, const char* expected,
                            Convert convert) {
  if (PyUnicode_Check(value.ptr()) || !PySequence_Check(value.ptr())) {
    raise_arg_type(name, expected, value);
  }
  // Lists and tuples are read in place; conversions run no Python code.
  auto fast = pyb::reinterpret_steal<pyb::object>(PySequence_Fast(value.ptr(), name));
  // PySequence_Fast returns a new reference, which reinterpret_steal takes over, or null with a
  // Python error set, which is rethrown.
  if (!fast) throw pyb::error_already_set();
  Py_ssize_t size = PySequence_Fast_GET_SIZE(fast.ptr());
  std::vector<T> out;
  out.reserve(static_cast<size_t>(size));
  // The items are borrowed from fast, which holds them for the whole loop; the first item convert
  // rejects ends the call with its error.
  for (Py_ssize_t i = 0; i < size; ++i) out.push_back(convert(PySequence_Fast_GET_ITEM(fast.ptr(), i)));
  return out;
}

// None means the range is open on that side; a datetime.date is required otherwise.
std::optional<CivilDate> optional_date_arg(pyb::handle value, const char* name) {
  if (value.is_none()) return std::nullopt;
  if (!is_py_date(value)) raise_arg_type(name, "datetime.date or None", value);
  return date_from_py(value);
}

// Converts logs, filters and the two dates in that order, so the first bad argument is the one
// reported, then turns each group total of query_sessions into a dict entry.
pyb::object query(const Args& a) {
  auto logs = sequence_arg<const Log*>(a[0], "logs", "a sequence of Log",
                                       [](pyb::handle item) { return &log_arg(item, "logs"); });
  auto filters = sequence_arg<Filter>(a[1], "filters", "a sequence of Filter", [](pyb::handle item) {
    if (!pyb::isinstance<Filter>(item)) raise_arg_type("filters", "a sequence of Filter", item);
    return item.cast<Filter>();
  });
  auto from = optional_date_arg(a[2], "from_date");
  auto to = optional_date_arg(a[3], "to_date");
  pyb::dict out;
  for (const auto& [key, total] :
       query_sessions(std::span<const Log* const>(logs), filters, from, to)) {
    // Each key becomes a tuple of str with as many items as the group key has.
    pyb::tuple py_key(key.size());
    for (size_t i = 0; i < key.size(); ++i) py_key[i] = pyb::str(key[i]);
    // duration_cast to seconds drops any fraction of a second, so a total of 1500 ms would be
    // stored as 1.
    out[py_key] = pyb::int_(std::chrono::duration_cast<std::chrono::seconds>(total).count());
  }
  return out;
}

}  // namespace

// Defines the Python class Filter around the core Filter: parse builds one from text and raises
// ValueError when Filter::from_str refuses it, and field, operator and value read it back as text.
void register_query(ModuleBuilder& top) {
  auto cls = make_class<Filter>("Filter", "A condition on one text field of a session.", false);
  def_staticmethod(cls, kParseDoc, [](pyb::handle, const Args& a) -> pyb::object {
    return pyb::cast(unwrap(Filter::from_str(to_str(a[0], "filter_str")), PyExc_ValueError));
  });
  def_method(cls, "field($self)\n--\n\nGet the field name", [](pyb::handle self, const Args&) {
    return pyb::object(pyb::str(std::string(filter_field_name(self.cast<const Filter&>().field()))));
  });
  def_method(cls, "operator($self)\n--\n\nGet the operator", [](pyb::handle self, const Args&) {
    return pyb::object(pyb::str(std::string(filter_operator_text(self.cast<const Filter&>().op()))));
  });
  def_method(cls, "value($self)\n--\n\nGet the filter value", [](pyb::handle self, const Args&) {
    return pyb::object(pyb::str(self.cast<const Filter&>().value()));
  });
  cls.def("__str__", [](const Filter& f) { return text_form(f); });
  cls.def("__repr__", [](const Filter& f) { return text_form(f); });
  top.add("Filter", cls);
  top.add("query_sessions",
          make_function(top.module(), kQueryDoc, [](pyb::handle, const Args& a) { return query(a); }));
}

}  // namespace quor::py
