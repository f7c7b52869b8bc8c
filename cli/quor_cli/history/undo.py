"""Undo: takes back the most recent change quor made, as a new change, by
writing back the files it touched as they were before it.

Undo never quietly takes away what another machine recorded: undoing a sync
is refused, with what it would remove, unless forced. Nor does it split an
identity from its secret key, which history never holds. Files are written
through the core's atomic write, under the ledger's update lock.
"""
from __future__ import annotations

import datetime

from .git import EMPTY_TREE, NO_COMMIT, Git, HistoryError
from .journal import Change, moves
from .layout import summarise
from .move import complete
from .record import pending, record_outside
from .worktree import blobs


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


def check_keys(change: Change, versions: dict[str, tuple[bytes | None, bytes | None]]) -> None:
    """An identity is made and removed by `quor identity` alone: undoing it
    would keep a secret key without its public one, or a public key whose
    secret is gone."""
    for path, (was, now) in versions.items():
        if not (path.startswith("keys/id_") and path.endswith(".pub")) or \
                change.action == "quor-sync":
            continue
        name = path[len("keys/id_"):-len(".pub")]
        if was is None:
            raise HistoryError(f"Cannot undo '{change.what}': it would leave the secret key of "
                               f"'{name}' behind; remove the identity with "
                               f"'quor identity delete {name}'")
        raise HistoryError(f"Cannot undo '{change.what}': the secret key of '{name}' is never "
                           f"kept in history; make a new one with 'quor identity create {name}'")


def undo(git: Git, dry_run: bool = False, force: bool = False
         ) -> tuple[Change, list[str], str, list[str]]:
    """Takes back the most recent change. Returns it, its paths, the diff, and
    what another machine recorded that it removes (a sync's). Hand edits are
    committed first, so that restoring never overwrites them; a dry run
    changes nothing."""
    if dry_run:
        return plan(git, dry_run, force)[:4]
    import quor_core

    storage = quor_core.FileSystemStorage.at_path(git.base)
    with storage.lock_for_update():
        complete(git)  # a sync stopped midway is finished, then undone whole
        record_outside(git)
        change, paths, diff, removed, _ = plan(git, dry_run, force)
        restore(git, change, paths)
    return change, paths, diff, removed


def restore(git: Git, change: Change, paths: list[str]) -> None:
    """The files written back as they were before `change`, as a commit of
    their own (one even without files, so that the next undo moves on)."""
    from quor_core.quor_core import _history

    # A failure is the core's: a failed write keeps its exit status.
    _history.restore_paths(git.base, None if change.old == NO_COMMIT else change.old, paths,
                           f"undo: {change.what}", f"quor-undo {change.new}")


def plan(git: Git, dry_run: bool, force: bool) -> tuple:
    """The change to take back, its paths, diff, what it removes of another
    machine's work, and its files' versions; refused when it must not be."""
    change = target(git)
    paths = touched(git, change)
    check_undoable(git, change, paths)
    edited = set(pending(git)) & set(paths) if dry_run else set()
    if edited:
        raise HistoryError(f"Cannot undo '{change.what}': {sorted(edited)[0]} was changed "
                           "since by 'changes made outside quor'")
    versions = contents(git, change, paths)
    check_keys(change, versions)
    removed = remote_work(change, versions)
    if removed and not force and not dry_run:
        raise HistoryError("Cannot undo 'sync': it would remove what another machine "
                           "recorded, here and, at the next sync, there too: "
                           f"{summarise(removed, 3)}; 'quor undo --force' lists it all and "
                           "undoes it anyway")
    diff = git.text("diff", "--no-renames", "--stat", change.new, before(change), "--", *paths)
    return change, paths, diff, removed, versions


def contents(git: Git, change: Change, paths: list[str]
             ) -> dict[str, tuple[bytes | None, bytes | None]]:
    """Each path before and after the change (None: absent)."""
    found = blobs(git, [f"{commit}:{p}" for p in paths for commit in (change.old, change.new)])
    return {p: (found[2 * i], found[2 * i + 1]) for i, p in enumerate(paths)}


# ---- what a sync brought from another machine ----

def remote_work(change: Change, versions: dict[str, tuple[bytes | None, bytes | None]]
                ) -> list[str]:
    """What undoing a sync would take away of another machine's work: each
    session it added, changed in any field or removed, the day logs it
    changed that do not read, and the other files it added or changed.
    Nothing for other changes."""
    if change.action != "quor-sync":
        return []
    found = []
    for path, (was, now) in versions.items():
        day = log_day(path)
        if day is None:
            if now is not None:
                found.append(path)
            continue
        before, after = sessions(was, day), sessions(now, day)
        if before is None or after is None:
            found.append(path)  # a side that does not read: the whole day is theirs
            continue
        found += [f"{day} {what}" for what in session_changes(before, after)]
    return found


def session_changes(before: list, after: list) -> list[str]:
    """Each session of `after` that `before` lacks as it is, with the fields
    that differ where a session started at the same time; then each session
    of `before` gone from `after`."""
    found = []
    starts = {s.times_text()[0]: s for s in before}
    for session in after:
        if session in before:
            continue
        was = starts.get(session.times_text()[0])
        fields = changed_fields(was, session) if was is not None else []
        found.append(f"{describe(session)}" + (f" ({', '.join(fields)} changed)" if fields else ""))
    kept = {s.times_text()[0] for s in after}
    found += [f"{describe(s)} (removed)" for s in before
              if s not in after and s.times_text()[0] not in kept]
    return found


def changed_fields(was, now) -> list[str]:
    old, new = was.as_dict(), now.as_dict()
    return [key for key in sorted(set(old) | set(new)) if old.get(key) != new.get(key)]


def log_day(path: str) -> datetime.date | None:
    if not (path.startswith("logs/") and path.endswith(".toml")):
        return None
    try:
        return datetime.date.fromisoformat(path[len("logs/"):-len(".toml")])
    except ValueError:
        return None


def sessions(data: bytes | None, day: datetime.date) -> list | None:
    """The sessions of a day log's bytes (none: no file); None when it does
    not read."""
    if data is None:
        return []
    import quor_core

    from ..logcheck import OneFileLedger

    try:
        ledger = OneFileLedger("UTC", day, data.decode("utf-8"))
        return list(quor_core.Workspace(ledger).logs.get_log(day).timeline)
    except (UnicodeDecodeError, ValueError, RuntimeError):
        return None


def describe(session) -> str:
    start, end = session.times_text()
    title = f"'{session.title}'" if session.title else "(untitled)"
    return f"{start[11:16]}-{end[11:16] if end else 'running'} {title}"
