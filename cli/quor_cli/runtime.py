"""What a command run needs besides the command line: the App, the error
line, and the history around a changing command. Nothing here imports click,
so that the fast path (`fast.py`) and the click group share it.
"""
from __future__ import annotations

import os
import sys

from .output import Output


class App:
    """What every command gets through the click context: output and the ledger."""

    # A fixed instant for now and today, set by tests that need the clock.
    fixed_now = None

    def __init__(self, ledger: str | None) -> None:
        self.ledger = ledger
        self.out = Output()
        self._workspace = None
        self.changes: list[str] = []
        self.recorder = None

    def change(self, message: str) -> None:
        """Says in words what the command changed: its entry in the ledger's history.

        One short line, e.g. "start 2025-03-04 09:30 Write report"; a second
        call adds "; " and its message. Free when the ledger has no history.
        """
        self.changes.append(message)

    @property
    def ws(self):
        """The ledger's workspace, opened on first use."""
        if self._workspace is None:
            import quor_core

            self._workspace = quor_core.Workspace(now=self.fixed_now)
        return self._workspace


def flat(text: str) -> str:
    return " ".join(text.split("\n")).strip()


def one_line(error: BaseException) -> str:
    """The message and, from the notes the core attaches (outermost cause
    first), the innermost cause: "Failed to write log for …: No space left
    on device"."""
    text = flat(str(error)) or type(error).__name__
    notes = getattr(error, "__notes__", None)
    cause = flat(str(notes[-1])) if isinstance(notes, list) and notes else ""
    return f"{text}: {cause}" if cause and cause not in text else text


def user_errors() -> tuple[type[BaseException], ...]:
    import quor_core

    return (ValueError, RuntimeError, OSError, quor_core.UninitializedLedgerError)


# Each command's module is imported only when that command runs (or for help),
# which keeps the start of a short command such as `quor status` fast.
COMMANDS = {
    "check": "check", "init": "init", "start": "tracking", "stop": "tracking", "status": "tracking",
    "day": "day", "report": "report", "export": "export", "edit": "edit", "rename": "rename",
    "plans": "plans", "timesheet": "timesheet", "identity": "identity", "watch": "watch",
    "verify": "verify",
    "week": "views", "month": "views", "gaps": "views",
    "history": "history", "undo": "history", "sync": "history", "merge-driver": "history",
    # Recording and correcting past time.
    "track": "record", "continue": "record", "cancel": "record", "modify": "record",
    "delete": "record",
}

# Commands that keep the ledger's history themselves (merge-driver runs inside git).
OWN_HISTORY = {"init", "history", "undo", "sync", "merge-driver"}


def begin_history(name: str | None, app: App) -> None:
    """With history on, commits changes made outside quor before the command runs.

    Without it this is one stat of the ledger's .git and nothing else."""
    if name is None or name in OWN_HISTORY:
        return
    base = os.environ.get("QUOR_DIR") or os.path.join(os.path.expanduser("~"), ".quor")
    if not os.path.exists(os.path.join(base, ".git")):
        return
    from . import history

    app.recorder = history.Recorder(base)
    app.recorder.begin()


def end_history(name: str, args: list[str], app: App) -> None:
    """Commits what the command changed, with its own words or its command line."""
    if app.recorder is None:
        return
    import shlex

    from . import history

    rest = args[args.index(name) + 1:] if name in args else []
    message = "; ".join(app.changes) or " ".join(["quor", name, shlex.join(rest)]).strip()
    try:
        app.recorder.end(message, bool(app.changes))
    except history.HistoryError as exc:
        sys.stderr.write(f"Warning: the change was made but not recorded in history: "
                         f"{exc.message}\n")
        sys.stderr.flush()
