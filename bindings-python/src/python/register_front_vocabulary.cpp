// quor_core._front's vocabulary: what a user types for a session's values,
// resolved against the day's plans as `start` resolves it (import's values,
// the reports' filter values, the plan checks' "did you mean").
#include "python/front_args.hpp"
#include "quor/front/texts.hpp"
#include "quor/front/vocabulary.hpp"

namespace quor::py {
namespace {

// The fields of a values dict the vocabulary resolves, besides "trackers".
constexpr const char* kFields[] = {"role", "subject", "mode", "impact"};

// A missing key reads as no value instead of raising.
std::optional<std::string> dict_text(const pyb::dict& d, const char* key) {
  if (!d.contains(key)) return std::nullopt;
  return to_opt_str(d[key], key);
}

// Known values come from data's roles, subjects, modes, impacts and trackers.
front::KnownValues known_arg(pyb::handle data_value, pyb::handle roles_value) {
  pyb::dict data = to_dict(data_value, "data");
  front::KnownValues known{to_str_list(data["roles"], "roles"),
                           to_str_list(data["subjects"], "subjects"),
                           to_str_list(data["modes"], "modes"),
                           to_str_list(data["impacts"], "impacts"),
                           {}};
  // The trackers are a dict of id to name: the ids are the values.
  for (const auto& [id, name] : to_dict(data["trackers"], "trackers")) {
    // Only the tracker ids are kept; the names are not used.
    known.trackers.push_back(to_str(id, "trackers"));
  }
  // The configured roles are appended after the data's roles, and duplicates are not removed.
  auto configured = to_str_list(roles_value, "roles");
  known.roles.insert(known.roles.end(), configured.begin(), configured.end());
  return known;
}

pyb::object resolve(const Args& a) {
  pyb::dict values = to_dict(a[0], "values");
  // The first and last fields of StartValues are left empty; a values dict with no trackers gives
  // an empty list.
  front::StartValues given{std::nullopt,
                           dict_text(values, "role"),
                           dict_text(values, "subject"),
                           dict_text(values, "mode"),
                           dict_text(values, "impact"),
                           values.contains("trackers")
                               ? to_str_list(values["trackers"], "trackers")
                               : std::vector<std::string>{},
                           std::nullopt};
  // The resolved values are read back from `given` after this call, which is how they reach the
  // dict.
  auto outcome = front::resolve_values(given, known_arg(a[1], a[2]), to_bool(a[3], "force"));
  // A refusal returns before any key is written, so `values` stays as it was.
  if (outcome.kind == front::Checked::refused) {
    return pyb::make_tuple(outcome.message, outcome.reason);
  }
  // These pointers are in the same order as kFields, so each resolved value is written under its
  // own key.
  const std::optional<std::string>* resolved[] = {&given.role, &given.subject, &given.mode,
                                                  &given.impact};
  // Each of the four keys is written even when it was absent, as None if nothing was resolved.
  // Trackers are always written too.
  for (size_t i = 0; i < 4; ++i) values[kFields[i]] = optional_to_py(*resolved[i]);
  values["trackers"] = str_list_to_py(given.trackers);
  return pyb::none();
}

// Every vocabulary function is registered as kPlain.
void add(pyb::module_& m, const char* name, const char* doc, Impl impl) {
  m.attr(name) = make_function(m, doc, std::move(impl), kPlain);
}

}  // namespace

void add_vocabulary(pyb::module_& m) {
  add(m, "resolve_values",
      "resolve_values(values, data, roles, force)\n--\n\nResolves the role, subject, mode, "
      "impact and trackers of the dict `values` in place against the day's start data and "
      "the configured roles, as start does; None, or (message, reason) for a refusal, "
      "`values` unchanged.",
      [](pyb::handle, const Args& a) { return resolve(a); });
  add(m, "value_candidates",
      "value_candidates(value, known)\n--\n\nThe values `value` may stand for: itself, or "
      "each known value of that bare name.",
      [](pyb::handle, const Args& a) -> pyb::object {
        return str_list_to_py(
            front::value_candidates(to_str(a[0], "value"), to_str_list(a[1], "known")));
      });
  add(m, "did_you_mean",
      "did_you_mean(value, known)\n--\n\n\" Did you mean 'a' or 'b'?\" with the known values "
      "close to `value`, or \"\".",
      [](pyb::handle, const Args& a) -> pyb::object {
        return pyb::str(front::did_you_mean(
            front::value_suggestions(to_str(a[0], "value"), to_str_list(a[1], "known"))));
      });
  add(m, "value_suggestions",
      "value_suggestions(value, known)\n--\n\nUp to three known values close to `value`.",
      [](pyb::handle, const Args& a) -> pyb::object {
        return str_list_to_py(
            front::value_suggestions(to_str(a[0], "value"), to_str_list(a[1], "known")));
      });
  add(m, "value_source", "value_source(value)\n--\n\n\"acme\" of \"acme:x\"; None without a plan.",
      [](pyb::handle, const Args& a) -> pyb::object {
        return optional_to_py(front::value_source(to_str(a[0], "value")));
      });
  add(m, "bare_value", "bare_value(value)\n--\n\n\"x\" of \"acme:x\".",
      [](pyb::handle, const Args& a) -> pyb::object {
        return pyb::str(front::bare_value(to_str(a[0], "value")));
      });
  add(m, "resolve_filter_value",
      "resolve_filter_value(field, value, used)\n--\n\nA filter's value as start reads it: a "
      "bare name stands for the one used value of that name; ValueError when several share it.",
      [](pyb::handle, const Args& a) -> pyb::object {
        auto value = front::resolve_filter_value(to_str(a[0], "field"), to_str(a[1], "value"),
                                                 to_str_list(a[2], "used"));
        // A failed resolution is raised as ValueError carrying the library's error.
        if (!value) raise_error(value.error(), PyExc_ValueError);
        return pyb::str(*value);
      });
}

}  // namespace quor::py
