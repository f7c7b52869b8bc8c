// Plan: a plan as an immutable Python value. Getters return fresh copies;
// with_hints returns a new object.

#include "python/datetime_convert.hpp"
#include "python/models/plan_convert.hpp"
#include "python/registry.hpp"
#include "quor/models/plan.hpp"
#include "quor/utils/strings.hpp"

namespace quor::py {
namespace {

// match_init_args matches arguments against this signature. Its parameter order must stay equal to
// the InitArg indices below.
constexpr const char* kInitSignature =
    "Plan(source, valid_from, valid_until=None, roles=..., modes=..., impacts=..., "
    "subjects=..., trackers=None, actions=..., objectives=...)\n--\n\n";

// Adding a parameter means changing both the signature text and this enum, in the same position.
enum InitArg : size_t {
  kSource,
  kValidFrom,
  kValidUntil,
  kRoles,
  kModes,
  kImpacts,
  kSubjects,
  kTrackers,
  kActions,
  kObjectives,
};

// An argument not given becomes an empty list. A given value that is not a sequence of str,
// including a str or None, raises TypeError.
std::vector<std::string> list_arg(const Args& a, size_t i, const char* name) {
  if (!a.given(i)) return {};
  auto list = try_str_sequence(a[i]);
  if (!list) raise_arg_type(name, "a sequence of str", a[i]);
  return std::move(*list);
}

void append(std::vector<std::string>& to, std::vector<std::string> more) {
  // More is taken by value, so its strings can be moved rather than copied.
  to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

Plan plan_from_args(const Args& a) {
  Plan plan;
  plan.source = to_str(a[kSource], "source");
  plan.valid_from = to_date(a[kValidFrom], "valid_from");
  // None leaves valid_until unset; any other value must convert to a date.
  if (!a[kValidUntil].is_none()) plan.valid_until = to_date(a[kValidUntil], "valid_until");
  plan.roles = list_arg(a, kRoles, "roles");
  plan.modes = list_arg(a, kModes, "modes");
  plan.impacts = list_arg(a, kImpacts, "impacts");
  plan.subjects = list_arg(a, kSubjects, "subjects");
  if (!a[kTrackers].is_none()) {
    auto trackers = try_str_dict(a[kTrackers]);
    if (!trackers) raise_arg_type("trackers", "a dict of str to str", a[kTrackers]);
    plan.trackers = std::move(*trackers);
  }
  // Unlike from_dict's fall-back, "actions" and "objectives" are appended to "modes" and
  // "impacts". For example, modes=["a"] with actions=["b"] gives ["a", "b"].
  append(plan.modes, list_arg(a, kActions, "actions"));
  append(plan.impacts, list_arg(a, kObjectives, "objectives"));
  return plan;
}

// The class holds a Plan directly, so this is a plain cast with no conversion.
const Plan& plan_of(pyb::handle self) { return self.cast<const Plan&>(); }

void def_properties(pyb::class_<Plan>& cls) {
  // Each property converts from the core value on every access, so mutating a returned list leaves
  // the plan unchanged.
  cls.def_property_readonly("source", [](const Plan& p) { return pyb::str(p.source); });
  cls.def_property_readonly("valid_from", [](const Plan& p) { return date_to_py(p.valid_from); });
  cls.def_property_readonly("valid_until", [](const Plan& p) -> pyb::object {
    return p.valid_until ? pyb::object(date_to_py(*p.valid_until)) : pyb::object(pyb::none());
  });
  cls.def_property_readonly("roles", [](const Plan& p) { return str_list_to_py(p.roles); });
  cls.def_property_readonly("modes", [](const Plan& p) { return str_list_to_py(p.modes); });
  cls.def_property_readonly("impacts", [](const Plan& p) { return str_list_to_py(p.impacts); });
  cls.def_property_readonly("subjects", [](const Plan& p) { return str_list_to_py(p.subjects); });
  cls.def_property_readonly("trackers", [](const Plan& p) { return trackers_to_py(p.trackers); });
  cls.def_property_readonly("hints", [](const Plan& p) {
    pyb::list out;
    for (const auto& hint : p.hints) out.append(hint_to_py(hint));
    return out;
  });
}

void def_methods(pyb::class_<Plan>& cls) {
  def_method(cls, "id($self)\n--\n\nThe plan id: the slug of the source.",
             [](pyb::handle self, const Args&) -> pyb::object {
               return pyb::str(plan_of(self).id());
             });
  def_method(cls, "to_toml($self)\n--\n\nThe plan file text.",
             [](pyb::handle self, const Args&) -> pyb::object {
               return pyb::str(unwrap(plan_of(self).to_toml(), PyExc_ValueError));
             });
  def_method(cls, "as_dict($self)\n--\n\nThe plan file's keys and values as a dict.",
             [](pyb::handle self, const Args&) -> pyb::object {
               return plan_to_dict(plan_of(self));
             });
  def_classmethod(cls,
                  "from_dict($cls, data)\n--\n\nA plan from a dict shaped like as_dict(); "
                  "hints are not read.",
                  [](pyb::handle, const Args& a) -> pyb::object {
                    return pyb::cast(plan_from_dict(to_dict(a[0], "data")));
                  });
  def_method(cls,
             "with_hints($self, hints)\n--\n\nA copy of this plan whose hints are replaced "
             "by the given ones.",
             [](pyb::handle self, const Args& a) -> pyb::object {
               pyb::handle hints = a[0];
               // A str is refused even though it is a sequence. Any other sequence, even an empty
               // one, replaces every hint.
               if (PyUnicode_Check(hints.ptr()) || !PySequence_Check(hints.ptr())) {
                 raise_arg_type("hints", "a sequence", hints);
               }
               // Works on a copy, so a hint that fails to read raises ValueError and leaves self
               // unchanged. The hints keep their given order.
               Plan plan = plan_of(self);
               plan.hints.clear();
               for (pyb::handle item : pyb::reinterpret_borrow<pyb::sequence>(hints)) {
                 plan.hints.push_back(hint_from_py(item));
               }
               return pyb::cast(std::move(plan));
             });
  // Only __str__ is defined here.
  cls.def("__str__", [](const Plan& p) {
    return format("Plan(source={}, valid_from={})", debug_quoted(p.source), p.valid_from.to_string());
  });
}

}  // namespace

void register_plan(ModuleBuilder& models) {
  auto cls = make_class<Plan>(
      "Plan",
      "Plan(source, valid_from, valid_until=None, roles=..., modes=..., impacts=..., "
      "subjects=..., trackers=None, actions=..., objectives=...)\n--\n\n"
      "What one source offers for a period of days: vocabulary, trackers and session hints.",
      true);
  cls.def(pyb::init([](pyb::args args, pyb::kwargs kwargs) {
            return plan_from_args(match_init_args(kInitSignature, args, kwargs));
          }),
          "__init__(self, source, valid_from, valid_until=None, roles=..., modes=..., "
          "impacts=..., subjects=..., trackers=None, actions=..., objectives=...)\n--\n\n");
  def_properties(cls);
  def_methods(cls);
  models.add("Plan", cls);
}

}  // namespace quor::py
