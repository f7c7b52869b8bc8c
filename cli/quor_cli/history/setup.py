"""Setting a ledger's history up: making it a repository, joining one kept
elsewhere, and the settings and files history needs."""
from __future__ import annotations

import os
import shutil

from ..addresses import redact
from . import incoming, layout
from .git import Git, HistoryError, why
from . import trust


def settings() -> dict[str, str]:
    """This machine's settings, written at each setup and sync (a sync may run
    another interpreter than the one that set the ledger up)."""
    return {"gc.reflogExpire": "never", "gc.reflogExpireUnreachable": "never",
            # a day a file: a smaller index and cached untracked scans
            "feature.manyFiles": "true"}


def enabled(base: str) -> bool:
    """True when the ledger has history: a single stat, no process."""
    from quor_core.quor_core import _front

    return bool(_front.has_history(base))  # as the native front tells it


def enable(git: Git) -> int:
    """Makes the ledger a git repository; its files become the first change."""
    if enabled(git.base):
        raise HistoryError(f"The ledger at {git.base} already has history")
    from .record import commit_paths, recordable

    git.run("init", "-q")
    write_setup_files(git.base)
    configure(git)
    paths = recordable(git)[0]
    commit_paths(git, paths, f"history enabled ({len(paths)} files)", "quor-setup")
    return len(paths)


def clone(base: str, url: str) -> Git:
    """A second machine joins: clones the ledger from `url` into base.

    The clone is made, checked, its plugins and remote files marked as
    waiting and its files checked out in a folder beside `base`, which then
    takes base's place in one rename: a joining stopped at any point (a
    failure, a full disk, a killed process) leaves `base` as it was, never a
    ledger whose files came without their trust record."""
    import tempfile

    base = os.path.abspath(base)
    if os.path.exists(base) and os.listdir(base):
        raise HistoryError(f"Cannot join: {base} exists and is not empty")
    parent = os.path.dirname(base) or "."
    os.makedirs(parent, exist_ok=True)
    work = tempfile.mkdtemp(prefix=f".{os.path.basename(base)}.joining-", dir=parent)
    try:
        # Nothing is checked out before every path of it has been checked.
        done = Git(parent).run("clone", "-q", "--no-checkout", "--", url, work, check=False)
        if done.returncode != 0:
            refused = incoming.received_refusal(done.stderr) or why(("clone",), done)
            raise HistoryError(redact(f"Cannot join from {url}: {refused}"))
        git = Git(work)
        check_out(git, url)
        make_dirs(work)
        configure(git)
        os.rename(work, base)  # replaces an empty folder; one that filled meanwhile refuses
    except OSError as exc:
        shutil.rmtree(work, ignore_errors=True)
        raise HistoryError(f"Cannot join: {base}: {exc.strerror or exc}") from None
    except BaseException:
        shutil.rmtree(work, ignore_errors=True)
        raise
    return Git(base)


def check_out(git: Git, url: str) -> None:
    """Checks out the cloned branch once its tree holds only the ledger's own
    files, and only after its plugins and remote files are recorded as
    waiting for `quor trust`. A remote whose HEAD names a branch it lacks
    (pushed to from a git whose default branch has another name) gives its
    one branch."""
    if git.has_commits():
        commit = "HEAD"
    else:
        names = git.text("for-each-ref", "--format=%(refname:strip=3)",
                         "refs/remotes/origin").split()
        names = [n for n in names if n != "HEAD"]
        if not names:
            return  # an empty remote
        name = next((n for n in ("main", "master") if n in names), names[0])
        git.run("branch", "-q", "--track", name, f"origin/{name}")
        git.run("symbolic-ref", "HEAD", f"refs/heads/{name}")
        commit = name
    incoming.check_tree(git, commit, url)
    commit = git.rev(commit)
    incoming.check_arrivals(git, None, commit, redact(f"Cannot join from {url}"))
    trust.arrived(git.base, None, commit)
    git.run("read-tree", "-u", "--reset", commit)


def write_setup_files(base: str) -> None:
    for name, text in ((".gitignore", layout.GITIGNORE), (".gitattributes", layout.GITATTRIBUTES)):
        path = os.path.join(base, name)
        if not os.path.exists(path):
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)


# Set up by earlier versions, which had git run a Python merge driver for day
# logs: the merge is the core's now, and a stale command there would run
# whatever interpreter it named at a `git merge` by hand.
OLD_SECTION = "merge.quor-log"


def configure(git: Git) -> None:
    """The reflog kept, the old merge driver's settings gone."""
    config = os.path.join(git.base, ".git", "config")
    current = git.text("config", "--file", config, "--list") if os.path.isfile(config) else ""
    lines = set(current.splitlines())
    if any(line.startswith(OLD_SECTION + ".") for line in lines):
        git.run("config", "--remove-section", OLD_SECTION, check=False)
    for key, value in settings().items():
        # git lists a key's section and name in lower case
        section, _, rest = key.partition(".")
        sub, _, name = rest.rpartition(".")
        listed = ".".join(p for p in (section.lower(), sub, name.lower()) if p)
        if f"{listed}={value}" not in lines:
            git.run("config", key, value)


def make_dirs(base: str) -> None:
    """The ledger's folders: git keeps no empty directory, the storage expects them."""
    from quor_core.quor_core import _front

    for name in _front.LEDGER_FOLDERS:
        os.makedirs(os.path.join(base, name), exist_ok=True)
