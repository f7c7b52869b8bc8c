"""The check of what a sync would bring in, run before any merge or checkout.

A remote is another machine's ledger, or anyone who can push to it: what
it sends is data. Every path a fetched commit adds or changes must be a
plain file (mode 100644: no symbolic link, executable or submodule) with
one of the ledger's own names, and `.gitignore` and `.gitattributes` must
hold exactly what quor writes (a different merge driver or filter there
would run a command). The first path that is not so stops the sync, and
nothing is changed.

Then what a sync would write (a fast-forward's files as much as a merge's) is
read as the core reads it: each day log as strictly as the core's merge reads
a side, every other TOML file by the core's TOML reader, all of it UTF-8.
"""
from __future__ import annotations

import os
import re
import stat

from ..addresses import redact
from .git import HistoryError
from .layout import GITATTRIBUTES, GITIGNORE, compiled

PLAIN_FILE = "100644"
KINDS = {"120000": "a symbolic link", "100755": "an executable file",
         "160000": "a submodule", "040000": "a folder"}

# One path component that no tool reads as special: not empty, not hidden
# (".", "..", ".git" and friends), no control characters, UTF-8 (bytes that
# are not UTF-8 arrive decoded as lone surrogates).
NAME = r"[^/.\x00-\x1f\x7f\udc80-\udcff][^/\x00-\x1f\x7f\udc80-\udcff]*"
LEDGER_PATHS = re.compile("|".join([
    r"config\.toml",
    r"rates\.toml",
    # ASCII digits only: Python's \d takes full-width ones the core never reads.
    r"logs/[0-9]{4}-[0-9]{2}-[0-9]{2}\.toml",
    rf"plans/{NAME}\.toml",
    rf"remotes/{NAME}\.toml",
    rf"timesheets/{NAME}(?:/{NAME})?",
    # Public keys only: a secret key (keys/id_x) never travels.
    rf"keys/{NAME}\.pub",
    # Plugins run code: they are accepted here and wait for `quor trust`.
    rf"plugins/{NAME}(?:/{NAME})*",
]))
EXACT = {".gitignore": GITIGNORE.encode(), ".gitattributes": GITATTRIBUTES.encode()}


def refusal(mode: str, path: str) -> str | None:
    """Why a tree entry may not come in, or None."""
    if mode != PLAIN_FILE:
        return f"{path} is {KINDS.get(mode, f'of mode {mode}')}, and the ledger holds plain files only"
    if compiled(path):
        return f"{path} is compiled Python, which each machine makes for itself"
    if path in EXACT or LEDGER_PATHS.fullmatch(path):
        return None
    return f"{path} is not a file of the ledger"


def worktree_refusal(base: str, path: str) -> str | None:
    """Why another machine's sync would refuse this ledger's file as it is on
    disk, or None (a removed file included): such a file is left unrecorded,
    so that no commit of ours stops their sync."""
    full = os.path.join(base, path)
    try:
        mode = os.lstat(full).st_mode
    except FileNotFoundError:
        return None
    kind = ("120000" if stat.S_ISLNK(mode) else "040000" if stat.S_ISDIR(mode)
            else "100755" if mode & 0o111 else PLAIN_FILE)
    why = refusal(kind, path)
    if why is None and path in EXACT:
        with open(full, "rb") as f:
            if f.read() != EXACT[path]:
                why = f"{path} differs from the one quor writes"
    return why


def added_entries(git, spec: str) -> list[tuple[str, str, str]]:
    """(mode, blob, path) of every entry a commit of `spec` adds or changes,
    oldest commit first, each against its first parent (a merge's other side is in the
    range itself, or already ours); root commits against nothing."""
    out = git.run("log", "-z", "--reverse", "--raw", "--no-renames", "--no-abbrev", "--root",
                  "--diff-merges=first-parent", "--format=%x01%H", spec).stdout
    entries = []
    tokens = out.split(b"\0")
    at = 0
    while at < len(tokens):
        token = tokens[at].lstrip(b"\n")
        at += 1
        if not token.startswith(b":"):
            continue  # a commit's header
        _, new_mode, _, new_blob, status = token[1:].decode().split(" ")
        path = tokens[at].decode("utf-8", "surrogateescape")
        at += 1
        if status != "D":
            entries.append((new_mode, new_blob, path))
    return entries


def tree_entries(git, commit: str) -> list[tuple[str, str, str]]:
    """(mode, object, path) of every entry of `commit`'s tree."""
    out = git.run("ls-tree", "-r", "-z", "--full-tree", commit).stdout
    entries = []
    for record in out.split(b"\0"):
        if record:
            meta, _, path = record.partition(b"\t")
            mode, _, obj = meta.decode().split(" ")
            entries.append((mode, obj, path.decode("utf-8", "surrogateescape")))
    return entries


def first_refusal(git, entries: list[tuple[str, str, str]]) -> str | None:
    for mode, blob, path in entries:
        why = refusal(mode, path)
        if why is None and path in EXACT and blob_bytes(git, blob) != EXACT[path]:
            why = f"{path} differs from the one quor writes"
        if why:  # shown with U+FFFD for bytes that are not UTF-8
            return why.encode("utf-8", "surrogateescape").decode("utf-8", "replace")
    return None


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


def blob_bytes(git, blob: str) -> bytes:
    return git.run("cat-file", "blob", blob).stdout


def check_fetched(git, ours: str | None, theirs: str) -> None:
    """Refuses, naming the path, when a commit in ours..theirs brings in
    anything but the ledger's own plain files."""
    why = first_refusal(git, added_entries(git, f"{ours}..{theirs}" if ours else theirs))
    if why:
        raise HistoryError(f"Sync stopped, nothing changed: {why}")


def check_tree(git, commit: str, url: str) -> None:
    """The same check over the whole tree a new clone would check out."""
    why = first_refusal(git, tree_entries(git, commit))
    if why:
        raise HistoryError(redact(f"Cannot join from {url}: {why}"))


def content_refusal(path: str, data: bytes) -> str | None:
    """Why a ledger file's content may not come in, or None: a day log the
    core's strict reading refuses, a TOML file that does not read."""
    if not path.endswith(".toml"):
        return None
    import quor_core

    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as exc:
        return f"{path} is not valid UTF-8 (byte {exc.start})"
    try:
        if path.startswith("logs/"):
            # The merge's reading of one side: merged with itself, a log
            # changes nothing, so only a refusal can come of it.
            quor_core.merge_logs(None, text, text)
            named = path[len("logs/"):-len(".toml")]
            held = quor_core.read_toml(text).get("date")
            if held != named:  # the core never reads a day file holding another date
                return f"{path} holds the date {held}"
        elif path == "config.toml":
            # Read as every command reads it: one that does not would stop them all.
            quor_core.models.Config.from_dict(quor_core.read_toml(text))
        else:
            quor_core.read_toml(text)
    except ValueError as exc:
        why = str(exc).removeprefix("Cannot merge: our version ").removeprefix("Cannot merge: ")
        why += key_at(text, why)
        return f"{path} {why}" if not why[:1].isupper() else f"{path}: {why}"
    return None


def key_at(text: str, why: str) -> str:
    """" (key timezone)" for a reading that stopped at a line holding a key."""
    found = re.search(r"at line (\d+)", why)
    lines = text.splitlines()
    if not found or not 0 < int(found[1]) <= len(lines):
        return ""
    key = lines[int(found[1]) - 1].partition("=")[0].strip()
    return f" (key {key})" if key and "=" in lines[int(found[1]) - 1] and key not in why else ""


def check_arrivals(git, old: str | None, new: str,
                   stop: str = "Sync stopped, nothing changed") -> None:
    """Refuses, naming the path, when moving from commit `old` to `new` would
    write a file whose content the core does not read."""
    from .git import EMPTY_TREE
    from .worktree import blobs

    paths = [p for p in git.paths("diff-tree", "-r", "--no-renames", "--name-only", "-z",
                                  old or EMPTY_TREE, new) if p.endswith(".toml")]
    for path, data in zip(paths, blobs(git, [f"{new}:{p}" for p in paths])):
        why = None if data is None else content_refusal(path, data)
        if why:
            raise HistoryError(f"{stop}: {why}")
