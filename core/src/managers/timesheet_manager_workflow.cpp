// The timesheet operations that reach the workspace: audiences (under the
// plugin-manager lock), compilation against the stored log, staleness,
// signing with the ledger's identities, and submission with its outcome
// recorded.
#include "quor/managers/timesheet_manager.hpp"
#include "quor/utils/safe_name.hpp"
#include "quor/utils/strings.hpp"
#include "quor/workspace/workspace.hpp"

namespace quor {
namespace {

// `error` under a new outermost message that repeats its own: "{prefix}{text}".
Error prefixed(Error error, std::string_view prefix) {
  std::string message = std::string(prefix) + error.outermost();
  return std::move(error).context(std::move(message));
}

bool is_stale(const Timesheet& sheet, const LogManager& logs) {
  if (!sheet.meta.log_hash) return false;
  auto text = logs.read_log_raw(sheet.date);
  return text && Log::calculate_hash(*text) != *sheet.meta.log_hash;
}

}  // namespace

Result<PluginInstances> TimesheetManager::audiences() const {
  auto workspace = QUOR_TRY(workspace_.get());
  auto host = workspace->lock_plugin_manager();
  return host->audiences();
}

Result<std::shared_ptr<PluginInstance>> TimesheetManager::get_audience(
    std::string_view audience_id) const {
  auto workspace = QUOR_TRY(workspace_.get());
  auto host = workspace->lock_plugin_manager();
  return host->get_audience_by_id(audience_id);
}

// The hash is that of the stored file, not of `log`: staleness is judged
// against what is on disk.
Result<Timesheet> TimesheetManager::compile(const Log& log, PluginInstance& plugin) const {
  auto workspace = QUOR_TRY(workspace_.get());
  std::string text = QUOR_TRY(workspace->log_manager()->read_log_raw(log.date()));
  auto sheet = plugin.compile_time_sheet(log);
  if (!sheet) return fail(prefixed(std::move(sheet).error(), "Failed to compile timesheet: "));
  sheet->meta.log_hash = Log::calculate_hash(text);
  return sheet;
}

Result<std::vector<Timesheet>> TimesheetManager::find_stale_timesheets(
    std::optional<CivilDate> date) const {
  auto workspace = QUOR_TRY(workspace_.get());
  auto sheets = QUOR_TRY(list_timesheets(date));
  const LogManager& logs = *workspace->log_manager();
  std::erase_if(sheets, [&logs](const Timesheet& sheet) { return !is_stale(sheet, logs); });
  return sheets;
}

Result<Timesheet> TimesheetManager::sign_timesheet(
    const Timesheet& timesheet, const std::vector<std::string>& signing_ids) const {
  auto workspace = QUOR_TRY(workspace_.get());
  const IdentityManager& identities = *workspace->identity_manager();
  Timesheet current = timesheet;
  size_t signatures = 0;
  for (const auto& id : signing_ids) {
    auto key = QUOR_TRY(
        with_context(identities.get_identity(id), format("Failed to get identity '{}'", id)));
    if (!key) {
      write_to_stderr(format("Warning: No identity key found for '{}'\n", id));
      continue;
    }
    current = QUOR_TRY(
        with_context(current.sign(id, *key), format("Failed to sign with identity '{}'", id)));
    ++signatures;
  }
  if (!signing_ids.empty() && signatures == 0) {
    return fail(
        ErrorCode::not_found,
        format("No valid signing keys found for any of the {} signing IDs", signing_ids.size()));
  }
  return current;
}

// The audience id is checked before the plugin sees the timesheet: an
// outcome that could not be stored must not follow a real submission.
Status TimesheetManager::submit(const Timesheet& timesheet) const {
  auto workspace = QUOR_TRY(workspace_.get());
  const std::string& audience_id = timesheet.meta.audience_id;
  QUOR_TRY_STATUS(check_file_name("audience", audience_id));
  auto host = workspace->lock_plugin_manager();
  ZonedInstant submitted_at = workspace->now().in_zone(utc_zone());
  auto audience = QUOR_TRY(host->get_audience_by_id(audience_id));
  if (!audience) return fail(ErrorCode::not_found, format("No audience found for {}", audience_id));
  Status outcome = audience->submit_timesheet(timesheet);
  return record_outcome(timesheet, outcome, submitted_at);
}

// A refusal is stored before it is reported, so the caller's error never
// stands for an outcome the ledger does not know.
Status TimesheetManager::record_outcome(const Timesheet& timesheet, const Status& outcome,
                                        ZonedInstant submitted_at) const {
  if (outcome) {
    return write_timesheet(
        timesheet.with_submission_result(SubmissionStatus::success, std::nullopt, submitted_at));
  }
  const std::string& reason = outcome.error().outermost();
  QUOR_TRY_STATUS(write_timesheet(
      timesheet.with_submission_result(SubmissionStatus::failed, reason, submitted_at)));
  return fail(prefixed(outcome.error(), "Failed to submit timesheet: "));
}

}  // namespace quor
