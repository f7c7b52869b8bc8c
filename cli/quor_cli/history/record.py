"""Recording a change: the commit of exactly the files a command wrote.

A command that may change the ledger starts the core's journal of changed
files; when it ends, the core commits the paths it wrote, and nothing else,
with the words the command gave (`App.change`) or its command line, first
committing as "changes made outside quor: ..." what a written file held
before the command where that differed from its recorded version (see
quor_core._history). Other changes made outside quor are recorded by the
next undo or sync. Commands that only read record nothing.

Undo's commit is the core's too (`restore_paths`).
"""
from __future__ import annotations

import os
import sys

from .. import runtime

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any

    from .git import Git


def _history() -> Any:
    """The core's recording of changes (a private part of the module)."""
    from quor_core.quor_core import _history

    return _history


def commit_paths(git: Git, paths: list[str], subject: str, action: str = "quor") -> str | None:
    """Commits `paths` as they are on disk now (a missing one as removed), and
    nothing else. Returns the new commit, or None when they are as recorded."""
    from .git import HistoryError

    try:
        return _history().commit_paths(git.base, paths, subject, action)
    except RuntimeError as exc:
        raise HistoryError(runtime.one_line(exc)) from None


def pending(git: Git) -> list[str]:
    """Paths changed since the last commit (untracked ones included): a walk of
    the whole ledger in the core, for undo and sync, never for a command."""
    from .git import HistoryError

    try:
        return list(_history().pending(git.base))
    except RuntimeError as exc:
        raise HistoryError(runtime.one_line(exc)) from None


def recordable(git: Git) -> tuple[list[str], list[str]]:
    """The pending paths another machine's sync takes, and why each other one
    is left out (it stays on this machine, unrecorded): the core's rules."""
    from .git import HistoryError

    try:
        paths, left_out = _history().recordable(git.base)
    except RuntimeError as exc:
        raise HistoryError(runtime.one_line(exc)) from None
    return list(paths), list(left_out)


def record_outside(git: Git) -> list[str]:
    """Commits every pending change another machine may take as made outside
    quor; returns why each other one was left out."""
    from .git import HistoryError

    paths, left_out = recordable(git)
    try:
        _history().record_outside(git.base, paths)
    except RuntimeError as exc:
        raise HistoryError(runtime.one_line(exc)) from None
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

    from .move import complete_before_command

    complete_before_command(base)  # a sync stopped midway, before this command reads

    quor_core.FileSystemStorage.start_change_journal()
    app.recorder = os.path.abspath(base)


def end(name: str, args: list[str], app: runtime.App) -> None:
    """Commits what the command wrote, with its own words or its command line.
    A failure to record is a warning, given only when a file was changed."""
    if app.recorder is None:
        return
    import quor_core

    history = _history()
    journal = quor_core.FileSystemStorage.take_change_journal()
    warning = history.record_history(app.recorder, journal,
                                     history.history_subject(app.changes, name, args))
    if warning:
        sys.stderr.write(warning)
        sys.stderr.flush()
