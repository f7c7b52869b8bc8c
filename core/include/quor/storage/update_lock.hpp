// Exclusion of a ledger's read-modify-write changes (storage.hpp's
// `lock_for_update`): the guard a change holds for its span, the lock a
// storage may add across processes, how a thread waits for either, and how
// a wait (or a long change) learns that its caller wants it to stop.
//
// Readers never take these locks: files are replaced by renaming, so a reader
// sees the old file or the new one.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "quor/utils/error.hpp"

namespace quor {

class Storage;

// Runs `wait`, a call that blocks until another thread or process lets go.
// The binding installs one that lets other interpreter threads run meanwhile
// (the holder may need the interpreter to finish); the default just calls it.
using LockWait = void (*)(const std::function<void()>& wait);
// Installed once, before any thread takes a lock.
void set_lock_wait(LockWait wait);
void wait_for_lock(const std::function<void()>& wait);

// Whether the caller asked the operation under way to stop (Ctrl-C in an
// interpreter). Checked between the tries of a lock wait and between the
// files of a long change, so that a stop leaves nothing half done. The
// binding installs the check once; the default never asks to stop.
using InterruptCheck = bool (*)();
void set_interrupt_check(InterruptCheck check);
bool interrupt_requested();

// Calls `try_take` (which may itself wait one short slice) through
// wait_for_lock until it returns true; between tries asks
// interrupt_requested(). False when asked to stop first.
bool wait_until_taken(const std::function<bool()>& try_take);

// The error of an operation stopped on request; `what` says how far it got.
Error interrupted(std::string what);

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
