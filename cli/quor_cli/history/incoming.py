"""The checks of what a sync or a join brings in, which the core makes
(quor_core._history): every path a fetched commit adds or changes must be one
of the ledger's own plain files, and what would be written must read as the
core reads it. Here: git's own refusal of what a fetch or clone received,
and the join's calls of the core's checks.
"""
from __future__ import annotations

import re

from ..addresses import redact
from .git import HistoryError

TYPE_CHECKING = False
if TYPE_CHECKING:
    from .git import Git

# git's own check of what it receives (transfer.fsckObjects) stops a fetch or
# a clone before our check sees a path: "object <id>: hasDotgit: contains '.git'".
FSCK_ERROR = re.compile(r"object ([0-9a-f]{7,}): (\w+): (.+)")


def received_refusal(stderr: bytes) -> str | None:
    """Why git refused what a remote sent (a tree holding .git, a path with
    ".."), naming the entry; None for any other failure (an unreachable remote)."""
    for line in stderr.decode("utf-8", "replace").splitlines():
        found = FSCK_ERROR.search(line)
        if found:
            what = found[3].removeprefix("contains ")
            return (f"a tree of the remote ({found[1][:12]}) holds an entry {what}, which no "
                    f"ledger holds (git's check {found[2]})")
    return None


def _checked(call, *args: object) -> str | None:
    try:
        found: str | None = call(*args)
    except RuntimeError as exc:
        raise HistoryError(str(exc)) from None
    return found


def check_tree(git: Git, commit: str, url: str) -> None:
    """Refuses, naming the path, a tree a new clone would check out that
    holds anything but the ledger's own plain files."""
    from quor_core.quor_core import _history

    why = _checked(_history.tree_refusal, git.base, git.rev(commit))
    if why:
        raise HistoryError(redact(f"Cannot join from {url}: {why}"))


def check_arrivals(git: Git, old: str | None, new: str, stop: str) -> None:
    """Refuses, naming the path, when moving from commit `old` to `new` would
    write a file whose content the core does not read."""
    from quor_core.quor_core import _history

    why = _checked(_history.arrivals_refusal, git.base, old, new)
    if why:
        raise HistoryError(f"{stop}: {why}")
