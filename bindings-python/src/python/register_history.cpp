// quor_core._history: recording changes in the ledger's history, for the
// `quor` command's history hooks, its setup and its sync (the native front
// calls the same core functions). Private: an attribute of the module
// outside __all__.
#include "python/registry.hpp"
#include "quor/front/history.hpp"
#include "quor/history/changes.hpp"
#include "quor/history/contents.hpp"
#include "quor/history/merge.hpp"
#include "quor/history/move.hpp"
#include "quor/history/recording.hpp"
#include "quor/history/setup.hpp"
#include "quor/history/trust.hpp"
#include "quor/history/undo.hpp"
#include "quor/storage/file_system_storage.hpp"

namespace quor::py {
namespace {

// The flags are chosen per function: kBlocking or kPlain as given at each call.
void add(pyb::module_& m, const char* name, const char* doc, Impl impl, unsigned flags) {
  m.attr(name) = make_function(m, doc, std::move(impl), flags);
}

// take_change_journal's list of (path, content before or None).
std::vector<JournalEntry> journal_arg(pyb::handle value) {
  // Builds the journal from take_change_journal's list of (path, content before or None).
  std::vector<JournalEntry> journal;
  // Any iterable is accepted, but each item must be a tuple of exactly two; any other item raises
  // through raise_arg_type.
  for (pyb::handle item : pyb::iter(value)) {
    if (!PyTuple_Check(item.ptr()) || PyTuple_GET_SIZE(item.ptr()) != 2) {
      raise_arg_type("journal", "list of pairs", item);
    }
    auto pair = pyb::reinterpret_borrow<pyb::tuple>(item);
    std::optional<std::string> before;
    // The earlier content is read as bytes; None stays an empty optional.
    if (!pair[1].is_none()) before = to_bytes(pair[1], "journal");
    journal.push_back({to_str(pair[0], "journal"), std::move(before)});
  }
  return journal;
}

// None gives no commit, which move_ledger reads as an unborn HEAD.
std::optional<history::CommitId> commit_arg(pyb::handle value, const char* name) {
  if (value.is_none()) return std::nullopt;
  return to_str(value, name);
}

std::map<std::string, std::string> str_map(pyb::handle value, const char* name) {
  std::map<std::string, std::string> out;
  // Every key and every value must convert as str, or to_str raises, naming the argument.
  for (auto [key, item] : to_dict(value, name)) out[to_str(key, name)] = to_str(item, name);
  return out;
}

pyb::dict map_to_py(const std::map<std::string, std::string>& map) {
  pyb::dict out;
  // The result comes out in key order, since it is built from a std::map.
  for (const auto& [key, value] : map) out[pyb::str(key)] = pyb::str(value);
  return out;
}

// A failure is raised as RuntimeError; no new commit comes back as None.
pyb::object commit_to_py(Result<std::optional<history::CommitId>> made) {
  return optional_to_py(unwrap(std::move(made), PyExc_RuntimeError));
}

}  // namespace

void register_history(ModuleBuilder& top) {
  // PyModule_New returns null with a Python error set, which error_already_set rethrows.
  PyObject* module = PyModule_New("_history");
  if (module == nullptr) throw pyb::error_already_set();
  // Stealing the new reference gives `m` ownership, so the module is released if a later
  // registration throws.
  auto m = pyb::reinterpret_steal<pyb::module_>(module);
  add(m, "history_subject",
      "history_subject(changes, command, args)\n--\n\nThe subject of a command's commit: its "
      "history entries, else its command line.",
      [](pyb::handle, const Args& a) -> pyb::object {
        return pyb::str(front::history_subject(to_str_list(a[0], "changes"),
                                               to_str(a[1], "command"), to_str_list(a[2], "args")));
      },
      kPlain);
  add(m, "summarise",
      "summarise(paths, limit)\n--\n\nThe first `limit` paths, then how many more.",
      [](pyb::handle, const Args& a) -> pyb::object {
        // A negative limit is clamped to 0 before the cast to size_t.
        int64_t limit = to_int(a[1], "limit");
        return pyb::str(history::summarise(to_str_list(a[0], "paths"),
                                           static_cast<size_t>(limit < 0 ? 0 : limit)));
      },
      kPlain);
  add(m, "record_history",
      "record_history(ledger, journal, subject)\n--\n\nCommits what the journal holds of the "
      "ledger under its update lock; the warning to write when that failed after a change, "
      "else None.",
      [](pyb::handle, const Args& a) -> pyb::object {
        // A storage object is opened at the ledger path; record_history's warning comes back as a
        // str, or None when there is nothing to warn of.
        auto storage = FileSystemStorage::at_path(to_str(a[0], "ledger"));
        return optional_to_py(
            front::record_history(*storage, journal_arg(a[1]), to_str(a[2], "subject")));
      },
      kBlocking);
  add(m, "commit_paths",
      "commit_paths(ledger, paths, subject, action)\n--\n\nCommits `paths` as they are on disk, "
      "and nothing else; the new commit, or None when they are as recorded. The caller holds "
      "the update lock.",
      [](pyb::handle, const Args& a) -> pyb::object {
        return commit_to_py(history::commit_paths(to_str(a[0], "ledger"),
                                                  to_str_list(a[1], "paths"),
                                                  to_str(a[2], "subject"), to_str(a[3], "action")));
      },
      kBlocking);
  add(m, "record_outside",
      "record_outside(ledger, paths)\n--\n\ncommit_paths of changes made outside quor.",
      [](pyb::handle, const Args& a) -> pyb::object {
        return commit_to_py(
            history::record_outside(to_str(a[0], "ledger"), to_str_list(a[1], "paths")));
      },
      kBlocking);
  add(m, "merge_commits",
      "merge_commits(ledger, ours, theirs)\n--\n\nMerges commit `theirs` into commit `ours` in the "
      "repository alone: (tree id, paths that differ from our tree, notes, paths that did not "
      "merge (ours in the tree), the refusal naming the first and why, or \"\").",
      [](pyb::handle, const Args& a) -> pyb::object {
        // A failed merge is raised as RuntimeError. Otherwise the five fields of TreeMerge become
        // the tuple the docstring describes.
        history::TreeMerge merged = unwrap(
            history::merge_commits(to_str(a[0], "ledger"), to_str(a[1], "ours"),
                                   to_str(a[2], "theirs")),
            PyExc_RuntimeError);
        return pyb::make_tuple(pyb::str(merged.tree), str_list_to_py(merged.paths),
                               str_list_to_py(merged.notes), str_list_to_py(merged.stuck),
                               pyb::str(merged.refusal));
      },
      kBlocking);
  add(m, "commit_merge",
      "commit_merge(ledger, tree, ours, theirs, subject)\n--\n\nThe merge commit of `tree` on "
      "`ours` and `theirs`, by git's author; nothing moves to it.",
      [](pyb::handle, const Args& a) -> pyb::object {
        return pyb::str(unwrap(history::commit_merge(to_str(a[0], "ledger"), to_str(a[1], "tree"),
                                                     to_str(a[2], "ours"), to_str(a[3], "theirs"),
                                                     to_str(a[4], "subject")),
                               PyExc_RuntimeError));
      },
      kBlocking);
  add(m, "move_ledger",
      "move_ledger(ledger, old, new, message)\n--\n\nMoves the ledger's trust record, files and "
      "HEAD from commit `old` (None: unborn) to `new`, journalled so that a fault midway is "
      "completed by complete_move. The caller holds the update lock.",
      [](pyb::handle, const Args& a) -> pyb::object {
        // Only success or failure matters here: a failure raises, and success returns None.
        unwrap(history::move_ledger(to_str(a[0], "ledger"), commit_arg(a[1], "old"),
                                    to_str(a[2], "new"), to_str(a[3], "message")),
               PyExc_RuntimeError);
        return pyb::none();
      },
      kBlocking);
  add(m, "complete_move",
      "complete_move(ledger)\n--\n\nCompletes a move a fault stopped; True when there was one. "
      "The caller holds the update lock.",
      [](pyb::handle, const Args& a) -> pyb::object {
        return pyb::bool_(unwrap(history::complete_move(to_str(a[0], "ledger")),
                                 PyExc_RuntimeError));
      },
      kBlocking);
  add(m, "undo_change",
      "undo_change(ledger, dry_run, force, edited)\n--\n\nTakes back the newest change quor made "
      "(a dry run only plans it): (what, paths, the diff's stat, another machine's work it "
      "removes). Refusals name why. The caller holds the update lock; `edited` lists the paths "
      "changed since the last commit, which a dry run refuses to undo.",
      [](pyb::handle, const Args& a) -> pyb::object {
        history::UndoRequest request{to_bool(a[1], "dry_run"), to_bool(a[2], "force"),
                                     to_str_list(a[3], "edited")};
        history::UndoOutcome done =
            unwrap(history::undo_change(to_str(a[0], "ledger"), request), PyExc_RuntimeError);
        return pyb::make_tuple(pyb::str(done.what), str_list_to_py(done.paths),
                               pyb::str(done.diff), str_list_to_py(done.removed));
      },
      kBlocking);
  add(m, "list_commits",
      "list_commits(ledger, count, zone)\n--\n\nThe newest `count` commits: ("
      "\"YYYY-MM-DD HH:MM\" in the zone named, subject, paths changed).",
      [](pyb::handle, const Args& a) -> pyb::object {
        // An unknown zone name raises ValueError before the history is read.
        const TimeZone* zone =
            unwrap(time_zone_by_name(to_str(a[2], "zone")), PyExc_ValueError);
        // A negative count is clamped to 0 rather than cast.
        int64_t count = to_int(a[1], "count");
        std::vector<history::ListedCommit> listed = unwrap(
            history::list_commits(to_str(a[0], "ledger"), count < 0 ? 0 : static_cast<size_t>(count),
                                  zone),
            PyExc_RuntimeError);
        pyb::list out;
        for (const history::ListedCommit& c : listed) {
          out.append(pyb::make_tuple(pyb::str(c.when), pyb::str(c.subject),
                                     str_list_to_py(c.paths)));
        }
        return out;
      },
      kBlocking);
  add(m, "files_at",
      "files_at(ledger, commit, paths)\n--\n\nThe bytes each path holds in `commit` (an id, or "
      "\"HEAD\"), None where it has no such file.",
      [](pyb::handle, const Args& a) -> pyb::object {
        std::vector<std::optional<std::string>> found = unwrap(
            history::files_at(to_str(a[0], "ledger"), to_str(a[1], "commit"),
                              to_str_list(a[2], "paths")),
            PyExc_RuntimeError);
        pyb::list out;
        for (const std::optional<std::string>& data : found) {
          // Each path gives bytes, or None where the commit holds no such file, in the same order
          // as `paths`.
          out.append(data ? pyb::object(pyb::bytes(*data)) : pyb::none());
        }
        return out;
      },
      kBlocking);
  add(m, "blob_at",
      "blob_at(ledger, id)\n--\n\nThe bytes of the blob `id` in the ledger's history.",
      [](pyb::handle, const Args& a) -> pyb::object {
        return pyb::bytes(unwrap(history::blob_at(to_str(a[0], "ledger"), to_str(a[1], "id")),
                                 PyExc_RuntimeError));
      },
      kBlocking);
  add(m, "configure_repository",
      "configure_repository(ledger)\n--\n\nWrites the settings history needs in the ledger's "
      ".git/config where they differ, and removes an old merge driver's.",
      [](pyb::handle, const Args& a) -> pyb::object {
        unwrap(history::configure_repository(to_str(a[0], "ledger")), PyExc_RuntimeError);
        return pyb::none();
      },
      kBlocking);
  add(m, "joined_commit",
      "joined_commit(ledger)\n--\n\nFor a ledger just cloned: the commit HEAD names, HEAD "
      "first given the remote's one branch when it names none; None for an empty remote.",
      [](pyb::handle, const Args& a) -> pyb::object {
        return optional_to_py(
            unwrap(history::joined_commit(to_str(a[0], "ledger")), PyExc_RuntimeError));
      },
      kBlocking);
  add(m, "check_out_joined",
      "check_out_joined(ledger)\n--\n\nChecks out HEAD's commit into a ledger just cloned: "
      "its arrivals recorded for trust first, then its files and the index.",
      [](pyb::handle, const Args& a) -> pyb::object {
        unwrap(history::check_out_joined(to_str(a[0], "ledger")), PyExc_RuntimeError);
        return pyb::none();
      },
      kBlocking);
  add(m, "read_trust",
      "read_trust(ledger)\n--\n\nThe ledger's trust record: (waiting, trusted), each a dict by "
      "path (the blob this machine had or \"-\"; the SHA-256 of the content trusted).",
      [](pyb::handle, const Args& a) -> pyb::object {
        // TrustRecord::read returns the record directly, with no Result to unwrap.
        history::TrustRecord record = history::TrustRecord::read(to_str(a[0], "ledger"));
        return pyb::make_tuple(map_to_py(record.waiting), map_to_py(record.trusted));
      },
      kPlain);
  add(m, "write_trust",
      "write_trust(ledger, waiting, trusted)\n--\n\nWrites the ledger's trust record whole and "
      "atomically.",
      [](pyb::handle, const Args& a) -> pyb::object {
        std::string ledger = to_str(a[0], "ledger");
        // The two maps passed in make up the whole record, which replaces the stored one.
        history::TrustRecord record{str_map(a[1], "waiting"), str_map(a[2], "trusted")};
        // The storage and the save both use the same ledger path.
        auto storage = FileSystemStorage::at_path(ledger);
        unwrap(record.save(*storage, ledger), PyExc_RuntimeError);
        return pyb::none();
      },
      kBlocking);
  add(m, "runs_code",
      "runs_code(path)\n--\n\nWhether a ledger path runs code or directs secrets (a plugin, a "
      "remote file): none is loaded while one waits for trust.",
      [](pyb::handle, const Args& a) -> pyb::object {
        return pyb::bool_(history::runs_code(to_str(a[0], "path")));
      },
      kPlain);
  add(m, "held_back",
      "held_back(path)\n--\n\nWhether a ledger path says whom to believe or how to read the "
      "ledger (a public key, config.toml): one that arrives is not written until trusted.",
      [](pyb::handle, const Args& a) -> pyb::object {
        return pyb::bool_(history::held_back(to_str(a[0], "path")));
      },
      kPlain);
  // The sync functions are added to this same module before it is attached.
  register_sync(m);
  // The module is reached only as the `_history` attribute of the top module.
  top.module().attr("_history") = m;
}

}  // namespace quor::py
