"""Moving the ledger to a commit another machine made (a sync's merge or
fast-forward), and completing such a move a fault stopped: the core does
both (trust record first, then a journal in `.git/quor-move`, files and
HEAD), under the ledger's update lock the caller holds."""
from __future__ import annotations

import os

from .git import Git, HistoryError, clear_stale_locks

JOURNAL = os.path.join(".git", "quor-move")


def journal_path(base: str) -> str:
    return os.path.join(base, JOURNAL)


def move(git: Git, old: str | None, new: str, message: str) -> None:
    """Moves files and HEAD from commit `old` (None: an unborn branch) to
    `new`, `message` in HEAD's reflog. A failure is the core's (a failed
    write keeps its exit status)."""
    from quor_core.quor_core import _history

    _history.move_ledger(git.base, old, new, message)


def complete(git: Git) -> bool:
    """Completes a move a fault stopped midway; True when there was one."""
    from quor_core.quor_core import _history

    return bool(_history.complete_move(git.base))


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
            complete(Git(base))
    except (HistoryError, RuntimeError, OSError) as exc:
        raise HistoryError(f"An interrupted sync could not be completed: {exc}") from None
