"""The ledger's history on git: one commit per change, undo, and sync.

A ledger whose directory holds `.git` has history. Every `quor` command that
changes it becomes one commit whose message says what happened; changes made
by anything else are committed first, on their own, as "changes made outside
quor: ...". `undo` takes back the most recent change quor made by writing
back the files it touched, as a new commit. `sync` fetches, merges (day logs
through our own merge driver, see `merge_driver`) and pushes.

git runs as a plain process with the ledger as its work tree, arguments as a
list, never through a shell, with a fixed environment: no pager, no hooks,
unquoted paths, no prompts, the C locale (its messages are read), and the
author from git's own configuration or else "quor <user@host>".

Which change a commit was is kept in HEAD's reflog, whose entries quor labels
through GIT_REFLOG_ACTION: "quor" (a command's change), "quor-outside",
"quor-setup", "quor-sync" (a merge or fast-forward from the remote) and
"quor-undo <commit>" (naming the change it took back). The reflog also holds
what a fast-forward replaced, which commit messages cannot.
"""
from __future__ import annotations

import getpass
import os
import shlex
import socket
import subprocess
import sys
from dataclasses import dataclass

import click

# Written at enable; secret keys and plugins' private state never leave the
# machine, nor do the storage's temporaries and lock.
GITIGNORE = """\
# Never recorded by quor's history: secret signing keys (public .pub keys
# travel), plugins' private state, temporary files and the ledger's lock.
/keys/id_*
!/keys/id_*.pub
/plugin_state/
.*.tmp
*.lock
"""

# Day logs merge session by session; signed timesheets and their metadata
# are never merged as text (a change on both sides stops the sync).
GITATTRIBUTES = """\
logs/*.toml merge=quor-log
timesheets/** merge=binary -diff
"""

LEDGER_DIRS = ("logs", "plans", "timesheets", "remotes", "keys", "plugins", "plugin_state")
EMPTY_TREE = "4b825dc642cb6eb9a060e54bf8d69288fbee4904"
NO_COMMIT = "0" * 40
REPORT_ENV = "QUOR_MERGE_REPORT"


class HistoryError(click.ClickException):
    """A history operation refused or failed; one line, nothing changed."""


def ledger_dir() -> str:
    """The ledger directory as the core finds it (QUOR_DIR, else ~/.quor)."""
    return os.environ.get("QUOR_DIR") or os.path.join(os.path.expanduser("~"), ".quor")


def enabled(base: str) -> bool:
    """True when the ledger has history: a single stat, no process."""
    return os.path.exists(os.path.join(base, ".git"))


def is_secret_key(path: str) -> bool:
    name = path.rsplit("/", 1)[-1]
    return path.startswith("keys/") and name.startswith("id_") and not name.endswith(".pub")


def never_recorded(path: str) -> bool:
    return is_secret_key(path) or path.startswith("plugin_state/")


def fallback_author() -> tuple[str, str]:
    try:
        user = getpass.getuser()
    except Exception:  # no user name in the environment or the user database
        user = "user"
    return "quor", f"{user}@{socket.gethostname() or 'localhost'}"


def summarise(paths: list[str], limit: int = 3) -> str:
    shown = ", ".join(paths[:limit])
    return shown + (f" and {len(paths) - limit} more" if len(paths) > limit else "")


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


class Git:
    """git over one ledger, as a list of arguments with a fixed environment."""

    def __init__(self, base: str) -> None:
        self.base = os.path.abspath(base)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("GIT_") or k.startswith(("GIT_AUTHOR_", "GIT_COMMITTER_",
                                                             "GIT_CONFIG", "GIT_SSH"))}
        env.update(GIT_PAGER="cat", PAGER="cat", GIT_TERMINAL_PROMPT="0", LC_ALL="C",
                   GIT_MERGE_AUTOEDIT="no", GIT_EDITOR=":")
        self.env = env

    def run(self, *args: str, check: bool = True, action: str | None = None,
            input: bytes | None = None, env: dict[str, str] | None = None
            ) -> subprocess.CompletedProcess[bytes]:
        command = ["git", "-C", self.base, "-c", "core.hooksPath=/dev/null",
                   "-c", "core.quotePath=false", "-c", "core.pager=cat", "-c", "color.ui=false",
                   "-c", "core.autocrlf=false", "-c", "commit.gpgSign=false",
                   "-c", "core.logAllRefUpdates=true",
                   # no housekeeping process after each commit: sync does it
                   "-c", "maintenance.auto=false", "-c", "gc.auto=0", *args]
        run_env = dict(self.env, **(env or {}))
        if action:
            run_env["GIT_REFLOG_ACTION"] = action
        try:
            done = subprocess.run(command, input=input, capture_output=True, env=run_env)
        except FileNotFoundError:
            raise HistoryError("git is not installed; history needs the git command") from None
        if check and done.returncode != 0:
            raise HistoryError(self.failure(args, done))
        return done

    def text(self, *args: str, **kw) -> str:
        return self.run(*args, **kw).stdout.decode("utf-8", "replace")

    @staticmethod
    def failure(args: tuple[str, ...], done: subprocess.CompletedProcess[bytes]) -> str:
        lines = [line.strip() for line in done.stderr.decode("utf-8", "replace").splitlines()
                 if line.strip() and not line.startswith("hint:")]
        why = lines[-1] if lines else f"exit status {done.returncode}"
        for prefix in ("fatal: ", "error: "):
            why = why.removeprefix(prefix)
        return f"git {args[0]} failed: {why}"

    def commit(self, message: str, action: str, nothing_is_fine: bool = False,
               tracked: bool = False, allow_empty: bool = False) -> None:
        """Commits what is staged (with `tracked`, every change to a tracked file
        too), as git's configured author or quor <user@host>. With
        `nothing_is_fine`, nothing to commit is not a failure."""
        args = ("-c", "user.useConfigOnly=true", "commit", "-q", "--no-verify",
                *(("-a",) if tracked else ()), *(("--allow-empty",) if allow_empty else ()),
                "-m", message)
        done = self.run(*args, check=False, action=action)
        if done.returncode != 0 and nothing_is_fine and b"nothing to commit" in done.stdout:
            return
        if done.returncode != 0 and b"identity" in done.stderr + done.stdout:
            name, email = fallback_author()
            known = {key: self.run("config", "--get", key, check=False).stdout.decode().strip()
                     for key in ("user.name", "user.email")}
            name, email = known["user.name"] or name, known["user.email"] or email
            who = {"GIT_AUTHOR_NAME": name, "GIT_AUTHOR_EMAIL": email,
                   "GIT_COMMITTER_NAME": name, "GIT_COMMITTER_EMAIL": email}
            done = self.run(*args, check=False, action=action, env=who)
        if done.returncode != 0:
            raise HistoryError(self.failure(("commit",), done))


class History:
    def __init__(self, base: str) -> None:
        self.base = os.path.abspath(base)
        self.git = Git(self.base)

    # ---- setting up ----

    def enable(self) -> int:
        """Makes the ledger a git repository; its files become the first change."""
        if enabled(self.base):
            raise HistoryError(f"The ledger at {self.base} already has history")
        self.git.run("init", "-q")
        self.write_setup_files()
        self.configure()
        self.git.run("add", "-A")
        count = len(self.git.text("diff", "--cached", "--name-only", "-z").split("\0")) - 1
        self.git.commit(f"history enabled ({count} files)", "quor-setup")
        return count

    def clone(self, url: str) -> None:
        """A second machine joins: clones the ledger from `url` into base."""
        if os.path.exists(self.base) and os.listdir(self.base):
            raise HistoryError(f"Cannot join: {self.base} exists and is not empty")
        parent = os.path.dirname(self.base) or "."
        os.makedirs(parent, exist_ok=True)
        done = Git(parent).run("clone", "-q", "--", url, self.base, check=False)
        if done.returncode != 0:
            raise HistoryError(f"Cannot join from {url}: "
                               + Git.failure(("clone",), done).removeprefix("git clone failed: "))
        if not self.has_commits():
            self.check_out_remote_branch()
        self.make_dirs()
        self.configure()

    def check_out_remote_branch(self) -> None:
        """After cloning a remote whose HEAD names a branch it lacks (pushed to
        from a git whose default branch has another name): its one branch."""
        names = self.git.text("for-each-ref", "--format=%(refname:strip=3)",
                              "refs/remotes/origin").split()
        names = [n for n in names if n != "HEAD"]
        if names:
            name = next((n for n in ("main", "master") if n in names), names[0])
            self.git.run("checkout", "-q", "-b", name, "--track", f"origin/{name}")

    def write_setup_files(self) -> None:
        for name, text in ((".gitignore", GITIGNORE), (".gitattributes", GITATTRIBUTES)):
            path = os.path.join(self.base, name)
            if not os.path.exists(path):
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)

    def configure(self) -> None:
        """The merge driver's command for this machine's quor, and the reflog kept."""
        driver = f"{shlex.quote(sys.executable)} -m quor_cli merge-driver %O %A %B %P"
        settings = {"merge.quor-log.name": "quor day-log merge", "merge.quor-log.driver": driver,
                    "gc.reflogExpire": "never", "gc.reflogExpireUnreachable": "never",
                    # a day a file: a smaller index and cached untracked scans
                    "feature.manyFiles": "true"}
        config = os.path.join(self.base, ".git", "config")
        current = self.git.text("config", "--file", config, "--list") if os.path.isfile(config) \
            else ""
        for key, value in settings.items():
            if f"{key}={value}" not in current.splitlines():
                self.git.run("config", key, value)

    def make_dirs(self) -> None:
        # git keeps no empty directories; the storage expects them.
        for name in LEDGER_DIRS:
            os.makedirs(os.path.join(self.base, name), exist_ok=True)

    # ---- recording ----

    def pending(self) -> list[str]:
        """Paths changed since the last commit (untracked ones included)."""
        out = self.git.run("status", "--porcelain=v1", "-z", "--untracked-files=all",
                           "--no-renames").stdout.decode("utf-8", "replace")
        return sorted({entry[3:] for entry in out.split("\0") if len(entry) > 3})

    def record(self, message: str, action: str = "quor") -> list[str]:
        """Commits every pending change with `message`; returns the paths."""
        paths = self.pending()
        if paths:
            self.git.run("add", "-A")
            self.git.commit(message, action)
        return paths

    def record_outside(self) -> None:
        paths = self.pending()
        if paths:
            self.git.run("add", "-A")
            self.git.commit(f"changes made outside quor: {summarise(paths)}", "quor-outside")

    # ---- listing ----

    def changes(self, count: int) -> list[tuple[str, str, str, list[str]]]:
        """The newest `count` commits: (short hash, when, message, paths)."""
        if not self.has_commits():
            return []
        out = self.git.text("log", f"-n{count}", "--diff-merges=first-parent", "--name-only",
                            "--date=format-local:%Y-%m-%d %H:%M",
                            "--format=%x1e%h%x1f%ad%x1f%s%x1f")
        result = []
        for record in out.split("\x1e")[1:]:
            short, when, subject, files = record.split("\x1f", 3)
            result.append((short, when, subject, [f for f in files.split("\n") if f]))
        return result

    def has_commits(self) -> bool:
        return self.git.run("rev-parse", "-q", "--verify", "HEAD", check=False).returncode == 0

    # ---- undo ----

    def reflog(self) -> list[Change]:
        """HEAD's moves, newest first."""
        path = os.path.join(self.base, ".git", "logs", "HEAD")
        try:
            with open(path, "rb") as f:
                lines = f.read().decode("utf-8", "replace").splitlines()
        except FileNotFoundError:
            return []
        moves = []
        for line in reversed(lines):
            head, _, message = line.partition("\t")
            parts = head.split(" ")
            action, _, subject = message.partition(": ")
            if len(parts) >= 2:
                moves.append(Change(parts[0], parts[1], action, subject))
        return moves

    def undo_target(self) -> Change:
        undone: set[str] = set()
        for change in self.reflog():
            if change.action.startswith("quor-undo "):
                undone.add(change.action.split(" ", 1)[1])
            elif change.undoable and change.new not in undone:
                return change
        raise HistoryError("Nothing to undo")

    def touched(self, change: Change) -> list[str]:
        old = EMPTY_TREE if change.old == NO_COMMIT else change.old
        out = self.git.text("diff", "--no-renames", "--name-only", "-z", old, change.new)
        return [p for p in out.split("\0") if p]

    def check_undoable(self, change: Change, paths: list[str]) -> None:
        later = self.git.text("diff", "--no-renames", "--name-only", "-z", change.new, "HEAD",
                              "--", *paths)
        for path in [p for p in later.split("\0") if p]:
            by = self.git.text("log", "-1", "--format=%s", f"{change.new}..HEAD", "--", path).strip()
            raise HistoryError(f"Cannot undo '{change.what}': {path} was changed since by "
                               f"'{by or 'another change'}'")

    def undo(self, dry_run: bool = False) -> tuple[Change, list[str], str]:
        """Takes back the most recent change; returns it, its paths and the diff.

        Hand edits are committed first (not on a dry run, which changes
        nothing), so that restoring never overwrites them."""
        if not dry_run:
            self.record_outside()
        change = self.undo_target()
        paths = self.touched(change)
        self.check_undoable(change, paths)
        edited = set(self.pending()) & set(paths) if dry_run else set()
        if edited:
            raise HistoryError(f"Cannot undo '{change.what}': {sorted(edited)[0]} was changed "
                               "since by 'changes made outside quor'")
        diff = self.git.text("diff", "--no-renames", "--stat", change.new,
                             EMPTY_TREE if change.old == NO_COMMIT else change.old, "--", *paths)
        if dry_run:
            return change, paths, diff
        if paths:
            self.restore(change.old, paths)
            self.git.run("add", "-A", "--", *paths)
        # An undo of a change without files is recorded too, so that the next
        # undo moves on to the change before it.
        self.git.commit(f"undo: {change.what}", f"quor-undo {change.new}", allow_empty=not paths)
        return change, paths, diff

    def restore(self, commit: str, paths: list[str]) -> None:
        """Writes each path as it was in `commit`, byte for byte (absent: removed)."""
        request = "".join(f"{commit}:{p}\n" for p in paths).encode()
        out = self.git.run("cat-file", "--batch", input=request).stdout
        at = 0
        for path in paths:
            header_end = out.index(b"\n", at)
            header = out[at:header_end].split(b" ")
            at = header_end + 1
            full = os.path.join(self.base, path)
            if header[-1] == b"missing":
                if os.path.lexists(full):
                    os.unlink(full)
                continue
            size = int(header[2])
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(out[at:at + size])
            at += size + 1

    # ---- sync ----

    def remote_url(self) -> str | None:
        done = self.git.run("remote", "get-url", "origin", check=False)
        return done.stdout.decode().strip() or None if done.returncode == 0 else None

    def branch(self) -> str:
        return self.git.text("symbolic-ref", "--short", "HEAD").strip()

    def fetch(self, url: str | None) -> str:
        """Sets the remote when given, fetches; on failure puts the remote back."""
        before = self.remote_url()
        if url and url != before:
            self.git.run("remote", "set-url" if before else "add", "origin", url)
        target = url or before
        if not target:
            raise HistoryError("No remote: run 'quor sync --remote URL' once")
        done = self.git.run("fetch", "-q", "origin", check=False)
        if done.returncode != 0:
            if url and url != before:
                if before:
                    self.git.run("remote", "set-url", "origin", before)
                else:
                    self.git.run("remote", "remove", "origin")
            raise HistoryError(f"Cannot reach the remote {target}: "
                               + Git.failure(("fetch",), done).removeprefix("git fetch failed: "))
        return target

    def sync(self, url: str | None) -> "SyncResult":
        self.configure()
        target = self.fetch(url)
        self.record_outside()
        branch = self.branch()
        remote = f"refs/remotes/origin/{branch}"
        result = SyncResult(target)
        if self.git.run("rev-parse", "-q", "--verify", remote, check=False).returncode == 0:
            self.merge(remote, result)
        self.check_no_secret(remote)
        if not self.same(remote, "HEAD"):
            result.sent = self.count(f"{remote}..HEAD" if self.exists(remote) else "HEAD")
            done = self.git.run("push", "-q", "origin", f"HEAD:refs/heads/{branch}", check=False)
            if done.returncode != 0:
                raise HistoryError(f"Cannot push to {target}: "
                                   + Git.failure(("push",), done).removeprefix("git push failed: "))
            self.git.run("fetch", "-q", "origin", check=False)  # keeps origin/<branch> current
        # Packs loose objects once there are many (a few thousand commits' worth).
        self.git.run("-c", "gc.auto=6700", "maintenance", "run", "--auto", "--quiet", check=False)
        return result

    def exists(self, ref: str) -> bool:
        return self.git.run("rev-parse", "-q", "--verify", ref, check=False).returncode == 0

    def same(self, a: str, b: str) -> bool:
        if not self.exists(a):
            return False
        return self.git.text("rev-parse", a).strip() == self.git.text("rev-parse", b).strip()

    def count(self, spec: str) -> int:
        return int(self.git.text("rev-list", "--count", spec).strip() or 0)

    def is_ancestor(self, a: str, b: str) -> bool:
        return self.git.run("merge-base", "--is-ancestor", a, b, check=False).returncode == 0

    def merge(self, remote: str, result: "SyncResult") -> None:
        if self.is_ancestor(remote, "HEAD"):
            return
        result.received = self.count(f"HEAD..{remote}")
        if self.is_ancestor("HEAD", remote):
            self.git.run("merge", "-q", "--ff-only", remote, action="quor-sync")
            self.make_dirs()
            return
        report = os.path.join(self.base, ".git", "quor-merge-report")
        if os.path.exists(report):
            os.unlink(report)
        done = self.git.run("merge", "-q", "--no-ff", "--no-commit", remote, check=False,
                            env={REPORT_ENV: report})
        notes = read_report(report)
        if done.returncode != 0:
            stuck = [p for p in self.git.text("diff", "--name-only", "-z",
                                              "--diff-filter=U").split("\0") if p]
            self.git.run("merge", "--abort", check=False)
            self.make_dirs()
            raise HistoryError(stopped_message(stuck, notes, done))
        result.notes = notes
        paths = [p for p in self.git.text("diff", "--cached", "--name-only", "-z",
                                          "HEAD").split("\0") if p]
        self.git.commit(f"sync: {summarise(paths) if paths else 'histories joined'}",
                        "quor-sync")
        self.make_dirs()

    def check_no_secret(self, remote: str) -> None:
        """Refuses to push a commit that adds a secret key or plugin state.

        Everything reachable from the remote's branch is there already; what
        is new must have been added by a commit of the range (merges are
        compared with each parent)."""
        spec = f"{remote}..HEAD" if self.exists(remote) else "HEAD"
        out = self.git.text("log", "-m", "--no-renames", "--diff-filter=AMTC", "--name-only",
                            "--format=%x1e%H", spec, "--", "keys", "plugin_state")
        for record in out.split("\x1e")[1:]:
            commit, *names = record.split("\n")
            for name in names:
                if name and never_recorded(name):
                    raise HistoryError(f"Refusing to push: commit {commit[:12]} holds {name}, "
                                       "which must never leave this machine")


@dataclass
class SyncResult:
    remote: str
    received: int = 0
    sent: int = 0
    notes: list[str] | None = None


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
        return "Sync stopped, nothing changed: " + Git.failure(("merge",), done).removeprefix(
            "git merge failed: ")
    path = stuck[0]
    if path.startswith("timesheets/"):
        why = "it changed on both machines, and a signed timesheet is never merged as text"
    else:
        why = next((n.split(": ", 1)[1] for n in notes if n.startswith(path + ": ")),
                   "it changed on both machines in ways that do not merge")
    more = f" (and {summarise(stuck[1:])})" if len(stuck) > 1 else ""
    return f"Sync stopped, nothing changed: {path}{more} cannot be merged: {why}"


def merge_driver(base: str, ours: str, theirs: str, name: str) -> int:
    """git's merge driver for a day log: merges into `ours`; 0 when merged."""
    import quor_core

    texts = []
    for path in (base, ours, theirs):
        with open(path, encoding="utf-8", errors="replace") as f:
            texts.append(f.read())
    report = os.environ.get(REPORT_ENV)
    try:
        merged, notes = quor_core.merge_logs(texts[0], texts[1], texts[2],
                                             tracker_names(texts[1], texts[2]))
    except ValueError as exc:
        notes, status = [str(exc)], 1
    else:
        with open(ours, "w", encoding="utf-8") as f:
            f.write(merged)
        status = 0
    if report and notes:
        with open(report, "a", encoding="utf-8") as f:
            f.writelines(f"{name}: {note}\n" for note in notes)
    return status


def tracker_names(*texts: str) -> dict[str, str]:
    """Tracker names from the comments beside tracker ids in log file texts."""
    import re

    names: dict[str, str] = {}
    pattern = re.compile(r'^\s*(?:trackers\s*=\s*)?"((?:[^"\\]|\\.)*)",?\s*#\s?(.*)$')
    for text in texts:
        for line in text.splitlines():
            match = pattern.match(line)
            if match and "\\" not in match.group(1):
                names.setdefault(match.group(1), match.group(2).rstrip())
    return names


# ---- the hooks the root command calls ----

class Recorder:
    """Brackets one command: outside changes before it, its own change after it."""

    def __init__(self, base: str) -> None:
        self.history = History(base)

    def begin(self) -> None:
        self.history.record_outside()

    def end(self, message: str, described: bool) -> None:
        """A command that described its change has one: its new files are added
        and everything committed at once (`commit -a`, cheaper than `add -A`
        and a commit on a ledger of thousands of days); any other command is
        asked for pending paths first."""
        if not described:
            self.history.record(message)
            return
        git = self.history.git
        new = [p for p in git.text("ls-files", "-o", "--exclude-standard", "-z").split("\0") if p]
        if new:
            git.run("add", "--", *new)
        git.commit(message, "quor", nothing_is_fine=True, tracked=True)
