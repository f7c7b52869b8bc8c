"""Which plugins and remote files this machine trusts.

Plugins run code and remote files say where timesheets and secrets go, so
a plugin or remote file that a sync (or joining with `init --from`) adds or
changes is not used until the user has seen it and run `quor trust`. What
is written on this machine, by quor or by hand, is trusted: only what
arrives waits.

The record lives in the repository's own folder (`.git/quor-trust`), which
git never puts in a commit, so no remote can send or change it. One line a
file: "waiting <blob> <path>" (the blob this machine last had, "-" when
the file is new here) or "trusted <sha256> <path>" (the content trusted).
"""
from __future__ import annotations

import hashlib
import os

RECORD = os.path.join(".git", "quor-trust")


def governed(path: str) -> bool:
    """Whether a ledger path runs code or directs secrets."""
    return path.startswith("plugins/") or (path.startswith("remotes/") and path.endswith(".toml"))


def digest(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


class Trust:
    def __init__(self, base: str) -> None:
        self.base = base
        self.record = os.path.join(base, RECORD)
        self.waiting: dict[str, str] = {}
        self.trusted: dict[str, str] = {}
        try:
            with open(self.record, encoding="utf-8") as f:
                lines = f.read().splitlines()
        except (FileNotFoundError, NotADirectoryError):
            lines = []
        for line in lines:
            kind, _, rest = line.partition(" ")
            value, _, path = rest.partition(" ")
            if kind in ("waiting", "trusted") and path:
                getattr(self, kind)[path] = value

    def save(self) -> None:
        import quor_core

        text = "".join(f"waiting {v} {p}\n" for p, v in sorted(self.waiting.items()))
        text += "".join(f"trusted {v} {p}\n" for p, v in sorted(self.trusted.items()))
        quor_core.FileSystemStorage.at_path(self.base).write_string(self.record, text)

    def current(self, path: str) -> bytes | None:
        try:
            with open(os.path.join(self.base, path), "rb") as f:
                return f.read()
        except (FileNotFoundError, NotADirectoryError):
            return None

    def arrived(self, git, old: str | None, new: str) -> None:
        """Marks the plugins and remote files that moving from commit `old` to
        `new` (a sync, or a clone when `old` is None) adds or changes as
        waiting. Read from git's objects, not the disk: it is called before
        any of the files is written, so none is ever there untrusted."""
        from .worktree import objects

        if old:
            out = git.run("diff-tree", "-r", "-z", "--no-renames", "--name-only", old, new,
                          "--", "plugins", "remotes").stdout
        else:
            out = git.run("ls-tree", "-r", "-z", "--name-only", "--full-tree", new,
                          "--", "plugins", "remotes").stdout
        paths = [p for p in (p.decode("utf-8", "surrogateescape") for p in out.split(b"\0") if p)
                 if governed(p)]
        found = objects(git, [f"{c}:{p}" for p in paths for c in (new, old or new)])
        before = (dict(self.waiting), dict(self.trusted))
        for i, path in enumerate(paths):
            arriving, was = found[2 * i], found[2 * i + 1] if old else None
            if arriving is None or digest(arriving[1]) == self.trusted.get(path):
                self.waiting.pop(path, None)
            elif path not in self.waiting:
                self.waiting[path] = was[0] if was else "-"
        if (self.waiting, self.trusted) != before:
            self.save()

    def review(self, git, path: str) -> tuple[bytes | None, str]:
        """The file as it is now, and what changed since it was last trusted."""
        import difflib

        now = self.current(path)
        blob = self.waiting[path]
        before = git.run("cat-file", "blob", blob).stdout if blob != "-" else b""
        if now is None:
            return None, f"{path}: removed"
        if blob == "-":
            return now, f"{path}: new\n" + now.decode("utf-8", "replace")
        lines = difflib.unified_diff(before.decode("utf-8", "replace").splitlines(True),
                                     now.decode("utf-8", "replace").splitlines(True),
                                     f"a/{path}", f"b/{path}")
        return now, "".join(lines) or f"{path}: unchanged"

    def accept(self, path: str, data: bytes | None) -> None:
        """Trusts `path` as `data`, the bytes the user was shown."""
        self.waiting.pop(path, None)
        if data is None:
            self.trusted.pop(path, None)
        else:
            self.trusted[path] = digest(data)


def refusal(base: str) -> str | None:
    """Why a command may not load plugins or read remote files now (one that
    arrived waits for trust), or None. Without history nothing arrives: one
    failed open."""
    for path in sorted(Trust(base).waiting):
        if os.path.lexists(os.path.join(base, path)):
            return (f"{path} came with a sync and is not trusted on this machine: "
                    "review it with 'quor trust'")
    return None


def waiting_note(base: str) -> str | None:
    """After a sync or a clone: which files wait for trust, if any."""
    from .layout import summarise

    waiting = sorted(Trust(base).waiting)
    if not waiting:
        return None
    return f"Not used until you trust them with 'quor trust': {summarise(waiting)}"
