"""Which plugins, remote files, public keys and settings this machine trusts.

Plugins run code and remote files say where timesheets and secrets go, so
a plugin or remote file that a sync (or joining with `init --from`) adds or
changes is not used until the user has seen it and run `quor trust`. A
public key says whose signature is good and config.toml how every command
reads the ledger: one that a sync adds or changes is held back, the previous
one staying on disk and in force, until `quor trust` shows the change and
writes it. What is written on this machine, by quor or by hand, is trusted:
only what arrives waits.

The record lives in the repository's own folder (`.git/quor-trust`), which
git never puts in a commit, so no remote can send or change it; the core
reads and writes it (quor/history/trust.hpp says its format) and records
what a sync or a join brings before any of it is written.
"""
from __future__ import annotations

import hashlib
import os

RECORD = os.path.join(".git", "quor-trust")

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any, Callable, TypeVar

    T = TypeVar("T")


def runs_code(path: str) -> bool:
    """Whether a ledger path runs code or directs secrets: none is loaded
    while one waits."""
    from quor_core.quor_core import _history

    return bool(_history.runs_code(path))


def held_back(path: str) -> bool:
    """Whether a ledger path says whom to believe or how to read the ledger:
    one that arrives is not written until trusted."""
    from quor_core.quor_core import _history

    return bool(_history.held_back(path))


def digest(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


class Trust:
    def __init__(self, base: str) -> None:
        self.base = base
        self.record = os.path.join(base, RECORD)
        self.load()

    def load(self) -> None:
        from quor_core.quor_core import _history

        waiting, trusted = _history.read_trust(self.base)
        self.waiting: dict[str, str] = dict(waiting)
        self.trusted: dict[str, str] = dict(trusted)

    def save(self) -> None:
        from quor_core.quor_core import _history

        _history.write_trust(self.base, self.waiting, self.trusted)

    def current(self, path: str) -> bytes | None:
        try:
            with open(os.path.join(self.base, path), "rb") as f:
                return f.read()
        except (FileNotFoundError, NotADirectoryError):
            return None

    def review(self, path: str) -> tuple[bytes | None, str]:
        """The file as it is now, and what changed since it was last trusted,
        every byte a terminal would act on shown as a marked escape
        ("\u27e6\\x1b\u27e7"), told apart from the text "\\x1b" a file may hold."""
        import difflib

        now = self.arriving(path) if held_back(path) else self.current(path)
        blob = self.waiting[path]
        before = _core(lambda history: history.blob_at(self.base, blob)) if blob != "-" else b""
        if now is None:
            return None, f"{path}: removed"
        if blob == "-":
            return now, f"{path}: new\n" + marked(now)
        lines = difflib.unified_diff(_text(before).splitlines(True), _text(now).splitlines(True),
                                     f"a/{path}", f"b/{path}")
        return now, marked("".join(lines).encode("utf-8", "surrogateescape")) \
            or f"{path}: unchanged"

    def arriving(self, path: str) -> bytes | None:
        """A held-back file as the ledger's history has it (what arrived)."""
        return _core(lambda history: history.files_at(self.base, "HEAD", [path])[0])

    def held(self, path: str) -> bool:
        """Whether `path` arrived and is held back: not to be written yet."""
        return path in self.waiting and held_back(path)

    def accept(self, path: str, data: bytes | None) -> None:
        """Trusts `path` as `data`, the bytes the user was shown; a held-back
        file is written (or removed) as shown."""
        if held_back(path):
            from .worktree import put

            import quor_core

            put(quor_core.FileSystemStorage.at_path(self.base), os.path.join(self.base, path), data)
        self.waiting.pop(path, None)
        if data is None:
            self.trusted.pop(path, None)
        else:
            self.trusted[path] = digest(data)


def _core(read: Callable[[Any], T]) -> T:
    """A read of history's objects by the core, its failure a one-line refusal."""
    from quor_core.quor_core import _history

    from .git import HistoryError

    try:
        return read(_history)
    except RuntimeError as exc:
        raise HistoryError(str(exc)) from None


def _text(data: bytes) -> str:
    return data.decode("utf-8", "surrogateescape")  # bytes that are not UTF-8 stay themselves


def marked(data: bytes) -> str:
    """A file's text for review: line breaks and tabs kept, every other
    control byte and escape sequence a marked, visible escape."""
    from quor_core.quor_core import _front

    return str(_front.visible_text(data, True, True))


def holds_control(data: bytes) -> bool:
    """Whether a file holds a byte a terminal would act on (a line break or a
    tab aside): such a file is trusted only when asked (--allow-control)."""
    from quor_core.quor_core import _front

    return str(_front.visible_text(data, True)) != _text(data)


def refusal(base: str) -> str | None:
    """Why a command may not load plugins or read remote files now (one that
    arrived waits for trust), or None. Without history nothing arrives: one
    failed open."""
    for path in sorted(p for p in Trust(base).waiting if runs_code(p)):
        if os.path.lexists(os.path.join(base, path)):
            return (f"{path} came with a sync and is not trusted on this machine: "
                    "review it with 'quor trust'")
    return None


def waiting_keys(folder: str) -> dict[str, str]:
    """For a ledger's keys folder: each public key file that a sync brought
    and that waits for trust, by file name, with its path in the ledger."""
    base = os.path.dirname(os.path.abspath(folder))
    if os.path.basename(os.path.abspath(folder)) != "keys" or \
            not os.path.exists(os.path.join(base, RECORD)):
        return {}
    return {p[len("keys/"):]: p for p in Trust(base).waiting if held_back(p) and p != "config.toml"}


def waiting_note(base: str) -> str | None:
    """After a sync or a clone: which files wait for trust, if any."""
    from .layout import summarise

    waiting = sorted(Trust(base).waiting)
    if not waiting:
        return None
    return f"Not used until you trust them with 'quor trust': {summarise(waiting)}"
