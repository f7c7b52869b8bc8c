// The history step every command that may change the ledger ends with, as
// both fronts run it: the subject of its commit, and the commit of exactly
// the files the command wrote (quor/history/recording.hpp), under the
// ledger's update lock. A failure to record is a warning, and only when a
// file was changed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quor/storage/change_journal.hpp"
#include "quor/storage/storage.hpp"

namespace quor::front {

// The commit's subject: the command's own history entries joined by "; ",
// else its command line as a shell would read it ("quor <command> <args>",
// each argument quoted where it needs to be).
std::string history_subject(const std::vector<std::string>& changes, std::string_view command,
                            const std::vector<std::string>& args);

// `text` quoted for a POSIX shell where it holds anything but letters,
// digits and @%+=:,./- (empty: '').
std::string shell_quoted(std::string_view text);

// Commits what `journal` holds of the ledger of `storage` (a file-system
// storage) with `subject`, holding its update lock. The line to write on
// standard error when that fails after a file was changed, else none.
std::optional<std::string> record_history(Storage& storage,
                                          const std::vector<JournalEntry>& journal,
                                          std::string_view subject);

}  // namespace quor::front
