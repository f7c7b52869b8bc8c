/*
 * Adds the module's plain functions: a greeting and the version text through top.add, then
 * merge_logs and read_toml set straight on the module as attributes. Each callable is a lambda
 * over the positional Args, wrapped by make_function with its doc string. merge_logs_py and
 * read_toml_py convert the Python arguments to text and call the core. They pass its result to
 * unwrap with PyExc_ValueError as the exception for a failed result, then convert what comes back
 * to Python values.
 */
#include "python/registry.hpp"
#include "python/toml_convert.hpp"
#include "quor/models/log_merge.hpp"
#include "quor/utils/toml_table.hpp"
#include "quor/utils/version.hpp"

namespace quor::py {
namespace {

// None gives an empty map; otherwise each key and value of the dict must convert to text, and any
// failure names the argument "trackers".
TrackerMap tracker_names(pyb::handle value) {
  TrackerMap out;
  if (value.is_none()) return out;
  for (auto [id, name] : to_dict(value, "trackers")) {
    out[to_str(id, "trackers")] = to_str(name, "trackers");
  }
  return out;
}

pyb::object merge_logs_py(const Args& a) {
  // A None base becomes an empty string, the form the doc string treats as having no common
  // version; ours and theirs have no such default.
  std::string base = a[0].is_none() ? std::string() : to_str(a[0], "base");
  std::string ours = to_str(a[1], "ours");
  std::string theirs = to_str(a[2], "theirs");
  auto merged = unwrap(merge_log_files(base, ours, theirs, tracker_names(a[3])), PyExc_ValueError);
  // The merged text and the report lines come back as a two-item tuple, (str, list of str).
  return pyb::make_tuple(pyb::str(merged.text), str_list_to_py(merged.reports));
}

pyb::object read_toml_py(const Args& a) {
  std::string text = to_str(a[0], "text");
  // A text the core reader rejects becomes a ValueError; an accepted table goes through
  // detail::toml_of before toml_to_py builds the dict.
  return toml_to_py(detail::toml_of(unwrap(read_toml_table(text), PyExc_ValueError)));
}

}  // namespace

void register_module_functions(ModuleBuilder& top) {
  top.add("hello_world",
          make_function(top.module(),
                        "hello_world()\n--\n\nReturn a greeting: the module is loaded and "
                        "calls reach it.",
                        [](pyb::handle, const Args&) -> pyb::object {
                          return pyb::str("Hello from quor_core!");
                        }));
  top.add("version", make_function(top.module(),
                                   "version()\n--\n\nThe version text: package version, source "
                                   "branch, commit and build time.",
                                   [](pyb::handle, const Args&) -> pyb::object {
                                     return pyb::str(version_text());
                                   }));
  // Outside __all__, which lists the module's fixed surface: an addition for
  // the command's history (the merge driver).
  top.module().attr("merge_logs") =
          make_function(top.module(),
                        "merge_logs(base, ours, theirs, trackers=None)\n--\n\nThree-way merge "
                        "of one day's log file texts (base None or blank: no common version). "
                        "Returns (merged text, reports): one line per field changed differently "
                        "on both sides (the other value is kept in the note), per session "
                        "removed on one side and changed on the other (kept), and per pair of "
                        "sessions that overlap only in the merge. Raises ValueError when a side "
                        "is not a valid log, when the days or zones differ, and when ours or "
                        "theirs holds a value its reading leaves out (the merge would erase "
                        "it): \"Cannot merge: their version holds values reading leaves out: "
                        "session 2: role = 7 is not text; fix it with quor edit\", every such "
                        "value named, separated by \"; \".",
                        [](pyb::handle, const Args& a) { return merge_logs_py(a); });
  // Also outside __all__: the command's `check` reads ledger files as the
  // core does, refusing a hostile nesting at once.
  top.module().attr("read_toml") =
          make_function(top.module(),
                        "read_toml(text)\n--\n\nA TOML document read by the core's reader, as "
                        "a dict (date-times as {\"$__toml_private_datetime\": text}). Raises "
                        "ValueError with the line and column when the text is not TOML, or "
                        "nests more than 256 levels deep.",
                        [](pyb::handle, const Args& a) { return read_toml_py(a); });
}

}  // namespace quor::py
