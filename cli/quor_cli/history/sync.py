"""Sync: fetch the remote's history, merge it (day logs through our merge
driver), and push what the remote lacks."""
from __future__ import annotations

import os
import subprocess
from dataclasses import dataclass

from .git import Git, HistoryError, why
from .incoming import check_fetched
from .layout import summarise
from .merge_driver import REPORT_ENV
from .outgoing import check_no_secret
from .record import record_outside
from .setup import configure, make_dirs
from .trust import Trust


@dataclass
class SyncResult:
    remote: str
    received: int = 0
    sent: int = 0
    notes: list[str] | None = None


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
        raise HistoryError(f"Cannot reach the remote {target}: {why(('fetch',), done)}")
    return target


def sync(git: Git, url: str | None) -> SyncResult:
    configure(git)
    target = fetch(git, url)
    branch = git.text("symbolic-ref", "--short", "HEAD").strip()
    remote = f"refs/remotes/origin/{branch}"
    if git.exists(remote):
        check_fetched(git, "HEAD" if git.has_commits() else None, remote)
    record_outside(git)
    result = SyncResult(target)
    if git.exists(remote):
        before = git.rev("HEAD")
        merge(git, remote, result)
        Trust(git.base).arrived(git, before, "HEAD")
    check_no_secret(git, remote)
    if not same(git, remote, "HEAD"):
        result.sent = count(git, f"{remote}..HEAD" if git.exists(remote) else "HEAD")
        done = git.run("push", "-q", "origin", f"HEAD:refs/heads/{branch}", check=False)
        if done.returncode != 0:
            raise HistoryError(f"Cannot push to {target}: {why(('push',), done)}")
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


def merge(git: Git, remote: str, result: SyncResult) -> None:
    if is_ancestor(git, remote, "HEAD"):
        return
    result.received = count(git, f"HEAD..{remote}")
    if is_ancestor(git, "HEAD", remote):
        git.run("merge", "-q", "--ff-only", remote, action="quor-sync")
        make_dirs(git.base)
        return
    report = os.path.join(git.base, ".git", "quor-merge-report")
    if os.path.exists(report):
        os.unlink(report)
    done = git.run("merge", "-q", "--no-ff", "--no-commit", remote, check=False,
                   env={REPORT_ENV: report})
    notes = read_report(report)
    if done.returncode != 0:
        stuck = git.paths("diff", "--name-only", "-z", "--diff-filter=U")
        git.run("merge", "--abort", check=False)
        make_dirs(git.base)
        raise HistoryError(stopped_message(stuck, notes, done))
    result.notes = notes
    paths = git.paths("diff", "--cached", "--name-only", "-z", "HEAD")
    git.commit(f"sync: {summarise(paths) if paths else 'histories joined'}", "quor-sync")
    make_dirs(git.base)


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
