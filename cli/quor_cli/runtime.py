"""What a command run needs besides the command line: the App, the error
line, where the ledger is, private files and the cleanup. Nothing here
imports click, so that the fast path (`fast.py`) and the click group share it.
"""
from __future__ import annotations

import os
import sys

from .output import Output

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Callable


AUDIENCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "audiences")


def ship_audiences() -> None:
    """The delivery audiences the command ships (outbox, mail, webhook) are
    found as if the ledger held them; a ledger plugin of the same name wins."""
    import quor_core

    # Read by the module's plugin scan (a private list of plugin folders).
    shipped = quor_core.__dict__.setdefault("_packaged_plugins", [])
    if AUDIENCES not in shipped:
        shipped.append(AUDIENCES)


class App:
    """What every command gets through the click context: output and the ledger."""

    # A fixed instant for now and today, set by tests that need the clock.
    fixed_now = None

    def __init__(self, ledger: str | None) -> None:
        self.ledger = ledger
        self.out = Output()
        self._workspace = None
        self.changes: list[str] = []
        self.recorder: str | None = None  # the ledger whose history records this command
        # Steps run once the command's change is in history (a send's sync).
        self.after_recorded: list[Callable[[], None]] = []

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

            ship_audiences()
            self._workspace = quor_core.Workspace(now=self.fixed_now)
            # One client's broken plan must not stop work for the others: it is
            # left out, and named when the command ends (finish).
            self._workspace.plans.set_skip_unreadable(True)
        return self._workspace

    def warn_skipped_plans(self) -> None:
        """One line on standard error for each plan file the command left out."""
        if self._workspace is None:
            return
        skipped = self._workspace.plans.take_skipped_files()
        if not skipped:
            return
        from .recording import warn

        base = self._workspace.storage().base_dir().rstrip("/") + "/"
        for path, reason in skipped:
            name = path[len(base):] if path.startswith(base) else path
            warn(f"{name} does not read and was left out: {reason}")


def flat(text: str) -> str:
    return " ".join(text.split("\n")).strip()


def one_line(error: BaseException) -> str:
    """The message and, from the notes the core attaches (outermost cause
    first), the innermost cause: "Failed to write log for …: No space left
    on device"."""
    from quor_core.quor_core import _front

    text = flat(str(error)) or type(error).__name__
    notes = getattr(error, "__notes__", None)
    causes = [str(note) for note in notes] if isinstance(notes, list) else []
    return _front.failure_message(text, causes)  # the rule every front of quor shares


def ledger_dir() -> str:
    """The ledger directory as the core finds it: the root option (which the
    group puts in QUOR_DIR), else QUOR_DIR, else ~/.quor."""
    from quor_core.quor_core import _front

    return _front.ledger_dir()  # the rule the native front and the module share


def finish(app: App) -> None:
    """What every command does last, whether it succeeded or not: names the
    plan files it left out, and forgets the unreadable days it did not report
    (they are not the next in-process command's)."""
    app.warn_skipped_plans()
    ledger = sys.modules.get(f"{__package__}.ledger")
    if ledger is not None:
        ledger.UNREADABLE_DAYS.clear()


# The user's umask while a command runs under `private_files` (None outside).
user_umask: int | None = None


class private_files:  # noqa: N801 (used as a `with` statement's context)
    """A ledger holds a working life: what the command writes while it runs,
    and git and the plugins it starts, is owner-only whatever the umask. A
    file the user asks for elsewhere (an export) follows `user_umask`."""

    def __enter__(self) -> None:
        global user_umask
        self.previous = os.umask(0o077)
        os.umask(self.previous | 0o077)
        user_umask = self.previous

    def __exit__(self, *exc: object) -> None:
        global user_umask
        os.umask(self.previous)
        user_umask = None
