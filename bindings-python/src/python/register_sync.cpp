// quor_core._history's part for sync: its local half as one call, and the
// checks `init --from` and a push make of what a commit holds. Private, as
// the rest of _history.
#include "python/registry.hpp"
#include "quor/history/fetched.hpp"
#include "quor/history/ledger_files.hpp"
#include "quor/history/pending.hpp"
#include "quor/history/sync_local.hpp"

namespace quor::py {
namespace {

// Sets one function as an attribute of m, passing flags on to make_function; every function this
// file adds passes kBlocking.
void add(pyb::module_& m, const char* name, const char* doc, Impl impl, unsigned flags) {
  m.attr(name) = make_function(m, doc, std::move(impl), flags);
}

// None gives nullopt, which the doc strings read as an empty remote or as nothing; any other value
// must be text and is taken as the commit as given, with no check of its form here.
std::optional<history::CommitId> commit_arg(pyb::handle value, const char* name) {
  if (value.is_none()) return std::nullopt;
  return to_str(value, name);
}

// Maps a missing text to None, as the two refusal checks need when nothing is refused.
pyb::object text_or_none(const std::optional<std::string>& text) {
  return text ? pyb::object(pyb::str(*text)) : pyb::none();
}

}  // namespace

// Adds to m the two file texts and the history functions; each one converts its arguments to text
// or ints, calls the matching history function, and turns a failed result into RuntimeError
// through unwrap.
void register_sync(pyb::module_& m) {
  // history::kGitignore and kGitattributes are exposed as str constants of m.
  m.attr("GITIGNORE") = pyb::str(std::string(history::kGitignore));
  m.attr("GITATTRIBUTES") = pyb::str(std::string(history::kGitattributes));
  add(m, "sync_local",
      "sync_local(ledger, theirs)\n--\n\nThe local half of a sync over the pinned commit "
      "`theirs` (None: an empty remote): completes an interrupted move, checks what theirs "
      "brings, records changes made outside quor, fast-forwards or merges, and moves the ledger. "
      "Returns (commits received, notes, left out, HEAD or None). The caller holds the update "
      "lock.",
      [](pyb::handle, const Args& a) -> pyb::object {
        history::LocalSync done = unwrap(
            history::sync_local(to_str(a[0], "ledger"), commit_arg(a[1], "theirs")),
            PyExc_RuntimeError);
        // The tuple order is fixed: received count, notes, left-out lines, then HEAD or None.
        return pyb::make_tuple(pyb::int_(done.received), str_list_to_py(done.notes),
                               str_list_to_py(done.left_out), optional_to_py(done.head));
      },
      kBlocking);
  add(m, "head_branch",
      "head_branch(ledger)\n--\n\nThe branch HEAD names, short (\"main\").",
      [](pyb::handle, const Args& a) -> pyb::object {
        return pyb::str(unwrap(history::head_branch(to_str(a[0], "ledger")), PyExc_RuntimeError));
      },
      kBlocking);
  // Takes only the ledger path and returns None once the refs are removed.
  add(m, "drop_left_fetches",
      "drop_left_fetches(ledger)\n--\n\nRemoves the fetch refs of syncs no longer running.",
      [](pyb::handle, const Args& a) -> pyb::object {
        unwrap(history::drop_left_fetches(to_str(a[0], "ledger")), PyExc_RuntimeError);
        return pyb::none();
      },
      kBlocking);
  add(m, "take_fetched",
      "take_fetched(ledger, pid, branch)\n--\n\nThe commit refs/quor/fetch/<pid>/<branch> names, "
      "or None; the process's fetch refs removed, origin/<branch> moved to it.",
      [](pyb::handle, const Args& a) -> pyb::object {
        // pid is read with to_int and cast to long for history::take_fetched; a missing commit
        // comes back as None through optional_to_py.
        return optional_to_py(unwrap(history::take_fetched(to_str(a[0], "ledger"),
                                                           static_cast<long>(to_int(a[1], "pid")),
                                                           to_str(a[2], "branch")),
                                     PyExc_RuntimeError));
      },
      kBlocking);
  add(m, "follow_remote",
      "follow_remote(ledger, branch, commit)\n--\n\nMoves origin/<branch> to `commit`.",
      [](pyb::handle, const Args& a) -> pyb::object {
        unwrap(history::follow_remote(to_str(a[0], "ledger"), to_str(a[1], "branch"),
                                      to_str(a[2], "commit")),
               PyExc_RuntimeError);
        return pyb::none();
      },
      kBlocking);
  add(m, "count_commits",
      "count_commits(ledger, from, to)\n--\n\nHow many commits `to` has that `from` (None: "
      "nothing) lacks.",
      [](pyb::handle, const Args& a) -> pyb::object {
        // The count comes back as a Python int; from may be None through commit_arg, to may not.
        return pyb::int_(unwrap(history::count_commits(to_str(a[0], "ledger"),
                                                       commit_arg(a[1], "from"), to_str(a[2], "to")),
                                PyExc_RuntimeError));
      },
      kBlocking);
  add(m, "pending",
      "pending(ledger)\n--\n\nThe paths changed since the last commit, untracked ones included, "
      "sorted.",
      [](pyb::handle, const Args& a) -> pyb::object {
        std::vector<std::string> paths =
            unwrap(history::pending_paths(to_str(a[0], "ledger")), PyExc_RuntimeError);
        // Each path passes through history::shown_utf8 before it becomes a str, as outgoing_files
        // does with its paths; recordable passes its paths on without it.
        for (std::string& path : paths) path = history::shown_utf8(path);
        return str_list_to_py(paths);
      },
      kBlocking);
  add(m, "recordable",
      "recordable(ledger)\n--\n\nThe pending paths another machine's sync takes, and why each "
      "other one stays unrecorded: (paths, reasons).",
      [](pyb::handle, const Args& a) -> pyb::object {
        history::Recordable found =
            unwrap(history::recordable_paths(to_str(a[0], "ledger")), PyExc_RuntimeError);
        // Both lists come from one history::recordable_paths call, so the paths and the reasons
        // describe the same state.
        return pyb::make_tuple(str_list_to_py(found.paths), str_list_to_py(found.left_out));
      },
      kBlocking);
  add(m, "tree_refusal",
      "tree_refusal(ledger, commit)\n--\n\nWhy the tree of `commit` holds a path that is not one "
      "of the ledger's own plain files, or None.",
      [](pyb::handle, const Args& a) -> pyb::object {
        // None means the tree holds only the ledger's own plain files; a failed look-up raises
        // RuntimeError instead.
        return text_or_none(unwrap(
            history::tree_refusal(to_str(a[0], "ledger"), to_str(a[1], "commit")),
            PyExc_RuntimeError));
      },
      kBlocking);
  add(m, "arrivals_refusal",
      "arrivals_refusal(ledger, old, new)\n--\n\nWhy moving from commit `old` (None: nothing) to "
      "`new` would write a file the core does not read, or None.",
      [](pyb::handle, const Args& a) -> pyb::object {
        // old may be None, read as moving from nothing; new must be text.
        return text_or_none(unwrap(history::arrivals_refusal(to_str(a[0], "ledger"),
                                                             commit_arg(a[1], "old"),
                                                             to_str(a[2], "new")),
                                   PyExc_RuntimeError));
      },
      kBlocking);
  add(m, "outgoing_files",
      "outgoing_files(ledger, from, to)\n--\n\nEvery file entry the commits of from..to add or "
      "change, oldest first: (path, mode, bytes).",
      [](pyb::handle, const Args& a) -> pyb::object {
        // The entries keep the order history::outgoing_files returns, which the doc string gives
        // as oldest first.
        std::vector<history::Outgoing> files = unwrap(
            history::outgoing_files(to_str(a[0], "ledger"), commit_arg(a[1], "from"),
                                    to_str(a[2], "to")),
            PyExc_RuntimeError);
        pyb::list out;
        for (const history::Outgoing& file : files) {
          // The mode becomes an int and the content bytes, so file data reaches Python unchanged;
          // only the path is turned into text.
          out.append(pyb::make_tuple(pyb::str(history::shown_utf8(file.path)), pyb::int_(file.mode),
                                     pyb::bytes(file.data)));
        }
        return out;
      },
      kBlocking);
}

}  // namespace quor::py
