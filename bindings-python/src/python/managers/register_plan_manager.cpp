// PlanManager: the plans in force on a day and what a session start needs
// from them, from Python. Every method converts its arguments, runs one core
// operation and returns new Python values; core failures are RuntimeError.
#include "python/datetime_convert.hpp"
#include "python/managers/plan_manager.hpp"
#include "python/managers/plugin_manager.hpp"
#include "python/models/plan_convert.hpp"
#include "python/registry.hpp"
#include "python/storages.hpp"

namespace quor::py {
namespace {

// Docstring given to make_class and to match_init_args. Its "PlanManager(storage)" signature line
// is what the constructor's arguments are matched against, so it must change together with
// def_constructor.
constexpr const char* kClassDoc = "PlanManager(storage)\n--\n\nPython wrapper for PlanManager";

// Casts the Python object to the wrapper it holds, by reference, so no PyPlanManager is copied. If
// the object is not a PlanManager, the pybind11 cast throws.
const PyPlanManager& self_of(pyb::handle self) { return self.cast<const PyPlanManager&>(); }
// Dereferences the wrapper's shared manager pointer without a check and hands back a const
// reference. Methods reached through it must therefore be const members of PlanManager.
const PlanManager& manager_of(pyb::handle self) { return *self_of(self).manager; }

// Gives the value of a core Result, or raises RuntimeError carrying the failure through unwrap. It
// takes an rvalue, so callers pass the temporary straight from the core call.
template <class T>
T run(Result<T>&& result) {
  return unwrap(std::move(result), PyExc_RuntimeError);
}

// Reads argument i as a CivilDate and names it "date" in any conversion error. The default 0 suits
// every method whose date comes first. get_plan_by_tracker_id passes 1 because its date is the
// second argument.
CivilDate date_arg(const Args& a, size_t i = 0) { return to_date(a[i], "date"); }

// The Plan arrives by value and is moved into pyb::cast, so the Python object is built from this
// Plan and not from a reference into core data.
pyb::object plan_to_py(Plan plan) { return pyb::cast(std::move(plan)); }

// An empty optional becomes None; otherwise the plan is moved out of the optional and converted.
pyb::object optional_plan_to_py(std::optional<Plan> plan) {
  return plan ? plan_to_py(std::move(*plan)) : pyb::none();
}

// Tracker IDs and names both become Python str. The dict's insertion order follows the iteration
// order of TrackerMap.
pyb::dict tracker_map_to_py(const TrackerMap& trackers) {
  pyb::dict out;
  for (const auto& [id, name] : trackers) out[pyb::str(id)] = pyb::str(name);
  return out;
}

// Each hint is converted with hint_to_py and kept in the core's order. get_session_hints and
// get_start_data both use this, so hints have the same shape in both.
pyb::list hints_to_py(const std::vector<SessionHint>& hints) {
  pyb::list out;
  for (const auto& hint : hints) out.append(hint_to_py(hint));
  return out;
}

// role, subject, impact and mode go through optional_to_py, so an unset field shows as None. The
// tracker_mappings docstring reads None as "not constrained by the mapping".
pyb::dict tracker_mapping_to_py(const TrackerMapping& mapping) {
  pyb::dict out;
  out["tracker_id"] = pyb::str(mapping.tracker_id);
  out["tracker_name"] = pyb::str(mapping.tracker_name);
  out["hint_title"] = pyb::str(mapping.hint_title);
  out["role"] = optional_to_py(mapping.role);
  out["subject"] = optional_to_py(mapping.subject);
  out["impact"] = optional_to_py(mapping.impact);
  out["mode"] = optional_to_py(mapping.mode);
  return out;
}

pyb::list tracker_mappings_to_py(const std::vector<TrackerMapping>& mappings) {
  pyb::list out;
  for (const auto& mapping : mappings) out.append(tracker_mapping_to_py(mapping));
  return out;
}

// Builds the one dict get_start_data returns. It reuses the same converters as the single getters,
// so for example "trackers" has the same id-to-name shape as get_trackers and "hints" the same
// shape as get_session_hints.
pyb::dict start_data_to_py(const StartData& data) {
  pyb::dict out;
  out["roles"] = str_list_to_py(data.roles);
  out["impacts"] = str_list_to_py(data.impacts);
  out["modes"] = str_list_to_py(data.modes);
  out["subjects"] = str_list_to_py(data.subjects);
  out["trackers"] = tracker_map_to_py(data.trackers);
  out["hints"] = hints_to_py(data.hints);
  out["tracker_mappings"] = tracker_mappings_to_py(data.tracker_mappings);
  return out;
}

// A PlanManager built from Python gets a fresh core PlanManager over the converted storage and a
// null workspace. Only wrap_plan_manager sets a workspace, so remotes() raises on instances made
// here.
void def_constructor(pyb::class_<PyPlanManager>& cls) {
  cls.def(pyb::init([](pyb::args args, pyb::kwargs kwargs) {
            Args a = match_init_args(kClassDoc, args, kwargs);
            std::shared_ptr<Storage> storage = storage_from_py(a[0]);
            // The second field is the workspace reference; nullptr here is exactly what the check
            // in remotes() looks for.
            return PyPlanManager{std::make_shared<PlanManager>(std::move(storage)), nullptr};
          }),
          "__init__(self, storage)\n--\n\n");
}

using Vocabulary = Result<std::vector<std::string>> (PlanManager::*)(CivilDate) const;

// get_roles, get_impacts, get_modes, get_subjects.
void def_vocabulary(pyb::class_<PyPlanManager>& cls, const char* doc, Vocabulary get) {
  // The member pointer is captured by value, so this one helper serves all four getters. Each must
  // share the signature Result<vector<string>>(CivilDate) const.
  def_method(
      cls, doc,
      [get](pyb::handle self, const Args& a) -> pyb::object {
        CivilDate date = date_arg(a);
        // Calls the chosen getter through the member pointer on the const manager, then turns the
        // string list into a Python list.
        return str_list_to_py(run((manager_of(self).*get)(date)));
      },
      kBlocking);
}

void def_queries(pyb::class_<PyPlanManager>& cls) {
  def_method(
      cls,
      "get_plans($self, date)\n--\n\nGet all plans valid for a given date\n\n"
      "Returns: dict[str, Plan] - mapping of source names to Plans",
      [](pyb::handle self, const Args& a) -> pyb::object {
        CivilDate date = date_arg(a);
        pyb::dict out;
        // The Result's value is a temporary that range-for keeps alive for the whole loop. Binding
        // by non-const reference lets each Plan be moved into Python instead of copied.
        for (auto& [source, plan] : run(manager_of(self).get_plans(date))) {
          out[pyb::str(source)] = plan_to_py(std::move(plan));
        }
        return out;
      },
      kBlocking);
  def_vocabulary(cls,
                 "get_roles($self, date)\n--\n\nGet all roles from plans valid for a given date"
                 "\n\nReturns: list[str]",
                 &PlanManager::get_roles);
  def_vocabulary(cls,
                 "get_impacts($self, date)\n--\n\nGet all impacts from plans valid for a given "
                 "date\n\nReturns: list[str]",
                 &PlanManager::get_impacts);
  def_vocabulary(cls,
                 "get_modes($self, date)\n--\n\nGet all modes from plans valid for a given date"
                 "\n\nReturns: list[str]",
                 &PlanManager::get_modes);
  def_vocabulary(cls,
                 "get_subjects($self, date)\n--\n\nGet all subjects from plans valid for a given "
                 "date\n\nReturns: list[str]",
                 &PlanManager::get_subjects);
  def_method(
      cls,
      "get_trackers($self, date)\n--\n\nGet all trackers from plans valid for a given date\n\n"
      "Returns: dict[str, str] - mapping of tracker IDs to names",
      [](pyb::handle self, const Args& a) -> pyb::object {
        CivilDate date = date_arg(a);
        return tracker_map_to_py(run(manager_of(self).get_trackers(date)));
      },
      kBlocking);
  def_method(
      cls,
      "get_plan_by_tracker_id($self, tracker_id, date)\n--\n\nGet the plan containing a "
      "specific tracker ID\n\nReturns: Plan or None if tracker not found",
      [](pyb::handle self, const Args& a) -> pyb::object {
        // tracker_id is the first argument and the date the second, which is why date_arg is given
        // index 1.
        std::string tracker_id = to_str(a[0], "tracker_id");
        CivilDate date = date_arg(a, 1);
        // Gives None when the core finds no plan holding that tracker ID for the date.
        return optional_plan_to_py(run(manager_of(self).get_plan_by_tracker_id(tracker_id, date)));
      },
      kBlocking);
}

void def_local_plan(pyb::class_<PyPlanManager>& cls) {
  def_method(
      cls,
      "get_local_plan($self, date)\n--\n\nGet the local plan for a given date (returns None if "
      "it doesn't exist)\n\nReturns: Plan or None",
      [](pyb::handle self, const Args& a) -> pyb::object {
        CivilDate date = date_arg(a);
        return optional_plan_to_py(run(manager_of(self).get_local_plan(date)));
      },
      kBlocking);
  def_method(
      cls,
      "get_local_plan_or_create($self, date)\n--\n\nGet the local plan for a given date "
      "(creates empty one if it doesn't exist)\n\nReturns: Plan",
      [](pyb::handle self, const Args& a) -> pyb::object {
        CivilDate date = date_arg(a);
        return plan_to_py(run(manager_of(self).get_local_plan_or_create(date)));
      },
      kBlocking);
  def_method(
      cls, "write_plan($self, plan)\n--\n\nWrite a plan to storage",
      [](pyb::handle self, const Args& a) -> pyb::object {
        // The type is checked first, so a wrong argument raises the binding's own error naming
        // "plan" and "Plan", not a generic pybind11 cast error.
        if (!pyb::isinstance<Plan>(a[0])) raise_arg_type("plan", "Plan", a[0]);
        // cast<Plan> yields a value, so the plan written is a copy and the caller's Python Plan is
        // left as it was.
        Plan plan = a[0].cast<Plan>();
        // The core returns only a status; a failure raises RuntimeError, and success returns None.
        unwrap(manager_of(self).write_plan(plan), PyExc_RuntimeError);
        return pyb::none();
      },
      kBlocking);
}

void def_session_start(pyb::class_<PyPlanManager>& cls) {
  def_method(
      cls,
      "get_session_hints($self, date)\n--\n\nGet session hints from plans valid for a given "
      "date\n\nReturns: list[dict] with keys: title, role, subject, impact, mode "
      "(Optional[str]),\ntrackers (list[str])",
      [](pyb::handle self, const Args& a) -> pyb::object {
        CivilDate date = date_arg(a);
        return hints_to_py(run(manager_of(self).get_session_hints(date)));
      },
      kBlocking);
  def_method(
      cls,
      "get_tracker_mappings($self, date)\n--\n\nGet tracker mappings for plans valid for a "
      "given date\n\nReturns: list[dict] with keys: tracker_id, tracker_name, hint_title, role, "
      "subject, impact, mode\nFields role/subject/impact/mode are None when not constrained by "
      "the mapping.",
      [](pyb::handle self, const Args& a) -> pyb::object {
        CivilDate date = date_arg(a);
        return tracker_mappings_to_py(run(manager_of(self).get_tracker_mappings(date)));
      },
      kBlocking);
  def_method(
      cls,
      "get_start_data($self, date)\n--\n\nGet all plan-derived data needed at session start "
      "time in a single call.\n\nReturns a dict with keys: roles, impacts, modes, subjects, "
      "trackers,\nhints (list[dict]), tracker_mappings (list[dict])",
      [](pyb::handle self, const Args& a) -> pyb::object {
        CivilDate date = date_arg(a);
        // A single core call supplies every key, where reading the same data separately would take
        // the vocabulary, tracker, hint and mapping getters one by one.
        return start_data_to_py(run(manager_of(self).get_start_data(date)));
      },
      kBlocking);
}

void def_remotes(pyb::class_<PyPlanManager>& cls) {
  def_method(
      cls,
      "remotes($self)\n--\n\nGet plan remote plugin instances\n\nDelegates to the core "
      "PlanManager's remotes operation, under the workspace's plugin-manager lock.",
      [](pyb::handle self, const Args&) -> pyb::object {
        // The whole wrapper is needed here, not only the manager, because remotes is a static
        // PlanManager operation that works on the workspace.
        const PyPlanManager& plans = self_of(self);
        // Null only for managers built by def_constructor; wrap_plan_manager always passes a
        // workspace.
        if (!plans.workspace) {
          raise(PyExc_RuntimeError,
                "PlanManager has no workspace reference. This should not happen.");
        }
        pyb::list out;
        // Per the docstring, the core operation runs under the workspace's plugin-manager lock.
        // Each element is a pointer to a plugin instance.
        for (const auto& instance : run(PlanManager::remotes(*plans.workspace))) {
          // Each instance pointer is dereferenced and converted, so the list holds Python plugin
          // objects in the core's order.
          out.append(plugin_instance_to_py(*instance));
        }
        return out;
      },
      kBlocking);
}

void def_all_plans(pyb::class_<PyPlanManager>& cls) {
  def_method(
      cls,
      "replace_field_in_all_plans($self, field, old_value, new_value)\n--\n\nReplace a field "
      "value across all plans\n\nReturns number of plans updated",
      [](pyb::handle self, const Args& a) -> pyb::object {
        // All three arguments must be strings; their positions are field, old_value, new_value.
        std::string field = to_str(a[0], "field");
        std::string old_value = to_str(a[1], "old_value");
        std::string new_value = to_str(a[2], "new_value");
        // The core returns how many plans it updated, for example 0 when no plan had old_value in
        // that field; it comes back as a Python int.
        return pyb::int_(
            run(manager_of(self).replace_field_in_all_plans(field, old_value, new_value)));
      },
      kBlocking);
  def_method(
      cls,
      "get_field_usage_stats($self, field)\n--\n\nGet usage statistics for a field across all "
      "plans\n\nReturns dict of field value -> count",
      [](pyb::handle self, const Args& a) -> pyb::object {
        std::string field = to_str(a[0], "field");
        pyb::dict out;
        // Each distinct field value is a key and its count a Python int; the dict follows the
        // order the core returns.
        for (const auto& [value, count] : run(manager_of(self).get_field_usage_stats(field))) {
          out[pyb::str(value)] = pyb::int_(count);
        }
        return out;
      },
      kBlocking);
}

void def_skipping(pyb::class_<PyPlanManager>& cls) {
  def_method(
      cls,
      "set_skip_unreadable($self, skip)\n--\n\nLeave out plan files that do not read, "
      "instead of failing (keeping them for take_skipped_files)",
      [](pyb::handle self, const Args& a) -> pyb::object {
        // Goes through the shared pointer rather than manager_of, whose const reference would
        // allow only const members. These two methods are registered without kBlocking, unlike the
        // rest of this class.
        self_of(self).manager->set_skip_unreadable(to_bool(a[0], "skip"));
        return pyb::none();
      });
  def_method(
      cls,
      "take_skipped_files($self)\n--\n\nThe plan files left out since the last call\n\n"
      "Returns: list[tuple[str, str]] - (path, reason)",
      [](pyb::handle self, const Args&) -> pyb::object {
        pyb::list out;
        // Per the docstring, the list holds only files left out since the previous call, so two
        // calls in a row with no reads between them give an empty second list.
        for (const auto& file : self_of(self).manager->take_skipped_files()) {
          // Each entry becomes a (path, reason) tuple, with the filesystem path turned to str
          // through path.string().
          out.append(pyb::make_tuple(pyb::str(file.path.string()), pyb::str(file.reason)));
        }
        return out;
      });
}

}  // namespace

// The manager comes from the workspace's own plan_manager(). The workspace pointer is kept in the
// wrapper, which keeps the workspace alive and is what lets remotes() work.
pyb::object wrap_plan_manager(std::shared_ptr<Workspace> workspace) {
  std::shared_ptr<PlanManager> manager = workspace->plan_manager();
  return pyb::cast(PyPlanManager{std::move(manager), std::move(workspace)});
}

// Builds the class, attaches the constructor and every method group, and only then adds it to the
// module under "PlanManager".
void register_plan_manager(ModuleBuilder& managers) {
  auto cls = make_class<PyPlanManager>("PlanManager", kClassDoc, true);
  def_constructor(cls);
  def_queries(cls);
  def_local_plan(cls);
  def_remotes(cls);
  def_all_plans(cls);
  def_session_start(cls);
  def_skipping(cls);
  managers.add("PlanManager", cls);
}

}  // namespace quor::py
