"""Running git: the one place that starts it.

git runs as a plain process with the ledger as its work tree, arguments as a
list, never through a shell, with a fixed environment: no pager, no hooks,
unquoted paths, no prompts, the C locale (its messages are read), and the
author from the environment or git's own configuration, else
"quor <user@host>".
"""
from __future__ import annotations

import os
import subprocess

from ..cmd import UserError

EMPTY_TREE = "4b825dc642cb6eb9a060e54bf8d69288fbee4904"
NO_COMMIT = "0" * 40
# What git's settings may not change in a run of ours.
FIXED_SETTINGS = ("core.hooksPath=/dev/null", "core.quotePath=false", "core.pager=cat",
                  "color.ui=false", "core.autocrlf=false", "commit.gpgSign=false",
                  "core.logAllRefUpdates=true",
                  # what a fetch or clone receives is checked as git can
                  "transfer.fsckObjects=true",
                  # no housekeeping process after each commit: sync does it
                  "maintenance.auto=false", "gc.auto=0")


class HistoryError(UserError):
    """A history operation refused or failed; one line, nothing changed."""


def fallback_author() -> tuple[str, str]:
    import getpass
    import socket

    try:
        user = getpass.getuser()
    except Exception:  # no user name in the environment or the user database
        user = "user"
    return "quor", f"{user}@{socket.gethostname() or 'localhost'}"


def failure(args: tuple[str, ...], done: subprocess.CompletedProcess[bytes]) -> str:
    """git's last error line: "git <command> failed: <why>"."""
    lines = [line.strip() for line in done.stderr.decode("utf-8", "replace").splitlines()
             if line.strip() and not line.startswith("hint:")]
    why = lines[-1] if lines else f"exit status {done.returncode}"
    for prefix in ("fatal: ", "error: "):
        why = why.removeprefix(prefix)
    lock = next((line for line in lines if "index.lock" in line and "exists" in line), None)
    if lock is not None:
        why = (f"{lock.removeprefix('fatal: ')} (another git is running in the ledger, or one "
               "stopped: 'quor check --fix' removes a lock no git holds)")
    return f"git {args[0]} failed: {why}"


def why(args: tuple[str, ...], done: subprocess.CompletedProcess[bytes]) -> str:
    """git's last error line alone."""
    return failure(args, done).removeprefix(f"git {args[0]} failed: ")


class Git:
    """git over one ledger, as a list of arguments with a fixed environment."""

    def __init__(self, base: str) -> None:
        self.base = os.path.abspath(base)
        from ..addresses import remember_ledger_secret_names, without_secrets

        remember_ledger_secret_names(self.base)
        # git and what it starts (ssh, a credential helper) get none of the
        # command's secrets: a mail password or a webhook token is not theirs.
        env = {k: v for k, v in without_secrets(os.environ).items()
               if not k.startswith("GIT_") or k.startswith(("GIT_AUTHOR_", "GIT_COMMITTER_",
                                                             "GIT_CONFIG", "GIT_SSH"))}
        env.update(GIT_PAGER="cat", PAGER="cat", GIT_TERMINAL_PROMPT="0", LC_ALL="C",
                   GIT_MERGE_AUTOEDIT="no", GIT_EDITOR=":")
        self.env = env

    def run(self, *args: str, check: bool = True, action: str | None = None,
            input: bytes | None = None, env: dict[str, str] | None = None
            ) -> subprocess.CompletedProcess[bytes]:
        command = ["git", "-C", self.base]
        for setting in FIXED_SETTINGS:
            command += ["-c", setting]
        run_env = dict(self.env, **(env or {}))
        if action:
            run_env["GIT_REFLOG_ACTION"] = action
        try:
            done = subprocess.run([*command, *args], input=input, capture_output=True,
                                  env=run_env)
        except FileNotFoundError:
            raise HistoryError("git is not installed; history needs the git command") from None
        if check and done.returncode != 0:
            raise HistoryError(failure(args, done))
        return done

    def text(self, *args: str, **kw) -> str:
        return self.run(*args, **kw).stdout.decode("utf-8", "replace")

    def paths(self, *args: str) -> list[str]:
        """The NUL-separated paths a command prints (given -z)."""
        return [p for p in self.text(*args).split("\0") if p]

    def exists(self, ref: str) -> bool:
        return self.run("rev-parse", "-q", "--verify", ref, check=False).returncode == 0

    def has_commits(self) -> bool:
        return self.exists("HEAD")

    def rev(self, ref: str) -> str:
        return self.text("rev-parse", "--verify", ref).strip()

    def author(self) -> dict[str, str]:
        """The author and committer for a commit git cannot name one for: git's
        configured name and email where set, else quor <user@host>."""
        name, email = fallback_author()
        known = {key: self.run("config", "--get", key, check=False).stdout.decode().strip()
                 for key in ("user.name", "user.email")}
        name, email = known["user.name"] or name, known["user.email"] or email
        return {"GIT_AUTHOR_NAME": name, "GIT_AUTHOR_EMAIL": email,
                "GIT_COMMITTER_NAME": name, "GIT_COMMITTER_EMAIL": email}

    def run_as_author(self, *args: str, action: str | None = None,
                      input: bytes | None = None) -> subprocess.CompletedProcess[bytes]:
        """Runs a command that makes a commit; without an identity git can
        find, again as `author()`. Not checked: the caller reads the result."""
        args = ("-c", "user.useConfigOnly=true", *args)
        done = self.run(*args, check=False, action=action, input=input)
        if done.returncode != 0 and b"identity" in done.stderr + done.stdout:
            done = self.run(*args, check=False, action=action, input=input, env=self.author())
        return done


def stale_index_lock(base: str) -> str | None:
    """The ledger's .git/index.lock when it exists and no git process runs in
    the ledger (one that stopped midway left it: every later git refuses
    to run until it is gone). Read from the file system alone."""
    path = os.path.join(base, ".git", "index.lock")
    if not os.path.exists(path):
        return None
    return None if git_running_in(base) else path


def git_running_in(base: str) -> bool:
    """Whether a git process works in `base` (its directory is there)."""
    base = os.path.realpath(base)
    try:
        pids = [p for p in os.listdir("/proc") if p.isdigit()]
    except OSError:
        return True  # cannot tell: never call a lock stale
    for pid in pids:
        try:
            with open(f"/proc/{pid}/comm", encoding="utf-8", errors="replace") as f:
                if not f.read().startswith("git"):
                    continue
            where = os.path.realpath(os.readlink(f"/proc/{pid}/cwd"))
        except OSError:
            continue
        if where == base or where.startswith(base + os.sep):
            return True
    return False


def clear_stale_locks(base: str) -> list[str]:
    """Removes the lock files a git killed midway left in the ledger's .git
    (HEAD.lock, index.lock, a ref's lock), which make every later git refuse
    to move that ref; returns them. Listed first, then removed only when no
    git runs in the ledger: a lock made after the listing is never touched."""
    folder = os.path.join(base, ".git")
    found = [os.path.join(folder, name) for name in ("HEAD.lock", "index.lock", "packed-refs.lock")
             if os.path.exists(os.path.join(folder, name))]
    for where, _, names in os.walk(os.path.join(folder, "refs")):
        found += [os.path.join(where, n) for n in names if n.endswith(".lock")]
    if not found or git_running_in(base):
        return []
    for path in found:
        try:
            os.unlink(path)
        except FileNotFoundError:
            pass
    return found
