// PlanManager: choosing the plan files in force on a date, and the queries
// assembled from the plans they hold.
#include "quor/managers/plan_manager.hpp"

#include <algorithm>
#include <utility>

#include "managers/plan_remote_file.hpp"
#include "quor/utils/strings.hpp"

namespace quor {
namespace {

using Path = Storage::Path;

// The file name of a listed path as text; "Invalid filename" when the path
// has none or it is not UTF-8 (such a name could not be matched safely).
Result<std::string> file_name_of(const Path& path) {
  std::string name = path.filename().native();
  // An empty name (a path ending in a separator), "." and ".." are refused along with non-UTF-8
  // text. The error goes up through QUOR_TRY in find_plan_files_for_date, so one such listed path
  // fails the whole lookup rather than being passed over.
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) {
    return fail(ErrorCode::invalid_input, "Invalid filename");
  }
  return name;
}

bool covers(const Plan& plan, CivilDate date) {
  // Both bounds are inclusive and a plan without valid_until has no end. A plan valid from day 10
  // until day 20 covers days 10 and 20 but not day 21.
  return plan.valid_from <= date && (!plan.valid_until || date <= *plan.valid_until);
}

// Files of several name sources may hold the same content source: the plan
// starting later wins.
void file_plan(PlanMap& plans, Plan plan) {
  // The key is the plan's own source, read from its content, not the source in its file name. On
  // an equal valid_from the plan filed first stays.
  auto it = plans.find(plan.source);
  if (it == plans.end()) {
    // The key is copied first because the plan is moved in the same call, and the order in which
    // those arguments are evaluated is unspecified.
    std::string source = plan.source;
    plans.emplace(std::move(source), std::move(plan));
  } else if (plan.valid_from > it->second.valid_from) {
    it->second = std::move(plan);
  }
}

void append_qualified(std::vector<std::string>& out, const std::string& source,
                      const std::vector<std::string>& values) {
  for (const auto& value : values) out.push_back(qualify(source, value));
}

// unique drops only adjacent repeats, and sorting makes every repeat adjacent, so the result is
// ascending with each value once.
void sort_distinct(std::vector<std::string>& values) {
  std::stable_sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
}

void insert_trackers(TrackerMap& out, const Plan& plan) {
  // A qualified id already present takes the name from the plan inserted later, so PlanMap order
  // decides which name wins.
  for (const auto& [id, name] : plan.trackers) out.insert_or_assign(qualify(plan.source, id), name);
}

using ListOf = const std::vector<std::string>& (*)(const Plan&);

// Takes the Result whole, so callers can pass get_plans(date) straight in; its error is returned
// unchanged, and `list` picks which vocabulary to gather.
Result<std::vector<std::string>> qualified_values(Result<PlanMap> plans, ListOf list) {
  if (!plans) return fail(std::move(plans).error());
  std::vector<std::string> out;
  for (const auto& [_, plan] : *plans) append_qualified(out, plan.source, list(plan));
  sort_distinct(out);
  return out;
}

}  // namespace

// For each name source this keeps the *.toml file with the latest date on or before `date`. For
// example, files of one source dated days 1, 5 and 9 give the day-5 file for day 7. Names that do
// not parse, and later dates, are ignored.
Result<std::vector<Path>> PlanManager::find_plan_files_for_date(CivilDate date) const {
  auto listed = QUOR_TRY(with_context(storage_->list_files(storage_->plan_dir(), "*.toml"),
                                      "Failed to list plan files"));
  // Keyed by name source, so the paths come out in source order.
  std::map<std::string, std::pair<CivilDate, Path>> newest;  // by name source
  for (const auto& path : listed) {
    std::string name = QUOR_TRY(file_name_of(path));
    auto parsed = parse_plan_file_name(name);
    if (!parsed || parsed->date > date) continue;
    auto [it, inserted] = newest.try_emplace(parsed->source, parsed->date, path);
    // On an equal date the path listed first stays.
    if (!inserted && parsed->date > it->second.first) it->second = {parsed->date, path};
  }
  std::vector<Path> out;
  out.reserve(newest.size());
  for (auto& [_, chosen] : newest) out.push_back(std::move(chosen.second));
  return out;
}

Result<Plan> PlanManager::read_plan_file(const Path& path) const {
  auto text = QUOR_TRY(
      with_context(storage_->read_string(path), format("Failed to read plan file: {}", path)));
  return with_context(Plan::from_toml(text), format("Failed to parse plan file: {}", path));
}

bool PlanManager::skipped(const Path& path, const Error& error) const {
  // The mutex guards state reached through skipping_, which this const method changes.
  std::lock_guard lock(skipping_->mutex);
  if (!skipping_->on) return false;
  auto& files = skipping_->files;
  // Each path is recorded once. The reason joins every chain entry after the first with ": ", or
  // is the outermost message when the chain has a single entry.
  if (std::none_of(files.begin(), files.end(), [&](const auto& f) { return f.path == path; })) {
    const auto& chain = error.chain();
    std::string reason;
    for (size_t i = 1; i < chain.size(); ++i) reason += (i > 1 ? ": " : "") + chain[i];
    files.push_back({path, reason.empty() ? error.outermost() : reason});
  }
  return true;
}

void PlanManager::set_skip_unreadable(bool skip) {
  std::lock_guard lock(skipping_->mutex);
  skipping_->on = skip;
}

std::vector<SkippedPlanFile> PlanManager::take_skipped_files() {
  std::lock_guard lock(skipping_->mutex);
  // The list is handed back and left empty, so each skipped file is reported to a single caller.
  return std::exchange(skipping_->files, {});
}

Result<PlanMap> PlanManager::get_plans(CivilDate date) const {
  PlanMap plans;
  // The file name gives only a start date, and valid_until is known only after reading, so plans
  // that do not cover `date` are dropped here. A file that fails to read or parse is skipped only
  // while skipping is on; otherwise the whole call fails.
  for (const auto& path : QUOR_TRY(find_plan_files_for_date(date))) {
    auto plan = read_plan_file(path);
    if (!plan) {
      if (skipped(path, plan.error())) continue;
      return fail(std::move(plan).error());
    }
    if (covers(*plan, date)) file_plan(plans, std::move(*plan));
  }
  return plans;
}

Result<std::vector<std::string>> PlanManager::get_roles(CivilDate date) const {
  // The `-> const auto&` return type lets the captureless lambda convert to ListOf, which returns
  // a reference. The three getters below work the same way.
  return qualified_values(get_plans(date), [](const Plan& p) -> const auto& { return p.roles; });
}

Result<std::vector<std::string>> PlanManager::get_impacts(CivilDate date) const {
  return qualified_values(get_plans(date), [](const Plan& p) -> const auto& { return p.impacts; });
}

Result<std::vector<std::string>> PlanManager::get_modes(CivilDate date) const {
  return qualified_values(get_plans(date), [](const Plan& p) -> const auto& { return p.modes; });
}

Result<std::vector<std::string>> PlanManager::get_subjects(CivilDate date) const {
  return qualified_values(get_plans(date), [](const Plan& p) -> const auto& { return p.subjects; });
}

Result<TrackerMap> PlanManager::get_trackers(CivilDate date) const {
  TrackerMap out;
  for (const auto& [_, plan] : QUOR_TRY(get_plans(date))) insert_trackers(out, plan);
  return out;
}

Result<std::optional<Plan>> PlanManager::get_plan_by_tracker_id(std::string_view tracker_id,
                                                                CivilDate date) const {
  for (auto& [_, plan] : QUOR_TRY(get_plans(date))) {
    // The id is matched against the plan's own tracker keys, which are bare: get_trackers
    // qualifies them only on output. The first plan in PlanMap order holding it is returned.
    if (plan.trackers.contains(std::string(tracker_id))) return std::move(plan);
  }
  return std::nullopt;
}

Result<std::optional<Plan>> PlanManager::get_local_plan(CivilDate date) const {
  auto plans = QUOR_TRY(get_plans(date));
  auto it = plans.find("local");
  if (it == plans.end()) return std::nullopt;
  return std::move(it->second);
}

Result<Plan> PlanManager::get_local_plan_or_create(CivilDate date) const {
  auto local = QUOR_TRY(get_local_plan(date));
  if (local) return std::move(*local);
  // A plan made here is only returned, never written.
  return Plan{.source = "local", .valid_from = date};
}

Result<std::vector<SessionHint>> PlanManager::get_session_hints(CivilDate date) const {
  std::vector<SessionHint> out;
  for (const auto& [_, plan] : QUOR_TRY(get_plans(date))) {
    out.insert(out.end(), plan.hints.begin(), plan.hints.end());
  }
  return out;
}

Result<std::vector<TrackerMapping>> PlanManager::tracker_mappings_of(const Plan& plan,
                                                                     const char* failure) const {
  // A plan whose source has no remote gives no mappings. `failure` is a format with one
  // placeholder for the remote's id.
  auto remote = QUOR_TRY(find_remote(storage_.get(), plan.source));
  if (!remote) return std::vector<TrackerMapping>{};
  return with_context(remote->generate_tracker_mappings(plan), format(failure, remote->id));
}

Result<std::vector<TrackerMapping>> PlanManager::get_tracker_mappings(CivilDate date) const {
  std::vector<TrackerMapping> out;
  for (const auto& [_, plan] : QUOR_TRY(get_plans(date))) {
    auto mappings = QUOR_TRY(
        tracker_mappings_of(plan, "Failed to generate tracker mappings for remote '{}'"));
    std::move(mappings.begin(), mappings.end(), std::back_inserter(out));
  }
  return out;
}

// Gathers in one pass over get_plans what the separate getters would each read anew. Vocabulary
// lists are sorted and deduplicated at the end, while hints and mappings stay in plan order. Any
// mapping failure fails the whole call.
Result<StartData> PlanManager::get_start_data(CivilDate date) const {
  StartData out;
  for (const auto& [_, plan] : QUOR_TRY(get_plans(date))) {
    append_qualified(out.roles, plan.source, plan.roles);
    append_qualified(out.impacts, plan.source, plan.impacts);
    append_qualified(out.modes, plan.source, plan.modes);
    append_qualified(out.subjects, plan.source, plan.subjects);
    insert_trackers(out.trackers, plan);
    out.hints.insert(out.hints.end(), plan.hints.begin(), plan.hints.end());
    auto mappings =
        QUOR_TRY(tracker_mappings_of(plan, "Failed to generate tracker mappings for '{}'"));
    std::move(mappings.begin(), mappings.end(), std::back_inserter(out.tracker_mappings));
  }
  for (auto* list : {&out.roles, &out.impacts, &out.modes, &out.subjects}) sort_distinct(*list);
  return out;
}

}  // namespace quor
