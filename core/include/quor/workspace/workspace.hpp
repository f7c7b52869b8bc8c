// The workspace binds one ledger (a Storage) to its configuration and to one
// instance of each manager, and is the single source of "now", "today" and
// the ledger's time zone.
//
// Created once per opening and immutable afterwards, so it may be shared by
// all threads. Managers that need the clock, the configuration or another
// manager hold a weak reference (`WorkspaceRef`) and upgrade it at the moment
// of use; once the workspace is gone that fails with "Workspace no longer
// available".
#pragma once

#include <memory>

#include "quor/managers/identity_manager.hpp"
#include "quor/models/config.hpp"
#include "quor/storage/storage.hpp"
#include "quor/workspace/clock.hpp"

namespace quor {

class Workspace {
 public:
  // Over the discovered file-system ledger ($QUOR_DIR or ~/.quor).
  static Result<std::shared_ptr<Workspace>> create(
      std::shared_ptr<const Clock> clock = system_clock());
  // Reads config.toml through `storage`: its read error unchanged, or
  // "Failed to parse config: {}" with the reader's message.
  static Result<std::shared_ptr<Workspace>> with_storage(
      std::shared_ptr<Storage> storage, std::shared_ptr<const Clock> clock = system_clock());

  const Config& config() const { return config_; }
  const std::shared_ptr<Storage>& storage() const { return storage_; }
  const date::time_zone* zone() const { return zone_; }
  const std::shared_ptr<IdentityManager>& identity_manager() const { return identity_manager_; }

  // The clock's current instant read in the configured zone.
  ZonedInstant now() const;
  // The local date of now() in the configured zone.
  CivilDate today() const;

  Workspace(Config config, std::shared_ptr<Storage> storage, std::shared_ptr<const Clock> clock);

 private:
  Config config_;
  std::shared_ptr<Storage> storage_;
  std::shared_ptr<const Clock> clock_;
  const date::time_zone* zone_;
  std::shared_ptr<IdentityManager> identity_manager_;
};

// A non-owning reference to a workspace, for managers that refer back to it.
class WorkspaceRef {
 public:
  WorkspaceRef() = default;
  explicit WorkspaceRef(std::weak_ptr<const Workspace> w) : workspace_(std::move(w)) {}
  // The workspace, or "Workspace no longer available".
  Result<std::shared_ptr<const Workspace>> get() const;

 private:
  std::weak_ptr<const Workspace> workspace_;
};

}  // namespace quor
