// The process-wide journal of changed files (change_journal.hpp).
#include "quor/storage/change_journal.hpp"

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <unordered_set>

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
// directory, a dangling link).
std::optional<std::string> current_content(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
