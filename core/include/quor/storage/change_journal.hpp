// A record of the files this process changes on disk, kept for a caller that
// must know exactly what it wrote: the command's history commits only those
// paths, and commits first, as a change made elsewhere, a file that already
// differed before this process changed it.
//
// The journal is process-wide, off until started, and safe to use from
// several threads. Every whole-file write and delete of the file-system
// storage (and of key files) notes its path before it touches the file; the
// first note of a path keeps the file's content at that moment.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quor {

struct JournalEntry {
  std::filesystem::path path;          // as the writer named it
  std::optional<std::string> before;   // the content before the first change; none: absent
};

// Turns the journal on and empties it.
void start_change_journal();
// The paths noted since the journal was started or last taken, in the order
// first noted; the journal stays on, empty.
std::vector<JournalEntry> take_change_journal();
// Called before a write or delete of `path`; nothing when the journal is off.
void note_change(const std::filesystem::path& path);

}  // namespace quor
