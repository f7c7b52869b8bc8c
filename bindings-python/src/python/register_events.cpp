// start_watching, EventStream and QuorEvent: change events of a ledger.
//
// EventStream.__next__ is the one method that releases the GIL while it
// waits, in slices of 100 ms with the pending signal handlers run in
// between, so Ctrl-C stops a blocked loop promptly.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "python/registry.hpp"
#include "quor/storage/event_stream.hpp"
#include "quor/storage/file_system_storage.hpp"
#include "quor/utils/strings.hpp"

namespace quor::py {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct PyQuorEvent {
  std::string event_type;
  std::string path;
};

struct PyEventStream {
  explicit PyEventStream(EventReceiver r) : receiver(std::move(r)) {}
  EventReceiver receiver;  // used only by the holder of the borrow
  std::optional<std::string> ended;  // why next() ended the iteration, once it did
  std::atomic<bool> borrowed{false};
  std::atomic<bool> close_requested{false};
};

// Closes the receiver once a close was asked for and nobody is using it.
// Both close() and the end of next() call this after their own step, so
// whichever comes last does the closing.
void close_if_requested(PyEventStream& stream) {
  if (!stream.close_requested || stream.borrowed.exchange(true)) return;
  stream.receiver.close();
  stream.borrowed = false;
}

// Exclusive use of a stream for one call; a second thread is refused.
class Borrow {
 public:
  explicit Borrow(PyEventStream& stream) : stream_(stream) {
    if (stream_.borrowed.exchange(true)) raise(PyExc_RuntimeError, "Already borrowed");
  }
  ~Borrow() {
    stream_.borrowed = false;
    close_if_requested(stream_);
  }
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;

 private:
  PyEventStream& stream_;
};

// "~/x" (and "~/~/x") names x in the home directory; other paths stay.
fs::path expand_home(const std::string& path) {
  if (path.empty() || path.front() != '~') return path;
  auto home = FileSystemStorage::home_dir();
  if (!home) return path;
  std::string_view rest = path;
  while (rest.starts_with("~/")) rest.remove_prefix(2);
  return *home / rest;
}

pyb::object start_watching(const std::string& path) {
  auto storage = FileSystemStorage::at_path(expand_home(path));
  auto handle = storage->spawn_event_stream();
  if (!handle) raise(PyExc_RuntimeError, "Event streams not supported");
  // The handle goes at once: the subscription alone keeps the watcher.
  return pyb::cast(new PyEventStream(handle->subscribe()), pyb::return_value_policy::take_ownership);
}

// Waits for one slice without the GIL. A daemon thread still waiting when
// the interpreter shuts down must not take the GIL back: the interpreter
// would end the thread with an unwind that aborts the process.
bool interpreter_finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
  return Py_IsFinalizing() != 0;
#else
  return _Py_IsFinalizing() != 0;
#endif
}

Received<StorageEvent> receive_slice(PyEventStream& stream) {
  PyThreadState* state = PyEval_SaveThread();
  Received<StorageEvent> got = stream.receiver.receive_for(100ms);
  while (interpreter_finalizing()) ::pause();
  PyEval_RestoreThread(state);
  return got;
}

// Ends the iteration, remembering why; a watcher that could not be set up
// is the reason behind its closed channel.
[[noreturn]] void end_stream(PyEventStream& stream, const char* message) {
  if (!stream.ended) stream.ended = stream.receiver.failure().value_or(message);
  throw pyb::stop_iteration(message);
}

pyb::object next_event(PyEventStream& stream) {
  Borrow borrow(stream);
  for (;;) {
    if (stream.close_requested) end_stream(stream, "Event stream closed");
    std::optional<Received<StorageEvent>> got = receive_slice(stream);
    switch (got->status) {
      case RecvStatus::kValue:
        return pyb::cast(PyQuorEvent{std::string(got->value->type_name()),
                                     path_to_utf8_lossy(got->value->path)});
      case RecvStatus::kLagged:
        end_stream(stream, "Event stream lagged (too slow consuming events)");
      case RecvStatus::kClosed:
        end_stream(stream, "Event stream closed");
      case RecvStatus::kTimeout:
        if (PyErr_CheckSignals() != 0) throw pyb::error_already_set();
    }
  }
}

std::string event_text(const PyQuorEvent& e) {
  return format("QuorEvent(type='{}', path='{}')", e.event_type, e.path);
}

void register_quor_event(ModuleBuilder& top) {
  auto cls = make_class<PyQuorEvent>("QuorEvent", "A change of a log or plan file.", false);
  cls.def_property_readonly("event_type", [](const PyQuorEvent& e) { return e.event_type; });
  cls.def_property_readonly("path", [](const PyQuorEvent& e) { return e.path; });
  cls.def("__str__", &event_text);
  cls.def("__repr__", &event_text);
  top.add("QuorEvent", cls);
}

void register_event_stream(ModuleBuilder& top) {
  auto cls = make_class<PyEventStream>(
      "EventStream", "An iterator of QuorEvent objects from a watched ledger.", false);
  cls.def("__iter__", [](pyb::object self) { return self; });
  cls.def("__next__", &next_event);
  def_method(cls, "close($self)\n--\n\nClose the event stream.",
             [](pyb::handle self, const Args&) -> pyb::object {
               // From any thread: a next() waiting elsewhere sees the request
               // within one slice and ends the iteration.
               auto& stream = self.cast<PyEventStream&>();
               stream.close_requested = true;
               close_if_requested(stream);
               return pyb::none();
             });
  cls.def_property_readonly(
      "end_reason",
      [](const PyEventStream& stream) -> pyb::object {
        const auto& reason = stream.ended ? stream.ended : stream.receiver.failure();
        return reason ? pyb::object(pyb::str(*reason)) : pyb::none();
      },
      "Why the stream ended, or None while it can still yield: \"Event stream closed\", "
      "\"Event stream lagged (too slow consuming events)\", or, when no watcher could be set "
      "up, the reason (for example \"Failed to create filesystem watcher: Too many open "
      "files\"); that one is known as soon as start_watching returns.");
  top.add("EventStream", cls);
}

}  // namespace

void register_events(ModuleBuilder& top) {
  top.add("start_watching",
          make_function(top.module(),
                        "start_watching(path)\n--\n\n"
                        "Start watching a quor repository for changes.\n\n"
                        "Args:\n    path: the repository root (for example \"~/.quor\")\n\n"
                        "Returns:\n    An iterator of QuorEvent objects.\n\n"
                        "The logs and plans folders are watched only if they exist at the "
                        "call: on a folder that is not a ledger yet, the stream never yields, "
                        "even once a ledger is created there (call again after creating it).",
                        [](pyb::handle, const Args& a) -> pyb::object {
                          return start_watching(to_str(a[0], "path"));
                        }));
  register_quor_event(top);
  register_event_stream(top);
}

}  // namespace quor::py
