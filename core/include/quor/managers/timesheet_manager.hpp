// The life of a timesheet: compiled by an audience plugin from a day's log
// and stamped with the stored log's hash, signed, stored beside its
// metadata under timesheets/<audience>/<date>.json (metadata in
// <date>.json.meta), checked for staleness and submitted with the outcome
// recorded.
//
// Holds its storage and a weak reference to its workspace (for the log,
// identity and plugin managers); operations that need the workspace fail
// with "Workspace no longer available" once it is gone. Caches nothing.
// Audience ids become directory names, so every operation taking one
// refuses an unsafe id ("Invalid audience name '{}'") before touching a
// file. The listing reports skipped entries as "[WARN] " and "[ERROR] "
// lines on standard error, and signing reports missing keys as "Warning: "
// lines. `audiences`, `get_audience` and `submit` hold the workspace's
// plugin-manager lock for their whole duration.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quor/managers/plugin_host.hpp"
#include "quor/models/log.hpp"
#include "quor/models/timesheet.hpp"
#include "quor/storage/storage.hpp"
#include "quor/utils/civil_date.hpp"
#include "quor/utils/error.hpp"
#include "quor/workspace/workspace_ref.hpp"

namespace quor {

class TimesheetManager {
 public:
  using Path = Storage::Path;

  TimesheetManager(std::shared_ptr<Storage> storage, WorkspaceRef workspace)
      : storage_(std::move(storage)), workspace_(std::move(workspace)) {}

  // ---- stored timesheets (no workspace needed) ----

  // Stores the canonical text, then the metadata; writing again replaces
  // both. The two writes are not atomic together.
  Status write_timesheet(const Timesheet& timesheet) const;

  // The stored timesheet, or nothing when its document is absent. Without a
  // metadata file the metadata is the default for `audience_id`.
  Result<std::optional<Timesheet>> get_timesheet(std::string_view audience_id,
                                                 CivilDate date) const;

  // Deletes the document and, when present, the metadata. Fails with
  // "Timesheet for audience '{}' on {} does not exist".
  Status delete_timesheet(std::string_view audience_id, CivilDate date) const;

  // Every stored timesheet (only those of `date` when given), ascending by
  // date, audiences in listing order among equal dates. Bad directory names,
  // undated files and unreadable timesheets are reported and skipped, never
  // changed; a directory that cannot be listed fails the whole listing.
  Result<std::vector<Timesheet>> list_timesheets(std::optional<CivilDate> date) const;

  // The listing filtered to failed submissions.
  Result<std::vector<Timesheet>> find_failed_submissions(std::optional<CivilDate> date) const;

  // ---- operations on the workspace ----

  // Fresh audience instances, one per remote definition.
  Result<PluginInstances> audiences() const;
  // The audience whose id is `audience_id`, or nothing.
  Result<std::shared_ptr<PluginInstance>> get_audience(std::string_view audience_id) const;

  // Has `plugin` compile `log` and stamps the result with the hash of the
  // day's stored log file (which must exist). Fails with "Failed to compile
  // timesheet: {}" when the plugin does.
  Result<Timesheet> compile(const Log& log, PluginInstance& plugin) const;

  // Stored timesheets whose day's log file has changed since compilation.
  // Timesheets without a hash or without a log file are never stale.
  Result<std::vector<Timesheet>> find_stale_timesheets(std::optional<CivilDate> date) const;

  // A copy signed with the identities' keys, in order. An id without a key
  // is reported and skipped; fails with "No valid signing keys found for any
  // of the {} signing IDs" when none of a non-empty list signs.
  Result<Timesheet> sign_timesheet(const Timesheet& timesheet,
                                   const std::vector<std::string>& signing_ids) const;

  // Hands the timesheet to its audience and stores it with the outcome
  // (status, time in UTC, error text). A refusal by the plugin is stored
  // before "Failed to submit timesheet: {}" is returned.
  Status submit(const Timesheet& timesheet) const;

 private:
  Path audience_dir(std::string_view audience_id) const;
  Result<Timesheet> read_timesheet(std::string_view audience_id, CivilDate date,
                                   const Path& path) const;
  Result<TimesheetMeta> read_meta(const Path& path) const;
  Status list_audience(const Path& entry, std::optional<CivilDate> date,
                       std::vector<Timesheet>& out) const;
  Status record_outcome(const Timesheet& timesheet, const Status& outcome,
                        ZonedInstant submitted_at) const;

  std::shared_ptr<Storage> storage_;
  WorkspaceRef workspace_;
};

}  // namespace quor
