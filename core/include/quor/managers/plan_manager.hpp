// The ledger's authority on plans: which plan of each source is in force on
// a date, and everything assembled from those plans when a session starts.
//
// Holds only its storage and caches nothing: every call reads the ledger
// afresh. Thread-safe as far as its storage is.
#pragma once

#include <memory>

#include "quor/models/log.hpp"
#include "quor/storage/storage.hpp"
#include "quor/utils/civil_date.hpp"
#include "quor/utils/error.hpp"

namespace quor {

class PlanManager {
 public:
  explicit PlanManager(std::shared_ptr<Storage> storage) : storage_(std::move(storage)) {}

  const std::shared_ptr<Storage>& storage() const { return storage_; }

  // Qualified tracker id ("source:id") to tracker name, over the plans in
  // force on `date`.
  Result<TrackerMap> get_trackers(CivilDate date) const;

 private:
  std::shared_ptr<Storage> storage_;
};

}  // namespace quor
