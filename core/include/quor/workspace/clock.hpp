// Where "now" comes from. The workspace takes a clock so that tests of now,
// today and midnight carry-over run at fixed instants.
#pragma once

#include <atomic>
#include <memory>

#include "quor/utils/zoned_instant.hpp"

namespace quor {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const = 0;
};

// The system clock; one shared instance.
std::shared_ptr<const Clock> system_clock();

// A clock that stays where it is set. Thread-safe.
class ManualClock : public Clock {
 public:
  explicit ManualClock(Instant start) : now_(start.time_since_epoch().count()) {}
  Instant now() const override { return Instant(Nanos(now_.load())); }
  void set(Instant t) { now_ = t.time_since_epoch().count(); }
  void advance(Nanos d) { now_ += d.count(); }

 private:
  std::atomic<Nanos::rep> now_;
};

}  // namespace quor
