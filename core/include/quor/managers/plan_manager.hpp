// The ledger's authority on plans: which plan of each source is in force on
// a date, and everything assembled from those plans when a session starts
// (qualified vocabulary, trackers, hints, tracker mappings). It also writes
// plans (through the vocabulary mappings of their remote), counts and
// renames vocabulary values across all plan files, and hands out the
// plan-remote plugin instances.
//
// Which files count on a date: per source named in the file name, only the
// newest file dated on or before the date is opened; its plan is in force
// when its own valid_from..valid_until (both inclusive) covers the date, and
// it is filed under the source written inside it. A plan file that cannot be
// read fails every operation that needs it, unless the manager is told to
// skip such files (set_skip_unreadable): then the other sources' plans are
// still in force and the skipped files are handed to the caller to name.
//
// Holds its storage and that setting and caches nothing: every call reads
// the ledger afresh. The skipped files are kept under a lock of their own;
// otherwise thread-safe as far as its storage is.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quor/managers/plugin_host.hpp"
#include "quor/models/log.hpp"
#include "quor/models/plan.hpp"
#include "quor/models/remote.hpp"
#include "quor/storage/storage.hpp"
#include "quor/utils/civil_date.hpp"
#include "quor/utils/error.hpp"

namespace quor {

class Workspace;

// Plans in force by their source. Ordered by source so that everything
// assembled from several plans comes out in the same order every time.
using PlanMap = std::map<std::string, Plan>;

// Value (or tracker id) to the number of times plan files use it.
using UsageCounts = std::unordered_map<std::string, uint64_t>;

// Everything a session start needs, from one reading of the plans.
struct StartData {
  std::vector<std::string> roles{};     // qualified, sorted, distinct
  std::vector<std::string> impacts{};   // likewise
  std::vector<std::string> modes{};     // likewise
  std::vector<std::string> subjects{};  // likewise
  TrackerMap trackers{};                // qualified id -> name
  std::vector<SessionHint> hints{};
  std::vector<TrackerMapping> tracker_mappings{};
};

// A plan file left out because it does not read: its path and why, without
// the "Failed to parse plan file" that names the path.
struct SkippedPlanFile {
  Storage::Path path;
  std::string reason;
};

class PlanManager {
 public:
  explicit PlanManager(std::shared_ptr<Storage> storage) : storage_(std::move(storage)) {}

  const std::shared_ptr<Storage>& storage() const { return storage_; }

  // The plan of each source in force on `date`.
  Result<PlanMap> get_plans(CivilDate date) const;

  // "source:value" for every value of the plans in force, sorted byte-wise
  // and without repeats.
  Result<std::vector<std::string>> get_roles(CivilDate date) const;
  Result<std::vector<std::string>> get_impacts(CivilDate date) const;
  Result<std::vector<std::string>> get_modes(CivilDate date) const;
  Result<std::vector<std::string>> get_subjects(CivilDate date) const;

  // Qualified tracker id ("source:id") to tracker name, over the plans in
  // force on `date`.
  Result<TrackerMap> get_trackers(CivilDate date) const;

  // The first plan in force whose trackers hold the unqualified
  // `tracker_id`; nothing when none does.
  Result<std::optional<Plan>> get_plan_by_tracker_id(std::string_view tracker_id,
                                                     CivilDate date) const;

  // The plan of the source "local" in force on `date`, if any.
  Result<std::optional<Plan>> get_local_plan(CivilDate date) const;
  // As get_local_plan, else a new empty local plan valid from `date`, which
  // is not written.
  Result<Plan> get_local_plan_or_create(CivilDate date) const;

  // Stores `plan` as "{source}.{YYYYMMDD}.toml", rewritten first through
  // the mappings of the remote named like its source. Refuses a source that
  // cannot be a file name before touching anything; writes nothing unless
  // every earlier step succeeded.
  Status write_plan(const Plan& plan) const;

  // The hints of the plans in force, as written in their files.
  Result<std::vector<SessionHint>> get_session_hints(CivilDate date) const;
  // The tracker mappings of each plan in force whose source has a remote.
  Result<std::vector<TrackerMapping>> get_tracker_mappings(CivilDate date) const;
  // All of the above from one listing and one read of each file.
  Result<StartData> get_start_data(CivilDate date) const;

  // How often each value of `field` ("role", "mode", "impact", "subject",
  // "tracker") occurs across all plan files, whatever their dates.
  // "Unsupported field: {}" for another field once a file has been read.
  Result<UsageCounts> get_field_usage_stats(std::string_view field) const;

  // Renames `old_value` to `new_value` in the `field` list ("role", "mode",
  // "impact", "subject") of every plan file, accepting values qualified with
  // the plan's source; rewrites only the files that change (each through
  // write_plan) and returns their number. Not atomic across files.
  Result<uint64_t> replace_field_in_all_plans(std::string_view field, std::string_view old_value,
                                              std::string_view new_value) const;

  // With `skip` set, get_plans and everything built on it leave out a plan
  // file that cannot be read or parsed instead of failing, and keep it for
  // take_skipped_files: one client's broken plan then does not stop work
  // for the others. Off by default.
  void set_skip_unreadable(bool skip);
  // The files left out since the last call, each once, in the order met.
  std::vector<SkippedPlanFile> take_skipped_files();

  // The plan-remote plugin instances of `workspace`, with its plugin
  // manager held under the workspace's lock for the whole call.
  static Result<PluginInstances> remotes(const Workspace& workspace);

 private:
  Result<std::vector<Storage::Path>> find_plan_files_for_date(CivilDate date) const;
  // Every ".toml" file of the plan directory, whatever its name says.
  Result<std::vector<Storage::Path>> list_all_plan_files() const;
  Result<std::vector<TrackerMapping>> tracker_mappings_of(const Plan& plan,
                                                          const char* failure) const;
  Result<Plan> read_plan_file(const Storage::Path& path) const;
  // Whether the unreadable `path` is to be skipped; records it when so.
  bool skipped(const Storage::Path& path, const Error& error) const;

  struct Skipping {
    std::mutex mutex;
    bool on = false;
    std::vector<SkippedPlanFile> files;
  };

  std::shared_ptr<Storage> storage_;
  std::shared_ptr<Skipping> skipping_ = std::make_shared<Skipping>();
};

}  // namespace quor
