// Which ledger a command line works on, as every front of the command finds
// it: the root option -L/--ledger when given, else the module's own discovery
// ($QUOR_DIR, else ~/.quor); and whether that ledger keeps a history. The
// native front decides from them whether to answer a line itself; the Python
// command opens, records and syncs there.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "quor/utils/error.hpp"

namespace quor::front {

// The ledger directory of a command line whose -L/--ledger value is
// `option` (none, or empty, when it names none). Fails as the module's
// discovery does when no home directory can be found.
Result<std::filesystem::path> ledger_dir(const std::optional<std::string>& option);

// Whether the ledger at `ledger` keeps a history: it holds ".git" (one stat,
// no process). Fails (io, naming the path) when the file system cannot tell,
// as when the ledger's directory may not be searched.
Result<bool> has_history(const std::filesystem::path& ledger);

}  // namespace quor::front
