// The process-wide journal of changed files (change_journal.hpp).
#include "quor/storage/change_journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <unordered_set>

#include "storage/read_file.hpp"

namespace quor {
namespace fs = std::filesystem;
namespace {

struct Journal {
  std::mutex mutex;
  std::atomic<bool> on{false};
  std::vector<JournalEntry> entries;       // guarded by mutex
  std::unordered_set<std::string> noted;   // guarded by mutex
};

Journal& journal() {
  static Journal* instance = new Journal();  // never destroyed: writers may run at exit
  return *instance;
}

// The file's bytes, or none when it cannot be read as a file (absent, a
// directory, a dangling link, a fifo), read as the storage reads a file.
std::optional<std::string> current_content(const fs::path& path) {
  // Not blocking: a fifo in a log's place is not a file, and is not waited on.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string content;
  bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              read_to_end(fd, content, static_cast<size_t>(st.st_size));
  ::close(fd);
  if (!read) return std::nullopt;
  return content;
}

}  // namespace

void start_change_journal() {
  Journal& j = journal();
  std::lock_guard lock(j.mutex);
  j.entries.clear();
  j.noted.clear();
  j.on = true;
}

std::vector<JournalEntry> take_change_journal() {
  Journal& j = journal();
  std::lock_guard lock(j.mutex);
  std::vector<JournalEntry> taken = std::move(j.entries);
  j.entries.clear();
  j.noted.clear();
  return taken;
}

void note_change(const fs::path& path) {
  Journal& j = journal();
  if (!j.on) return;
  std::lock_guard lock(j.mutex);
  if (!j.noted.insert(path.native()).second) return;
  j.entries.push_back({path, current_content(path)});
}

}  // namespace quor
