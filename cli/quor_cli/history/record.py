"""Recording a change: the commit around a command that changes the ledger.

Before the command, changes made by anything else are committed on their
own ("changes made outside quor: ..."); after it, what the command wrote,
with the words it gave (`App.change`) or its command line. Commands that
only read run no git at all.
"""
from __future__ import annotations

import os
import sys

from .. import runtime
from .layout import summarise

TYPE_CHECKING = False
if TYPE_CHECKING:
    from .git import Git


def pending(git: Git) -> list[str]:
    """Paths changed since the last commit (untracked ones included)."""
    out = git.run("status", "--porcelain=v1", "-z", "--untracked-files=all",
                  "--no-renames").stdout.decode("utf-8", "replace")
    return sorted({entry[3:] for entry in out.split("\0") if len(entry) > 3})


def record(git: Git, message: str, action: str = "quor") -> list[str]:
    """Commits every pending change with `message`; returns the paths."""
    paths = pending(git)
    if paths:
        git.run("add", "-A")
        git.commit(message, action)
    return paths


def record_outside(git: Git) -> None:
    paths = pending(git)
    if paths:
        git.run("add", "-A")
        git.commit(f"changes made outside quor: {summarise(paths)}", "quor-outside")


# ---- the hooks the root command calls ----

def begin(name: str | None, args: list[str], app: runtime.App) -> None:
    """With history on, commits changes made outside quor before a command that
    may change the ledger runs. Without history, or for a command that only
    reads, this is at most one stat of the ledger's .git."""
    if name is None or name in runtime.OWN_HISTORY or runtime.reads_only(name, args):
        return
    base = runtime.ledger_dir()
    if not os.path.exists(os.path.join(base, ".git")):
        return
    from .git import Git

    app.recorder = Git(base)
    record_outside(app.recorder)


def end(name: str, args: list[str], app: runtime.App) -> None:
    """Commits what the command changed, with its own words or its command line."""
    git = app.recorder
    if git is None:
        return
    import shlex

    from .git import HistoryError

    message = "; ".join(app.changes) or " ".join(["quor", name, shlex.join(args)]).strip()
    try:
        commit_change(git, message, bool(app.changes))
    except HistoryError as exc:
        sys.stderr.write(f"Warning: the change was made but not recorded in history: "
                         f"{exc.message}\n")
        sys.stderr.flush()


def commit_change(git: Git, message: str, described: bool) -> None:
    """A command that described its change has one: its new files are added
    and everything committed at once (`commit -a`, cheaper than `add -A`
    and a commit on a ledger of thousands of days); any other command is
    asked for pending paths first."""
    if not described:
        record(git, message)
        return
    new = git.paths("ls-files", "-o", "--exclude-standard", "-z")
    if new:
        git.run("add", "--", *new)
    git.commit(message, "quor", nothing_is_fine=True, tracked=True)
