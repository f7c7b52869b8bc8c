"""Setting a ledger's history up: making it a repository, joining one kept
elsewhere, and the settings and files history needs."""
from __future__ import annotations

import os
import shlex
import sys

from . import layout
from .git import Git, HistoryError, why


def settings() -> dict[str, str]:
    """This machine's settings, written at each setup and sync (a sync may run
    another interpreter than the one that set the ledger up)."""
    driver = f"{shlex.quote(sys.executable)} -m quor_cli.history.merge_driver %O %A %B %P"
    return {"merge.quor-log.name": "quor day-log merge", "merge.quor-log.driver": driver,
            "gc.reflogExpire": "never", "gc.reflogExpireUnreachable": "never",
            # a day a file: a smaller index and cached untracked scans
            "feature.manyFiles": "true"}


def enabled(base: str) -> bool:
    """True when the ledger has history: a single stat, no process."""
    return os.path.exists(os.path.join(base, ".git"))


def enable(git: Git) -> int:
    """Makes the ledger a git repository; its files become the first change."""
    if enabled(git.base):
        raise HistoryError(f"The ledger at {git.base} already has history")
    git.run("init", "-q")
    write_setup_files(git.base)
    configure(git)
    git.run("add", "-A")
    count = len(git.paths("diff", "--cached", "--name-only", "-z"))
    git.commit(f"history enabled ({count} files)", "quor-setup")
    return count


def clone(base: str, url: str) -> Git:
    """A second machine joins: clones the ledger from `url` into base."""
    base = os.path.abspath(base)
    if os.path.exists(base) and os.listdir(base):
        raise HistoryError(f"Cannot join: {base} exists and is not empty")
    parent = os.path.dirname(base) or "."
    os.makedirs(parent, exist_ok=True)
    done = Git(parent).run("clone", "-q", "--", url, base, check=False)
    if done.returncode != 0:
        raise HistoryError(f"Cannot join from {url}: {why(('clone',), done)}")
    git = Git(base)
    if not git.has_commits():
        check_out_remote_branch(git)
    make_dirs(base)
    configure(git)
    return git


def check_out_remote_branch(git: Git) -> None:
    """After cloning a remote whose HEAD names a branch it lacks (pushed to
    from a git whose default branch has another name): its one branch."""
    names = git.text("for-each-ref", "--format=%(refname:strip=3)", "refs/remotes/origin").split()
    names = [n for n in names if n != "HEAD"]
    if names:
        name = next((n for n in ("main", "master") if n in names), names[0])
        git.run("checkout", "-q", "-b", name, "--track", f"origin/{name}")


def write_setup_files(base: str) -> None:
    for name, text in ((".gitignore", layout.GITIGNORE), (".gitattributes", layout.GITATTRIBUTES)):
        path = os.path.join(base, name)
        if not os.path.exists(path):
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)


def configure(git: Git) -> None:
    """The merge driver's command for this machine's quor, and the reflog kept."""
    config = os.path.join(git.base, ".git", "config")
    current = git.text("config", "--file", config, "--list") if os.path.isfile(config) else ""
    for key, value in settings().items():
        if f"{key}={value}" not in current.splitlines():
            git.run("config", key, value)


def make_dirs(base: str) -> None:
    for name in layout.LEDGER_DIRS:
        os.makedirs(os.path.join(base, name), exist_ok=True)
