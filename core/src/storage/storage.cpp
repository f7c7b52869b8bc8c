/*
 * Lays out where each kind of ledger file lives under base_dir and keeps process-wide hooks for
 * waiting on locks and checking for interrupts. It also takes the update lock. lock_for_update
 * takes an in-process mutex, counts holders in update_depth_, and has only the outermost holder
 * take the cross-process lock. UpdateLock gives the lock back through release_update, which undoes
 * both steps. Every wait loops through wait_until_taken, which stops when the interrupt check
 * reports a request.
 */
#include "quor/storage/storage.hpp"

#include <atomic>
#include <chrono>
#include <utility>

#include "quor/models/config.hpp"
#include "quor/utils/strings.hpp"
#include "storage/log_names.hpp"

namespace quor {

Result<std::vector<std::string>> Storage::list_file_names(const Path& dir,
                                                         std::string_view pattern) {
  std::vector<std::string> names;
  // Each path listed by list_files is reduced to its file name, in the order list_files gives.
  for (const Path& path : QUOR_TRY(list_files(dir, pattern))) names.push_back(path.filename());
  return names;
}

Storage::Path Storage::log_file_path(CivilDate date) const {
  // One append, not two: each splits the path anew.
  return base_dir() / ("logs/" + log_file_name(date));
}

Storage::Path Storage::plan_file_path(CivilDate date) const {
  return base_dir() / "plans" / (date.to_string() + ".json");
}

Storage::Path Storage::timesheet_file_path(std::string_view audience, CivilDate date) const {
  return base_dir() / "timesheets" / format("{}.{}.json", audience, date.to_string());
}

Storage::Path Storage::timesheet_meta_file_path(std::string_view audience, CivilDate date) const {
  return base_dir() / "timesheets" / format("{}.{}.meta.json", audience, date.to_string());
}

Storage::Path Storage::remote_file_path(std::string_view remote_id) const {
  return base_dir() / "remotes" / format("{}.toml", remote_id);
}

namespace {

void wait_directly(const std::function<void()>& wait) { wait(); }

// Atomic function pointers let the hooks be swapped while other threads wait; installing null
// restores the default.
std::atomic<LockWait> g_lock_wait{wait_directly};

bool never_interrupted() { return false; }

std::atomic<InterruptCheck> g_interrupt_check{never_interrupted};

// How long one try waits for a thread of this process to let go.
constexpr std::chrono::milliseconds kMutexSlice{100};

}  // namespace

void set_lock_wait(LockWait wait) { g_lock_wait.store(wait ? wait : wait_directly); }

void wait_for_lock(const std::function<void()>& wait) { g_lock_wait.load()(wait); }

void set_interrupt_check(InterruptCheck check) {
  g_interrupt_check.store(check ? check : never_interrupted);
}

bool interrupt_requested() { return g_interrupt_check.load()(); }

// Each try runs inside the installed wait hook. The interrupt check comes only after a failed try,
// so a lock that was taken is never given up; false means an interrupt was requested.
bool wait_until_taken(const std::function<bool()>& try_take) {
  for (;;) {
    bool taken = false;
    wait_for_lock([&] { taken = try_take(); });
    if (taken) return true;
    if (interrupt_requested()) return false;
  }
}

Error interrupted(std::string what) { return Error(ErrorCode::unspecified, std::move(what)); }

// The current hold is released before taking over the other's; self-assignment changes nothing.
UpdateLock& UpdateLock::operator=(UpdateLock&& other) noexcept {
  if (this != &other) {
    release();
    storage_ = other.storage_;
    other.storage_ = nullptr;
  }
  return *this;
}

void UpdateLock::release() {
  if (storage_ != nullptr) std::exchange(storage_, nullptr)->release_update();
}

Result<UpdateLock> Storage::lock_for_update() {
  // An untimed try comes first; only when it fails do 100 ms timed tries alternate with interrupt
  // checks.
  if (!update_mutex_.try_lock() &&
      !wait_until_taken([this] { return update_mutex_.try_lock_for(kMutexSlice); })) {
    return fail(interrupted("Interrupted while waiting for the ledger's update lock"));
  }
  if (update_depth_ == 0) {
    auto held = lock_across_processes();
    if (!held) {
      // The mutex is unlocked when the file lock cannot be taken, so the depth count and mutex
      // stay in step.
      update_mutex_.unlock();
      return fail(std::move(held).error());
    }
    ledger_lock_ = std::move(*held);
  }
  ++update_depth_;
  return UpdateLock(*this);
}

void Storage::release_update() {
  // The file lock is dropped while the mutex is still held, so the next holder finds no lock held
  // and takes its own.
  if (--update_depth_ == 0) ledger_lock_.reset();
  update_mutex_.unlock();
}

Status Storage::init() {
  for (std::string_view name : kLedgerFolders) {
    QUOR_TRY_STATUS(create_dir_all(base_dir() / name));
  }
  auto text = Config::with_system_timezone().to_toml();
  if (!text) {
    // The context repeats the outermost message of the serialization error.
    return fail(std::move(text).error().context(
        format("Failed to serialize default config: {}", text.error().outermost())));
  }
  return write_string(config_file(), *text);
}

}  // namespace quor
