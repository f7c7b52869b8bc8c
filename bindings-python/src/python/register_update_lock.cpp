// A storage's update lock as a Python context manager, and the journal of
// changed files, for Python code that changes ledger files itself (the
// command's history: undo and sync write through the storage under the lock).
#include <optional>

#include "python/registry.hpp"
#include "python/storages.hpp"
#include "quor/storage/change_journal.hpp"

namespace quor::py {
namespace {

// Behind `with storage.lock_for_update():`. Entered and left on one thread,
// as a with statement does; a lock never left is released when the object goes.
struct PyUpdateLock {
  pyb::object owner;  // the Python storage object: keeps its storage alive
  Storage* storage = nullptr;
  std::optional<UpdateLock> held;
};

pyb::handle update_lock_class() {
  static pyb::handle cls = [] {
    auto made = make_class<PyUpdateLock>(
        "UpdateLock", "The update lock of a ledger's storage, held inside a with statement.",
        false);
    def_method(made, "__enter__($self)\n--\n\n",
               [](pyb::handle self, const Args&) -> pyb::object {
                 auto& lock = self.cast<PyUpdateLock&>();
                 if (lock.held) raise(PyExc_RuntimeError, "The update lock is already held");
                 lock.held = unwrap(lock.storage->lock_for_update(), PyExc_RuntimeError);
                 return pyb::none();
               }, kBlocking);
    def_method(made, "__exit__($self, exc_type, exc_value, traceback)\n--\n\n",
               [](pyb::handle self, const Args&) -> pyb::object {
                 self.cast<PyUpdateLock&>().held.reset();
                 return pyb::bool_(false);
               });
    return made.release();
  }();
  return cls;
}

pyb::list journal_to_py(const std::vector<JournalEntry>& entries) {
  pyb::list out;
  for (const auto& entry : entries) {
    pyb::object before = entry.before ? pyb::object(pyb::bytes(*entry.before)) : pyb::none();
    out.append(pyb::make_tuple(path_to_py(entry.path), before));
  }
  return out;
}

}  // namespace

void def_update_lock(pyb::handle cls, StorageOf storage_of) {
  update_lock_class();
  def_method(cls,
             "lock_for_update($self)\n--\n\nThe ledger's update lock, for a with statement: "
             "every other change of the ledger (in this process and, on the file system, in "
             "others) waits until the block ends.",
             [storage_of](pyb::handle self, const Args&) -> pyb::object {
               return pyb::cast(PyUpdateLock{pyb::reinterpret_borrow<pyb::object>(self),
                                             &storage_of(self), std::nullopt});
             });
}

void def_change_journal(pyb::handle cls) {
  def_staticmethod(cls,
                   "start_change_journal()\n--\n\nRecord, from now on, every file this process "
                   "writes or deletes through a file-system storage (or as a key file).",
                   [](pyb::handle, const Args&) {
                     start_change_journal();
                     return pyb::none();
                   });
  def_staticmethod(cls,
                   "take_change_journal()\n--\n\nThe files changed since the journal was "
                   "started or last taken, in order, as (path, content before the first "
                   "change, or None when there was no file).",
                   [](pyb::handle, const Args&) -> pyb::object {
                     return journal_to_py(take_change_journal());
                   });
}

}  // namespace quor::py
