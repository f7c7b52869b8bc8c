"""Sync: fetch the remote's history, merge it (day logs through our merge
driver), and push what the remote lacks."""
from __future__ import annotations

import os
import subprocess
from dataclasses import dataclass

from ..addresses import redact
from .git import Git, HistoryError, failure, why
from .incoming import check_fetched
from .layout import summarise
from .merge_driver import REPORT_ENV
from .outgoing import check_no_secret
from .record import record_outside
from .setup import configure, make_dirs
from .trust import Trust
from .worktree import blobs, write_all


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


def fetch(git: Git, url: str | None) -> str:
    """Sets the remote when given, fetches; on failure puts the remote back."""
    before = remote_url(git)
    if url and url != before:
        git.run("remote", "set-url" if before else "add", "origin", url)
    target = url or before
    if not target:
        raise HistoryError("No remote: run 'quor sync --remote URL' once")
    done = git.run("fetch", "-q", "origin", check=False)
    if done.returncode != 0:
        if url and url != before:
            if before:
                git.run("remote", "set-url", "origin", before)
            else:
                git.run("remote", "remove", "origin")
        raise HistoryError(redact(f"Cannot reach the remote {target}: {why(('fetch',), done)}"))
    return target


def sync(git: Git, url: str | None) -> SyncResult:
    """Fetches, then (under the ledger's update lock) records outside changes
    and merges; then pushes. The remote is reached without the lock held."""
    import quor_core

    configure(git)
    target = fetch(git, url)
    storage = quor_core.FileSystemStorage.at_path(git.base)
    branch = git.text("symbolic-ref", "--short", "HEAD").strip()
    remote = f"refs/remotes/origin/{branch}"
    result = SyncResult(target)
    if git.exists(remote):
        check_fetched(git, "HEAD" if git.has_commits() else None, remote)
    with storage.lock_for_update():
        result.left_out = record_outside(git)
        if git.exists(remote):
            before = git.rev("HEAD")
            merge(git, storage, remote, result)
            Trust(git.base).arrived(git, before, "HEAD")
    check_no_secret(git, remote)
    if not same(git, remote, "HEAD"):
        result.sent = count(git, f"{remote}..HEAD" if git.exists(remote) else "HEAD")
        done = git.run("push", "-q", "origin", f"HEAD:refs/heads/{branch}", check=False)
        if done.returncode != 0:
            raise HistoryError(redact(f"Cannot push to {target}: {why(('push',), done)}"))
        git.run("fetch", "-q", "origin", check=False)  # keeps origin/<branch> current
    # Packs loose objects once there are many (a few thousand commits' worth).
    git.run("-c", "gc.auto=6700", "maintenance", "run", "--auto", "--quiet", check=False)
    return result


def same(git: Git, a: str, b: str) -> bool:
    return git.exists(a) and git.rev(a) == git.rev(b)


def count(git: Git, spec: str) -> int:
    return int(git.text("rev-list", "--count", spec).strip() or 0)


def is_ancestor(git: Git, a: str, b: str) -> bool:
    return git.run("merge-base", "--is-ancestor", a, b, check=False).returncode == 0


def merge(git: Git, storage, remote: str, result: SyncResult) -> None:
    """Brings the remote's changes in: a fast-forward, or a merge made in git's
    object store alone (merge-tree), which changes no file when it stops.
    The merged files are then written through the core and committed."""
    if is_ancestor(git, remote, "HEAD"):
        return
    result.received = count(git, f"HEAD..{remote}")
    head = git.rev("HEAD")
    if is_ancestor(git, "HEAD", remote):
        new, subject = git.rev(remote), "fast-forward"
    else:
        tree, result.notes = merged_tree(git, remote)
        paths = git.paths("diff-tree", "-r", "--no-renames", "--name-only", "-z", head, tree)
        subject = f"sync: {summarise(paths) if paths else 'histories joined'}"
        done = git.run_as_author("commit-tree", tree, "-p", head, "-p", remote, "-m", subject)
        if done.returncode != 0:
            raise HistoryError(failure(("commit",), done))
        new = done.stdout.decode().strip()
    check_out(git, storage, head, new)
    git.run("update-ref", "-m", f"quor-sync: {subject}", "HEAD", new, head)
    make_dirs(git.base)


def merged_tree(git: Git, remote: str) -> tuple[str, list[str]]:
    """The tree of HEAD merged with `remote` (day logs through our driver) and
    the driver's notes; a merge that does not go through stops the sync."""
    report = os.path.join(git.base, ".git", "quor-merge-report")
    if os.path.exists(report):
        os.unlink(report)
    done = git.run("merge-tree", "--write-tree", "-z", "--name-only", "HEAD", remote,
                   check=False, env={REPORT_ENV: report})
    notes = read_report(report)
    if done.returncode == 0:
        return done.stdout.split(b"\0", 1)[0].decode(), notes
    listed = done.stdout.split(b"\0\0", 1)[0].split(b"\0")[1:] if done.returncode == 1 else []
    stuck = sorted({p.decode("utf-8", "replace") for p in listed if p})
    raise HistoryError(stopped_message(stuck, notes, done))


def check_out(git: Git, storage, old: str, new: str) -> None:
    """Writes the files that differ between commits `old` and `new` as `new` has them."""
    paths = git.paths("diff-tree", "-r", "--no-renames", "--name-only", "-z", old, new)
    write_all(git, storage, dict(zip(paths, blobs(git, [f"{new}:{p}" for p in paths]))))


def read_report(path: str) -> list[str]:
    try:
        with open(path, encoding="utf-8") as f:
            lines = [line.rstrip("\n") for line in f if line.strip()]
        os.unlink(path)
        return lines
    except FileNotFoundError:
        return []


def stopped_message(stuck: list[str], notes: list[str],
                    done: subprocess.CompletedProcess[bytes]) -> str:
    if not stuck:
        return "Sync stopped, nothing changed: " + why(("merge",), done)
    path = stuck[0]
    if path.startswith("timesheets/"):
        why_not = "it changed on both machines, and a signed timesheet is never merged as text"
    else:
        why_not = next((n.split(": ", 1)[1] for n in notes if n.startswith(path + ": ")),
                       "it changed on both machines in ways that do not merge")
    more = f" (and {summarise(stuck[1:])})" if len(stuck) > 1 else ""
    return f"Sync stopped, nothing changed: {path}{more} cannot be merged: {why_not}"
