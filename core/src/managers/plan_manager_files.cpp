// PlanManager: writing plans, the operations over every plan file whatever
// its date, and the plan remotes.
#include <algorithm>

#include "managers/plan_remote_file.hpp"
#include "quor/managers/plan_manager.hpp"
#include "quor/utils/strings.hpp"
#include "quor/workspace/workspace.hpp"

namespace quor {
namespace {

using Path = Storage::Path;

// The vocabulary list of `plan` that `field` names.
Result<std::vector<std::string>*> vocabulary_list(Plan& plan, std::string_view field) {
  // Field names are singular. "tracker" is handled by count_usage before this is reached; any
  // other name fails.
  if (field == "role") return &plan.roles;
  if (field == "mode") return &plan.modes;
  if (field == "impact") return &plan.impacts;
  if (field == "subject") return &plan.subjects;
  return fail(ErrorCode::invalid_input, format("Unsupported field: {}", field));
}

Status count_usage(UsageCounts& counts, Plan& plan, std::string_view field) {
  if (field == "tracker") {
    // Counts bare ids and values, so the same value in plans of two sources adds to one count.
    // Each plan file counts separately, whatever its date.
    for (const auto& [id, _] : plan.trackers) ++counts[id];
    return {};
  }
  for (const auto& value : *QUOR_TRY(vocabulary_list(plan, field))) ++counts[value];
  return {};
}

// Values shown to the user are qualified; the file holds them bare.
std::string_view strip_source(std::string_view value, std::string_view prefix) {
  // With prefix "work:", "work:focus" gives "focus"; a value qualified by another source passes
  // through unchanged.
  return value.starts_with(prefix) ? value.substr(prefix.size()) : value;
}

Result<Plan> read_plan(Storage& storage, const Path& path) {
  auto text = QUOR_TRY(storage.read_string(path));
  return Plan::from_toml(text);
}

}  // namespace

Status PlanManager::write_plan(const Plan& plan) const {
  // The name is checked first: an unsafe source must not reach any path.
  std::string file_name = QUOR_TRY(plan_file_name(plan.source, plan.valid_from));
  auto remote = QUOR_TRY(find_remote(storage_.get(), plan.source));
  std::optional<Plan> mapped;
  if (remote && !remote->vocabulary_mapping.empty()) {
    // The mapping yields a mapped copy, and that copy is what gets written; `plan` itself is not
    // changed.
    mapped = QUOR_TRY(
        with_context(remote->apply_vocabulary_mappings(plan),
                     format("Failed to apply vocabulary mappings for remote '{}'", remote->id)));
  }
  const Plan& to_write = mapped ? *mapped : plan;
  // The lock is held until return, and the plan folder is created if missing.
  auto lock = QUOR_TRY(with_context(storage_->lock_for_update(), "Failed to write plan file"));
  QUOR_TRY_STATUS(storage_->create_dir_all(storage_->plan_dir()));
  auto text = QUOR_TRY(with_context(to_write.to_toml(), "Failed to serialize plan to TOML"));
  return with_context(storage_->write_string(storage_->plan_dir() / file_name, text),
                      "Failed to write plan file");
}

Result<std::vector<Path>> PlanManager::list_all_plan_files() const {
  Path dir = storage_->plan_dir();
  std::string failure = format("Failed to read plan directory: {}", dir);
  // A missing folder gives not_found with the read-failure context.
  if (!storage_->exists(dir)) {
    return fail(Error(ErrorCode::not_found, "No such file or directory").context(failure));
  }
  auto listed = QUOR_TRY(with_context(storage_->list_files(dir, "*.toml"), failure));
  // Keeps only paths whose extension is exactly ".toml".
  std::erase_if(listed, [](const Path& path) { return path.extension() != ".toml"; });
  return listed;
}

Result<UsageCounts> PlanManager::get_field_usage_stats(std::string_view field) const {
  UsageCounts counts;
  // Unlike get_plans, any unreadable plan file fails the whole count.
  for (const auto& path : QUOR_TRY(list_all_plan_files())) {
    Plan plan = QUOR_TRY(read_plan(*storage_, path));
    QUOR_TRY_STATUS(count_usage(counts, plan, field));
  }
  return counts;
}

Result<uint64_t> PlanManager::replace_field_in_all_plans(std::string_view field,
                                                         std::string_view old_value,
                                                         std::string_view new_value) const {
  uint64_t rewritten = 0;
  // The lock spans the whole loop of reads and rewrites.
  auto lock = QUOR_TRY(with_context(storage_->lock_for_update(), "Failed to write plan file"));
  for (const auto& path : QUOR_TRY(list_all_plan_files())) {
    Plan plan = QUOR_TRY(read_plan(*storage_, path));
    std::string prefix = plan.source + ":";
    // old and new are bare per plan, so one qualified value matches only in its own source's
    // plans.
    std::string_view from = strip_source(old_value, prefix);
    std::string_view to = strip_source(new_value, prefix);
    if (from == to) continue;
    std::vector<std::string>* list = QUOR_TRY(vocabulary_list(plan, field));
    // Only plans that hold the value are rewritten, and the count returned is the number of plans
    // written.
    if (std::find(list->begin(), list->end(), from) == list->end()) continue;
    std::string replacement(to);
    std::replace(list->begin(), list->end(), std::string(from), replacement);
    QUOR_TRY_STATUS(write_plan(plan));
    ++rewritten;
  }
  return rewritten;
}

Result<PluginInstances> PlanManager::remotes(const Workspace& workspace) {
  return workspace.lock_plugin_manager()->plan_remotes();
}

}  // namespace quor
