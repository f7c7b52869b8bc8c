// The index (.git/index) brought in step with a change by rewriting only the
// entries of the paths it touched: the other entries' bytes are copied as
// they are, the cached trees of the touched folders are marked stale, and the
// checksum is taken once over the file written. libgit2's own update reads
// every entry into memory, compares the whole index with the work tree for
// entries it cannot tell clean, and writes every entry back, which at ten
// years of days was most of a change's cost. Here the old index is mapped,
// not copied, and the new one written from slices of it; the hash states
// of the index written last are saved beside it (.git/quor-index-checksums),
// so that the next change hashes only the bytes after the first it changes.
//
// Only the common forms are handled here: versions 2 and 3, no extension
// but the cached trees, no conflict and no flag on a touched path. Anything
// else (no index yet, a split or sparse index, an untracked cache) is left
// to libgit2, as is an index whose checksum is wrong, so its error is the
// one reported.
#pragma once

#include <string>
#include <vector>

#include "history/repository.hpp"

namespace quor::history {

enum class IndexUpdate { kWritten, kLocked, kLeftToLibgit2 };

// Sets the entries of `updates` in the index at `index_path` of the work
// tree `workdir`, under the index's lock file (`kLocked` when another holds
// it: nothing is written).
Result<IndexUpdate> update_index_file(const std::string& index_path, const std::string& workdir,
                                      const std::vector<PathUpdate>& updates);

}  // namespace quor::history
