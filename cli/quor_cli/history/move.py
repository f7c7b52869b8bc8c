"""Moving the ledger to a commit another machine made (a sync's merge or
fast-forward): its trust record, its files and HEAD, in an order that no
fault can turn into a plugin run or a change "made outside quor".

1. The plugins, remote files, public keys and config.toml the move brings
   are marked as waiting for `quor trust`, from git's objects, before any
   file is written: a failed trust write stops the move with nothing
   written, and a plugin on disk is never one that arrived untrusted. A key
   or config.toml that waits is not written at all: the previous one stays
   in force until trusted.
2. The move is written to a journal in `.git/` (old and new commit, the
   reflog's words) before the first file.
3. The files that differ are written as the new commit has them, then HEAD
   moves, then the journal goes.

A move stopped between 2 and 3 (a full disk, a failed ref update, a killed
process) is completed by the next quor command that changes the ledger, under
the ledger's update lock, before it reads anything (`complete`): the files it
wrote are never taken for edits made by hand and committed back. The caller
holds the update lock throughout.
"""
from __future__ import annotations

import os

from .git import Git, HistoryError, clear_stale_locks
from .trust import Trust
from .worktree import blobs, write_all

JOURNAL = os.path.join(".git", "quor-move")


def journal_path(base: str) -> str:
    return os.path.join(base, JOURNAL)


def move(git: Git, storage, old: str | None, new: str, message: str) -> None:
    """Moves files and HEAD from commit `old` (None: an unborn branch) to
    `new`, `message` in HEAD's reflog; trust first, as the module says."""
    Trust(git.base).arrived(git, old, new)
    storage.write_string(journal_path(git.base), f"{old or '-'} {new}\n{message}\n")
    finish(git, storage, old, new, message)


def finish(git: Git, storage, old: str | None, new: str, message: str) -> None:
    from .git import EMPTY_TREE

    trust = Trust(git.base)
    changed = git.paths("diff-tree", "-r", "--no-renames", "--name-only", "-z",
                        old or EMPTY_TREE, new)
    paths = [p for p in changed if not trust.held(p)]
    write_all(git, storage, dict(zip(paths, blobs(git, [f"{new}:{p}" for p in paths]))))
    held = [p for p in changed if trust.held(p)]
    if held:  # staged as the commit has them; on disk the previous ones stay
        git.run("reset", "-q", new, "--", *held)
    git.run("update-ref", "-m", message, "HEAD", new, old or "")
    os.unlink(journal_path(git.base))


def read_journal(base: str) -> tuple[str | None, str, str] | None:
    try:
        with open(journal_path(base), encoding="utf-8") as f:
            text = f.read()
    except FileNotFoundError:
        return None
    ids, _, message = text.partition("\n")
    old, _, new = ids.partition(" ")
    if not new or not message.strip():
        return None  # torn by a crash before its first file: nothing was written
    return (None if old == "-" else old), new, message.strip()


def complete(git: Git, storage) -> bool:
    """Completes a move a fault stopped midway (the caller holds the update
    lock); True when there was one. A journal whose move HEAD already made, or
    that no longer starts from HEAD, is only removed."""
    if not os.path.exists(journal_path(git.base)):
        return False
    found = read_journal(git.base)
    head = git.run("rev-parse", "-q", "--verify", "HEAD", check=False).stdout.decode().strip()
    if found is None or head != (found[0] or ""):
        os.unlink(journal_path(git.base))
        return True
    old, new, message = found
    # Trust again: the fault may have come before the record was written.
    Trust(git.base).arrived(git, old, new)
    finish(git, storage, old, new, message)
    return True


def complete_before_command(base: str) -> None:
    """For a command that changes the ledger: completes an interrupted move
    first, so the command reads and records the ledger as the move left it.
    One stat when there is none."""
    if not os.path.exists(journal_path(base)):
        return
    import quor_core

    storage = quor_core.FileSystemStorage.at_path(base)
    try:
        with storage.lock_for_update():
            clear_stale_locks(base)
            complete(Git(base), storage)
    except (HistoryError, RuntimeError, OSError) as exc:
        raise HistoryError(f"An interrupted sync could not be completed: {exc}") from None
