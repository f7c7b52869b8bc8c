"""Setting a ledger's history up: making it a repository, joining one kept
elsewhere, and the settings and files history needs."""
from __future__ import annotations

import os
import shutil

from ..addresses import redact
from . import incoming, layout
from .git import Git, HistoryError, why

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any, Callable, TypeVar

    T = TypeVar("T")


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
    files; the core records its plugins and remote files as waiting for
    `quor trust` before it writes any file. A remote whose HEAD names a
    branch it lacks (pushed to from a git whose default branch has another
    name) gives its one branch."""
    commit = _core(lambda history: history.joined_commit(git.base))
    if commit is None:
        return  # an empty remote
    incoming.check_tree(git, commit, url)
    incoming.check_arrivals(git, None, commit, redact(f"Cannot join from {url}"))
    _core(lambda history: history.check_out_joined(git.base))


def _core(step: Callable[[Any], T]) -> T:
    """A step of the core's history set-up, its refusal one line."""
    from quor_core.quor_core import _history

    try:
        return step(_history)
    except RuntimeError as exc:
        raise HistoryError(str(exc)) from None


def write_setup_files(base: str) -> None:
    for name, text in ((".gitignore", layout.GITIGNORE), (".gitattributes", layout.GITATTRIBUTES)):
        path = os.path.join(base, name)
        if not os.path.exists(path):
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)


def configure(git: Git) -> None:
    """The reflog kept, git's features for a file a day, an old merge
    driver's settings gone: written by the core where they differ."""
    _core(lambda history: history.configure_repository(git.base))


def make_dirs(base: str) -> None:
    """The ledger's folders: git keeps no empty directory, the storage expects them."""
    from quor_core.quor_core import _front

    for name in _front.LEDGER_FOLDERS:
        os.makedirs(os.path.join(base, name), exist_ok=True)
