"""Sync: fetch the remote's history, merge it (in the core: day logs session
by session), and push what the remote lacks."""
from __future__ import annotations

import os
from dataclasses import dataclass

from ..addresses import redact
from .git import Git, HistoryError, clear_stale_locks, why
from .incoming import check_arrivals, check_fetched, received_refusal
from .layout import summarise
from .outgoing import check_no_secret
from .record import record_outside
from .setup import configure, make_dirs
from .twice import both_kept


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
    drop_left_fetches(git)
    private = f"refs/quor/fetch/{os.getpid()}"
    # --refmap= keeps git from also moving origin/* on its own.
    done = git.run("fetch", "-q", "--no-write-fetch-head", "--refmap=", "origin",
                   f"+refs/heads/*:{private}/*", check=False)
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
    theirs = pinned(git, f"{private}/{branch}")
    fetched = git.text("for-each-ref", "--format=%(refname)", private).split()
    git.run("update-ref", "--stdin", input="".join(f"delete {r}\n" for r in fetched).encode(),
            check=False)
    follow(git, branch, theirs)
    return target, theirs


def drop_left_fetches(git: Git) -> None:
    """Removes the private refs of syncs killed before they removed their own
    (their process is gone), which would keep what they fetched forever."""
    refs = git.text("for-each-ref", "--format=%(refname)", "refs/quor/fetch").split()
    left = [r for r in refs if not alive(r.split("/")[3])]
    if left:
        git.run("update-ref", "--stdin", input="".join(f"delete {r}\n" for r in left).encode(),
                check=False)


def alive(pid: str) -> bool:
    try:
        os.kill(int(pid), 0)
    except (ValueError, ProcessLookupError):
        return False
    except PermissionError:
        return True  # another user's process: leave its refs be
    return True


def follow(git: Git, branch: str, commit: str | None) -> None:
    """Moves origin/<branch> to what the remote was seen to hold; another
    sync moving it at the same moment wins, which is as good."""
    if commit:
        git.run("update-ref", f"refs/remotes/origin/{branch}", commit, check=False)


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
    branch = git.text("symbolic-ref", "--short", "HEAD").strip()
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


def pinned(git: Git, ref: str) -> str | None:
    """The commit `ref` names now, or None: read once, then used by id."""
    done = git.run("rev-parse", "-q", "--verify", f"{ref}^{{commit}}", check=False)
    return done.stdout.decode().strip() or None if done.returncode == 0 else None


def merge_in(git: Git, theirs: str | None, result: SyncResult) -> str | None:
    """Under the update lock: completes an interrupted move, checks what
    `theirs` brings, records outside changes, merges. Returns HEAD after."""
    import quor_core

    from .move import complete

    storage = quor_core.FileSystemStorage.at_path(git.base)
    with storage.lock_for_update():
        clear_stale_locks(git.base)
        configure(git)  # under the lock: two syncs would fight over .git/config
        complete(git)
        if theirs:
            check_fetched(git, pinned(git, "HEAD"), theirs)
        result.left_out = record_outside(git)
        if theirs:
            merge(git, theirs, result)
        ours = pinned(git, "HEAD")
    return ours


def push(git: Git, target: str, branch: str, theirs: str | None, ours: str,
         result: SyncResult, last: bool) -> bool:
    """Pushes commit `ours` (never whatever HEAD is by then); False when the
    remote moved since the fetch and another round may go through."""
    check_no_secret(git, theirs, ours)
    result.sent = count(git, f"{theirs}..{ours}" if theirs else ours)
    done = git.run("push", "-q", "origin", f"{ours}:refs/heads/{branch}", check=False)
    if done.returncode != 0:
        if not last and any(word in done.stderr for word in REJECTED):
            return False
        raise HistoryError(redact(f"Cannot push to {target}: {why(('push',), done)}"))
    follow(git, branch, ours)
    return True


def count(git: Git, spec: str) -> int:
    return int(git.text("rev-list", "--count", spec).strip() or 0)


def is_ancestor(git: Git, a: str, b: str) -> bool:
    return git.run("merge-base", "--is-ancestor", a, b, check=False).returncode == 0


def merge(git: Git, theirs: str, result: SyncResult) -> None:
    """Brings commit `theirs` in: a fast-forward, or a merge the core makes in
    git's object store alone, which changes no file when it stops. Every file
    either brings is read as strictly as the core's merge reads, then the
    ledger moves to the result (the core's move: trust, then files)."""
    from .move import move

    head = pinned(git, "HEAD")
    if head and is_ancestor(git, theirs, head):
        return
    result.received += count(git, f"{head}..{theirs}" if head else theirs)
    if head is None or is_ancestor(git, head, theirs):
        new, subject = theirs, "fast-forward"
    else:
        tree, paths, notes = merged_tree(git, head, theirs)
        result.notes = (result.notes or []) + notes
        subject = f"sync: {summarise(paths) if paths else 'histories joined'}"
        new = commit_merge(git, tree, head, theirs, subject)
    check_arrivals(git, head, new)
    move(git, head, new, f"quor-sync: {subject}")
    make_dirs(git.base)


def commit_merge(git: Git, tree: str, head: str, theirs: str, subject: str) -> str:
    from quor_core.quor_core import _history

    try:
        return str(_history.commit_merge(git.base, tree, head, theirs, subject))
    except RuntimeError as exc:
        raise HistoryError(str(exc)) from None


def merged_tree(git: Git, head: str, theirs: str) -> tuple[str, list[str], list[str]]:
    """The tree of commit `head` merged with `theirs` in the core, the paths it
    changes of head's, and the notes; a merge that does not go through stops
    the sync, unless all that stops it is a day delivered from both machines."""
    from quor_core.quor_core import _history

    try:
        tree, paths, notes, stuck, refusal = _history.merge_commits(git.base, head, theirs)
    except RuntimeError as exc:
        raise HistoryError(str(exc)) from None
    if not stuck:
        return str(tree), list(paths), list(notes)
    # A day both machines delivered: both records kept, the day named (twice.py).
    kept = both_kept(git, head, theirs, str(tree), list(stuck))
    if kept is None:
        raise HistoryError(str(refusal))
    changed = git.paths("diff-tree", "-r", "--no-renames", "--name-only", "-z", head, kept[0])
    return kept[0], changed, list(notes) + kept[1]
