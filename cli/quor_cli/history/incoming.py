"""The check of what a sync would bring in, run before any merge or checkout.

A remote is another machine's ledger, or anyone who can push to it: what
it sends is data. Every path a fetched commit adds or changes must be a
plain file (mode 100644: no symbolic link, executable or submodule) with
one of the ledger's own names, and `.gitignore` and `.gitattributes` must
hold exactly what quor writes (a different merge driver or filter there
would run a command). The first path that is not so stops the sync, and
nothing is changed.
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
    r"logs/\d{4}-\d{2}-\d{2}\.toml",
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


def blob_bytes(git, blob: str) -> bytes:
    return git.run("cat-file", "blob", blob).stdout


def check_fetched(git, ours: str, theirs: str) -> None:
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
