"""Undo: takes back the most recent change quor made, as a new change, by
writing back the files it touched as they were before it."""
from __future__ import annotations

import os

from .git import EMPTY_TREE, NO_COMMIT, Git, HistoryError
from .journal import Change, moves
from .record import pending, record_outside


def target(git: Git) -> Change:
    """The newest change quor made that no undo has taken back yet."""
    undone: set[str] = set()
    for change in moves(git):
        if change.action.startswith("quor-undo "):
            undone.add(change.action.split(" ", 1)[1])
        elif change.undoable and change.new not in undone:
            return change
    raise HistoryError("Nothing to undo")


def before(change: Change) -> str:
    return EMPTY_TREE if change.old == NO_COMMIT else change.old


def touched(git: Git, change: Change) -> list[str]:
    return git.paths("diff", "--no-renames", "--name-only", "-z", before(change), change.new)


def check_undoable(git: Git, change: Change, paths: list[str]) -> None:
    later = git.paths("diff", "--no-renames", "--name-only", "-z", change.new, "HEAD", "--", *paths)
    for path in later:
        by = git.text("log", "-1", "--format=%s", f"{change.new}..HEAD", "--", path).strip()
        raise HistoryError(f"Cannot undo '{change.what}': {path} was changed since by "
                           f"'{by or 'another change'}'")


def undo(git: Git, dry_run: bool = False) -> tuple[Change, list[str], str]:
    """Takes back the most recent change; returns it, its paths and the diff.

    Hand edits are committed first (not on a dry run, which changes
    nothing), so that restoring never overwrites them."""
    if not dry_run:
        record_outside(git)
    change = target(git)
    paths = touched(git, change)
    check_undoable(git, change, paths)
    edited = set(pending(git)) & set(paths) if dry_run else set()
    if edited:
        raise HistoryError(f"Cannot undo '{change.what}': {sorted(edited)[0]} was changed "
                           "since by 'changes made outside quor'")
    diff = git.text("diff", "--no-renames", "--stat", change.new, before(change), "--", *paths)
    if dry_run:
        return change, paths, diff
    if paths:
        restore(git, change.old, paths)
        git.run("add", "-A", "--", *paths)
    # An undo of a change without files is recorded too, so that the next
    # undo moves on to the change before it.
    git.commit(f"undo: {change.what}", f"quor-undo {change.new}", allow_empty=not paths)
    return change, paths, diff


def restore(git: Git, commit: str, paths: list[str]) -> None:
    """Writes each path as it was in `commit`, byte for byte (absent: removed)."""
    request = "".join(f"{commit}:{p}\n" for p in paths).encode()
    out = git.run("cat-file", "--batch", input=request).stdout
    at = 0
    for path in paths:
        header_end = out.index(b"\n", at)
        header = out[at:header_end].split(b" ")
        at = header_end + 1
        full = os.path.join(git.base, path)
        if header[-1] == b"missing":
            if os.path.lexists(full):
                os.unlink(full)
            continue
        size = int(header[2])
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(out[at:at + size])
        at += size + 1
