"""Undo: takes back the most recent change quor made, as a new change, by
writing back the files it touched as they were before it.

The core decides and does it in one call (quor_core._history.undo_change):
which change, whether it may be taken back (never another machine's work
unless forced, never an identity split from its secret key, never a file
changed since), and the commit. Here it runs under the ledger's update
lock, after completing an interrupted sync and recording hand edits, so
that restoring never overwrites them; a dry run changes nothing.
"""
from __future__ import annotations

from .git import Git, HistoryError
from .move import complete
from .record import pending, record_outside


def undo(git: Git, dry_run: bool = False, force: bool = False
         ) -> tuple[str, list[str], str, list[str]]:
    """Takes back the most recent change. Returns how it is named, its paths,
    the diff's stat, and what another machine recorded that it removes (a
    sync's)."""
    if dry_run:
        return _undo_change(git, True, force, pending(git))
    import quor_core

    storage = quor_core.FileSystemStorage.at_path(git.base)
    with storage.lock_for_update():
        complete(git)  # a sync stopped midway is finished, then undone whole
        record_outside(git)
        done = _undo_change(git, False, force, [])
    return done


def _undo_change(git: Git, dry_run: bool, force: bool, edited: list[str]
                 ) -> tuple[str, list[str], str, list[str]]:
    import quor_core
    from quor_core.quor_core import _history

    try:
        what, paths, diff, removed = _history.undo_change(git.base, dry_run, force, edited)
    except RuntimeError as exc:
        if quor_core.error_code(exc) != "invalid_input":
            raise  # a failed write keeps its exit status
        raise HistoryError(str(exc)) from None
    return str(what), list(paths), str(diff), list(removed)
