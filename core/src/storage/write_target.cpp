// Where a whole-file write lands (storage/write_target.hpp). The ledger and
// the written path are each resolved once per write; a link at the file
// itself costs one more resolution, of where it leads.
#include "storage/write_target.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "quor/storage/change_journal.hpp"
#include "quor/storage/file_system_storage.hpp"
#include "quor/utils/strings.hpp"

namespace quor {
namespace fs = std::filesystem;
namespace {

Error os_error(int err) { return Error(ErrorCode::io, std::strerror(err)); }

// The real file behind `path`, following symbolic links one by one, so that
// a write replaces the target and keeps the link, also when the target does
// not exist yet. A loop of links fails (ELOOP) instead of replacing one.
Result<fs::path> resolve_target(const fs::path& path) {
  fs::path at = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(at, ec)) return at;
    fs::path next = fs::read_symlink(at, ec);
    if (ec) return fail(Error(ErrorCode::io, ec.message()));
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return fail(os_error(ELOOP));
}

// `path` with every link on its way resolved (a missing tail kept as
// named), or the error that stopped the resolution.
Result<fs::path> resolved_location(const fs::path& path) {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(path, ec);
  if (ec) return fail(Error(ErrorCode::io, ec.message()));
  return real;
}

bool lies_below(const fs::path& root, const fs::path& path) {
  auto at = path.begin();
  for (const fs::path& part : root) {
    if (part.empty()) continue;  // the empty name a trailing separator gives
    if (at == path.end() || *at != part) return false;
    ++at;
  }
  return at != path.end();
}

// A write may follow links, of the file or of a folder on its way, only
// while they stay in the ledger (`root`, the ledger's own location resolved,
// since it may itself be reached through a link). `path` is the one
// written, `real` where its links lead.
Status refuse_leaving(const fs::path& root, const fs::path& path, const fs::path& real) {
  if (lies_below(root, real)) return {};
  return fail(ErrorCode::refused, format("{} leads to {}, outside the ledger", path, real));
}

// Refuses `reached` (where `path`'s links have led) when it resolves
// outside `root`.
Status refuse_resolved_leaving(const fs::path& root, const fs::path& path,
                               const fs::path& reached) {
  fs::path real = QUOR_TRY(resolved_location(reached));
  return refuse_leaving(root, path, real);
}

}  // namespace

Error write_error(const fs::path& path, Error e) {
  return std::move(e).context(format("Failed to write file: {}", path));
}

Result<WriteTarget> prepare_target(const fs::path& path, std::optional<unsigned> new_file_mode,
                                   const fs::path& ledger) {
  auto refused = [&](Error e) { return fail(write_error(path, std::move(e))); };
  if (auto nul = refuse_nul(path); !nul) return refused(std::move(nul).error());
  std::optional<fs::path> root;
  bool checked = false;  // whether `path` as it resolves now was found inside
  if (!ledger.empty()) {
    auto real_root = resolved_location(ledger);
    if (!real_root) return refused(std::move(real_root).error());
    root = std::move(*real_root);
    // Checked before any folder is made; a path that does not resolve yet
    // (a file where a folder should be) fails below with its own cause.
    if (auto real = resolved_location(path)) {
      if (auto inside = refuse_leaving(*root, path, *real); !inside) {
        return refused(std::move(inside).error());
      }
      checked = true;
    }
  }
  note_change(path);
  fs::path parent = path.parent_path();
  if (!parent.empty()) {
    if (auto ec = create_private_directories(parent)) {
      return fail(Error(ErrorCode::io, ec.message())
                      .context(format("Failed to create directory: {}", parent)));
    }
  }
  auto resolved = resolve_target(path);
  if (!resolved) return refused(std::move(resolved).error());
  // The resolution above followed every link of an existing path: only a
  // link at the file (which may lead nowhere yet) or a path that did not
  // resolve before its folders were made needs another.
  if (root && (!checked || *resolved != path)) {
    if (auto inside = refuse_resolved_leaving(*root, path, *resolved); !inside) {
      return refused(std::move(inside).error());
    }
  }
  mode_t mode = new_file_mode.value_or(kPrivateFileMode);
  struct stat st;
  if (::stat(resolved->c_str(), &st) == 0) mode = st.st_mode & 07777;
  return WriteTarget{std::move(*resolved), mode};
}

}  // namespace quor
