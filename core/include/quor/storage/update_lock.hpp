// Exclusion of a ledger's read-modify-write changes (storage.hpp's
// `lock_for_update`): the guard a change holds for its span, the lock a
// storage may add across processes, and how a thread waits for either.
//
// Readers never take these locks: files are replaced by renaming, so a reader
// sees the old file or the new one.
#pragma once

#include <functional>
#include <memory>

namespace quor {

class Storage;

// Runs `wait`, a call that blocks until another thread or process lets go.
// The binding installs one that lets other interpreter threads run meanwhile
// (the holder may need the interpreter to finish); the default just calls it.
using LockWait = void (*)(const std::function<void()>& wait);
// Installed once, before any thread takes a lock.
void set_lock_wait(LockWait wait);
void wait_for_lock(const std::function<void()>& wait);

// A lock a storage holds across processes; released when destroyed.
class LedgerFileLock {
 public:
  virtual ~LedgerFileLock() = default;
};

// Held for the span of one change of ledger files; releases on destruction.
// Move-only. A default-constructed guard holds nothing.
class UpdateLock {
 public:
  UpdateLock() = default;
  explicit UpdateLock(Storage& storage) : storage_(&storage) {}
  ~UpdateLock() { release(); }
  UpdateLock(UpdateLock&& other) noexcept : storage_(other.storage_) { other.storage_ = nullptr; }
  UpdateLock& operator=(UpdateLock&& other) noexcept;
  UpdateLock(const UpdateLock&) = delete;
  UpdateLock& operator=(const UpdateLock&) = delete;

  void release();

 private:
  Storage* storage_ = nullptr;
};

}  // namespace quor
