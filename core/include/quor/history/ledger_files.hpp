// The files a ledger's history holds, as a sync judges them: a path that
// arrives or is recorded must be a plain file (mode 100644: no symbolic link,
// executable or submodule) with one of the ledger's own names (log names'
// digits ASCII only), never Python's compiled cache, and `.gitignore` and
// `.gitattributes` must hold exactly what quor writes: a merge driver or a
// filter named there would run a command. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quor::history {

// What quor writes as the ledger's .gitignore and .gitattributes.
extern const std::string_view kGitignore;
extern const std::string_view kGitattributes;

// Python's compiled cache of a plugin (a __pycache__ folder, .pyc, .pyo):
// made again on each machine, code no one reviews; never recorded or taken.
bool compiled_python(std::string_view path);

// The content `path` must hold exactly (.gitignore, .gitattributes), or none.
std::optional<std::string_view> exact_content(std::string_view path);

// Why an entry of git mode `mode` (0100644, 0120000, ...) at `path` may not
// be in the ledger's history, its content aside; none when it may. The path
// is shown with U+FFFD for bytes that are not UTF-8.
std::optional<std::string> entry_refusal(uint32_t mode, std::string_view path);

// The offset of the first byte that does not begin valid UTF-8 (overlong
// forms, surrogates and code points past U+10FFFF refused), or none.
std::optional<size_t> invalid_utf8_at(std::string_view text);

// `text` with each invalid UTF-8 sequence shown as U+FFFD, as Python's
// decoding with errors="replace" shows it.
std::string shown_utf8(std::string_view text);

}  // namespace quor::history
