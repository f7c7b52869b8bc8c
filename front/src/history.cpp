/*
 * Builds the subject line for a history record and records a journal of changes under the
 * storage's update lock. history_subject prefers the change descriptions, else rebuilds the typed
 * command with each argument shell-quoted. record_history returns a warning only when recording
 * failed after a change was made, and nothing in every other case.
 */
#include "quor/front/history.hpp"

#include "quor/front/terminal.hpp"
#include "quor/history/recording.hpp"

namespace quor::front {
namespace {

// Characters that need no quoting in a POSIX shell word.
bool shell_safe(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
}

Result<std::optional<history::CommitId>> record_locked(Storage& storage,
                                                      const std::vector<JournalEntry>& journal,
                                                      std::string_view subject) {
  // The lock is held until this function returns, so history is written while no other update
  // runs; a failure to lock is returned as the error.
  Result<UpdateLock> lock = storage.lock_for_update();
  if (!lock) return fail(lock.error());
  return history::record_change(storage.base_dir(), journal, subject);
}

}  // namespace

std::string shell_quoted(std::string_view text) {
  if (text.empty()) return "''";
  bool safe = true;
  // Any single character outside the set makes the whole text quoted.
  for (char c : text) safe = safe && shell_safe(c);
  if (safe) return std::string(text);
  std::string out = "'";
  // Each single quote becomes '"'"': close, a quote in double quotes, reopen. Example: it's
  // becomes 'it'"'"'s'.
  for (char c : text) out += c == '\'' ? std::string("'\"'\"'") : std::string(1, c);
  return out + "'";
}

std::string history_subject(const std::vector<std::string>& changes, std::string_view command,
                            const std::vector<std::string>& args) {
  std::string subject;
  for (const std::string& change : changes) subject += (subject.empty() ? "" : "; ") + change;
  // Change descriptions, joined with "; ", take precedence over the command line.
  if (!subject.empty()) return subject;
  subject = "quor";
  if (!command.empty()) subject += " " + std::string(command);
  for (const std::string& arg : args) subject += " " + shell_quoted(arg);
  return subject;
}

std::optional<std::string> record_history(Storage& storage,
                                          const std::vector<JournalEntry>& journal,
                                          std::string_view subject) {
  // When the journal touches no paths history records, nothing is recorded and no warning given.
  if (history::recorded_paths(storage.base_dir(), journal).empty()) return std::nullopt;
  Result<std::optional<history::CommitId>> made = record_locked(storage, journal, subject);
  // A failure warns only if history::changed_since reports a change in the journal.
  if (made || !history::changed_since(journal)) return std::nullopt;
  return "Warning: the change was made but not recorded in history: " +
         visible_text(failure_of(made.error()).message) + "\n";
}

}  // namespace quor::front
