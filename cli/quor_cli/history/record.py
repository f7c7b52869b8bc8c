"""Recording a change: the commit of exactly the files a command wrote.

A command that may change the ledger starts the core's journal of changed
files; when it ends, the paths it wrote are committed, and nothing else, with
the words the command gave (`App.change`) or its command line. A file that
already differed from its last recorded version before the command wrote it
(an edit by hand) is committed first, as it was then, as "changes made
outside quor: ...", so that undoing the command never takes that edit back.
Other changes made outside quor are recorded by the next undo or sync.

The commit is built from git's plumbing on the paths alone (update-index,
write-tree, commit-tree, update-ref): nothing walks the whole ledger, so the
cost does not grow with its years. Commands that only read run no git.
Commits are made under the ledger's update lock, one at a time.
"""
from __future__ import annotations

import os
import sys

from .. import runtime

TYPE_CHECKING = False
if TYPE_CHECKING:
    from .git import Git

OUTSIDE = "changes made outside quor"


def ledger_paths(base: str, entries: list[tuple[str, bytes | None]]
                 ) -> dict[str, bytes | None]:
    """The journal's entries inside the ledger that history records, by path
    relative to it, with their content before the command."""
    from .layout import ignored

    found: dict[str, bytes | None] = {}
    for path, before in entries:
        relative = os.path.relpath(os.path.abspath(path), base).replace(os.sep, "/")
        if relative.startswith(("../", ".git/")) or relative == ".." or ignored(relative):
            continue
        found.setdefault(relative, before)
    return found


def recorded(git: Git, paths: list[str]
             ) -> tuple[str | None, str | None, dict[str, bytes | None]]:
    """HEAD, its tree, and what each path holds there (None: absent)."""
    from .worktree import objects

    found = objects(git, ["HEAD", "HEAD^{tree}", *(f"HEAD:{p}" for p in paths)])
    names = [None if o is None else o[0] for o in found[:2]]
    return names[0], names[1], {p: None if o is None else o[1] for p, o in zip(paths, found[2:])}


def commit(git: Git, head: str | None, tree: str, subject: str, action: str) -> str:
    """A commit of `tree` on `head`, made HEAD; its reflog entry says `action`."""
    parents = ("-p", head) if head else ()
    done = git.run_as_author("commit-tree", tree, *parents, "-m", subject)
    if done.returncode != 0:
        from .git import HistoryError, failure

        raise HistoryError(failure(("commit",), done))
    new = done.stdout.decode().strip()
    git.run("update-ref", "-m", f"{action}: {subject}", "HEAD", new, head or "")
    return new


def commit_tree(git: Git, head: str | None, head_tree: str | None, subject: str,
                action: str) -> str | None:
    """Commits the index's tree when it differs from HEAD's; the new commit or None."""
    tree = git.text("write-tree").strip()
    return None if tree == head_tree else commit(git, head, tree, subject, action)


def commit_paths(git: Git, paths: list[str], subject: str, action: str = "quor",
                 head: tuple[str | None, str | None] | None = None) -> str | None:
    """Commits `paths` as they are on disk now (a missing one as removed), and
    nothing else. Returns the new commit, or None when they are as recorded."""
    if not paths:
        return None
    head_commit, head_tree = head if head is not None else recorded(git, [])[:2]
    git.run("update-index", "--add", "--remove", "-z", "--stdin",
            input="".join(p + "\0" for p in paths).encode())
    return commit_tree(git, head_commit, head_tree, subject, action)


def commit_contents(git: Git, contents: dict[str, bytes | None], subject: str, action: str,
                    head: tuple[str | None, str | None]) -> str | None:
    """Commits each path with the given content (None: removed), whatever the
    disk holds; the index follows, the work tree is not touched."""
    lines = []
    for path, data in contents.items():
        if data is None:
            lines.append(f"0 {'0' * 40}\t{path}\0")
        else:
            blob = git.text("hash-object", "-w", "--stdin", input=data).strip()
            lines.append(f"100644 {blob}\t{path}\0")
    git.run("update-index", "-z", "--index-info", input="".join(lines).encode())
    return commit_tree(git, *head, subject, action)


def record_change(git: Git, written: dict[str, bytes | None], subject: str) -> str | None:
    """Commits what a command wrote: first, as an outside change, what a
    written file held before the command where that was not its recorded
    version; then the files as the command left them."""
    paths = sorted(written)
    head, tree, was = recorded(git, paths)
    edited = {p: written[p] for p in paths if written[p] != was[p]}
    if edited:
        from .layout import summarise

        new = commit_contents(git, edited, f"{OUTSIDE}: {summarise(sorted(edited))}",
                              "quor-outside", (head, tree))
        if new is not None:
            head, tree = new, git.rev(f"{new}^{{tree}}")
    return commit_paths(git, paths, subject, "quor", (head, tree))


def pending(git: Git) -> list[str]:
    """Paths changed since the last commit (untracked ones included): a walk of
    the whole ledger, for undo and sync, never for a command."""
    from .layout import compiled

    out = git.run("status", "--porcelain=v1", "-z", "--untracked-files=all",
                  "--no-renames").stdout.decode("utf-8", "replace")
    return sorted({entry[3:] for entry in out.split("\0")
                   if len(entry) > 3 and not compiled(entry[3:])})


def recordable(git: Git) -> tuple[list[str], list[str]]:
    """The pending paths another machine's sync takes, and why each other one
    is left out (it stays on this machine, unrecorded)."""
    from .incoming import worktree_refusal

    paths, left_out = [], []
    for path in pending(git):
        why = worktree_refusal(git.base, path)
        if why:
            left_out.append(why)
        else:
            paths.append(path)
    return paths, left_out


def record_outside(git: Git) -> list[str]:
    """Commits every pending change another machine may take as made outside
    quor; returns why each other one was left out."""
    from .layout import summarise

    paths, left_out = recordable(git)
    commit_paths(git, paths, f"{OUTSIDE}: {summarise(paths)}", "quor-outside")
    return left_out


# ---- the hooks the root command calls ----

def begin(name: str, args: list[str], app: runtime.App) -> None:
    """With history on, starts the journal of the files a command that may
    change the ledger writes (the runner calls it for no other). Without
    history, this is one stat of the ledger's .git."""
    from quor_core.quor_core import _front

    base = runtime.ledger_dir()
    if not _front.has_history(base):
        return
    import quor_core

    from .git import Git
    from .move import complete_before_command

    complete_before_command(base)  # a sync stopped midway, before this command reads

    quor_core.FileSystemStorage.start_change_journal()
    app.recorder = Git(base)


def end(name: str, args: list[str], app: runtime.App) -> None:
    """Commits what the command wrote, with its own words or its command line.
    A failure to record is a warning, given only when a file was changed."""
    git = app.recorder
    if git is None:
        return
    import shlex

    import quor_core

    from .git import HistoryError

    subject = "; ".join(app.changes) or " ".join(["quor", name, shlex.join(args)]).strip()
    written = ledger_paths(git.base, quor_core.FileSystemStorage.take_change_journal())
    if not written:
        return
    try:
        with quor_core.FileSystemStorage.at_path(git.base).lock_for_update():
            record_change(git, written, subject)
    except (HistoryError, RuntimeError) as exc:
        if changed(git.base, written):
            sys.stderr.write("Warning: the change was made but not recorded in history: "
                             f"{runtime.one_line(exc)}\n")
            sys.stderr.flush()


def changed(base: str, written: dict[str, bytes | None]) -> bool:
    """Whether any written file now differs from what it held before the command."""
    for path, before in written.items():
        try:
            with open(os.path.join(base, path), "rb") as f:
                now: bytes | None = f.read()
        except FileNotFoundError:
            now = None
        except OSError:
            return True
        if now != before:
            return True
    return False
