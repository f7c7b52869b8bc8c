"""Sync: fetch the remote's history, bring it in (the core's local half: the
check of what arrives, the changes made outside quor, the merge of day logs
session by session, the move), and push what the remote lacks."""
from __future__ import annotations

import os
from dataclasses import dataclass

from ..addresses import redact
from .git import Git, HistoryError, clear_stale_locks, why
from .incoming import received_refusal
from .outgoing import check_no_secret
from .setup import configure, make_dirs

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any


@dataclass
class SyncResult:
    remote: str
    received: int = 0
    sent: int = 0
    notes: list[str] | None = None
    left_out: list[str] | None = None


def remote_url(git: Git) -> str | None:
    done = git.run("remote", "get-url", "origin", check=False)
    return done.stdout.decode().strip() or None if done.returncode == 0 else None


def fetch(git: Git, url: str | None, branch: str) -> tuple[str, str | None]:
    """Sets the remote when given, fetches; on failure puts the remote back.
    Returns the remote and the commit its `branch` names, pinned: fetched into
    refs of this process alone (two syncs fetching at once would otherwise
    fight over origin/<branch>), read once, then origin/<branch> follows."""
    before = remote_url(git)
    if url and url != before:
        git.run("remote", "set-url" if before else "add", "origin", url)
    target = url or before
    if not target:
        raise HistoryError("No remote: run 'quor sync --remote URL' once")
    history = _history()
    history.drop_left_fetches(git.base)
    pid = os.getpid()
    # --refmap= keeps git from also moving origin/* on its own.
    done = git.run("fetch", "-q", "--no-write-fetch-head", "--refmap=", "origin",
                   f"+refs/heads/*:refs/quor/fetch/{pid}/*", check=False)
    if done.returncode != 0:
        if url and url != before:
            if before:
                git.run("remote", "set-url", "origin", before)
            else:
                git.run("remote", "remove", "origin")
        refused = received_refusal(done.stderr)
        if refused:
            raise HistoryError(f"Sync stopped, nothing changed: {refused}")
        raise HistoryError(redact(f"Cannot reach the remote {target}: {why(('fetch',), done)}"))
    # Read once, the private refs removed, origin/<branch> following it.
    theirs: str | None = history.take_fetched(git.base, pid, branch)
    return target, theirs


def _history() -> Any:
    """The core's history calls (a private part of the module)."""
    from quor_core.quor_core import _history

    return _history


# A push the remote refused because another machine pushed first is tried
# again after a fresh fetch and merge, this many times in all.
PUSH_ATTEMPTS = 3
REJECTED = (b"[rejected]", b"non-fast-forward", b"fetch first", b"cannot lock ref")


def sync(git: Git, url: str | None) -> SyncResult:
    """Fetches (without the lock), then under the ledger's update lock checks
    what came, records outside changes and merges; then pushes. Every commit
    it works on is read once and pinned: another sync's fetch moving the
    remote's branch meanwhile changes nothing of this one."""
    clear_stale_locks(git.base)  # a sync killed midway left its git's locks
    try:
        branch = str(_history().head_branch(git.base))
    except RuntimeError as exc:
        raise HistoryError(str(exc)) from None
    target, theirs = fetch(git, url, branch)
    result = SyncResult(target)
    for attempt in range(PUSH_ATTEMPTS):
        ours = merge_in(git, theirs, result)
        if ours is None or ours == theirs:
            break
        if push(git, target, branch, theirs, ours, result, last=attempt == PUSH_ATTEMPTS - 1):
            break
        theirs = fetch(git, None, branch)[1]
    # Packs loose objects once there are many (a few thousand commits' worth).
    git.run("-c", "gc.auto=6700", "maintenance", "run", "--auto", "--quiet", check=False)
    return result


def merge_in(git: Git, theirs: str | None, result: SyncResult) -> str | None:
    """Under the update lock, the core's local half of the sync: completes an
    interrupted move, checks what `theirs` brings, records outside changes,
    fast-forwards or merges, moves the ledger. Returns HEAD after."""
    import quor_core

    storage = quor_core.FileSystemStorage.at_path(git.base)
    with storage.lock_for_update():
        clear_stale_locks(git.base)
        configure(git)  # under the lock: two syncs would fight over .git/config
        try:
            received, notes, left_out, ours = _history().sync_local(git.base, theirs)
        except RuntimeError as exc:
            if getattr(exc, "code", None) == "io":
                raise  # a failed write keeps its exit status
            raise HistoryError(str(exc)) from None
    result.received += received
    if notes:
        result.notes = (result.notes or []) + list(notes)
    result.left_out = list(left_out)
    if received:
        make_dirs(git.base)
    return ours


def push(git: Git, target: str, branch: str, theirs: str | None, ours: str,
         result: SyncResult, last: bool) -> bool:
    """Pushes commit `ours` (never whatever HEAD is by then); False when the
    remote moved since the fetch and another round may go through."""
    check_no_secret(git, theirs, ours)
    result.sent = count(git, theirs, ours)
    done = git.run("push", "-q", "origin", f"{ours}:refs/heads/{branch}", check=False)
    if done.returncode != 0:
        if not last and any(word in done.stderr for word in REJECTED):
            return False
        raise HistoryError(redact(f"Cannot push to {target}: {why(('push',), done)}"))
    try:
        _history().follow_remote(git.base, branch, ours)
    except RuntimeError:
        pass  # another sync moving it at the same moment wins, which is as good
    return True


def count(git: Git, theirs: str | None, ours: str) -> int:
    """The commits of `ours` that `theirs` (None: nothing) lacks."""
    return int(_history().count_commits(git.base, theirs, ours))
