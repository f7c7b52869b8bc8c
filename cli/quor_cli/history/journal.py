"""The journal of changes, read from git itself: HEAD's reflog (which change
each move of HEAD was, as quor labelled it) and the commits' own log."""
from __future__ import annotations

from dataclasses import dataclass

from .git import NO_COMMIT, Git


@dataclass
class Change:
    """One entry of HEAD's reflog: HEAD moved from `old` to `new`."""

    old: str
    new: str
    action: str   # "quor", "quor-sync", "quor-undo <commit>", or anything git wrote
    subject: str

    @property
    def undoable(self) -> bool:
        return self.action in ("quor", "quor-sync")

    @property
    def what(self) -> str:
        return "sync" if self.action == "quor-sync" else self.subject


def moves(git: Git) -> list[Change]:
    """HEAD's moves, newest first. Each entry names where HEAD went; where it
    came from is where the entry before it went (the reflog is never expired)."""
    if not git.has_commits():
        return []
    out = git.text("log", "-g", "--format=%x1e%H%x1f%gs", "HEAD")
    entries = [record.split("\x1f", 1) for record in out.split("\x1e")[1:]]
    found = []
    for i, (new, message) in enumerate(entries):
        old = entries[i + 1][0] if i + 1 < len(entries) else NO_COMMIT
        action, _, subject = message.rstrip("\n").partition(": ")
        found.append(Change(old, new, action, subject))
    return found


def changes(git: Git, count: int, zone: str | None = None
            ) -> list[tuple[str, str, str, list[str]]]:
    """The newest `count` commits: (short hash, when, message, paths), their
    times in `zone` (the ledger's), else the system's."""
    if not git.has_commits():
        return []
    out = git.text("log", f"-n{count}", "--diff-merges=first-parent", "--name-only",
                   "--date=format-local:%Y-%m-%d %H:%M", "--format=%x1e%h%x1f%ad%x1f%s%x1f",
                   env={"TZ": zone} if zone else None)
    result = []
    for record in out.split("\x1e")[1:]:
        short, when, subject, files = record.split("\x1f", 3)
        result.append((short, when, subject, [f for f in files.split("\n") if f]))
    return result
