"""The work tree as undo and sync change it: versions of files read from git
in one run, and written back through the core's atomic write (under the
update lock the caller holds), all of them or none."""
from __future__ import annotations

import os

TYPE_CHECKING = False
if TYPE_CHECKING:
    from .git import Git


def objects(git: Git, names: list[str]) -> list[tuple[str, bytes] | None]:
    """The object git names by each of `names` ("HEAD", "commit:path"): its
    id and content, or None when there is none; in one run of git."""
    out = git.run("cat-file", "--batch", input="".join(n + "\n" for n in names).encode()).stdout
    at, found = 0, []
    for _ in names:
        header_end = out.index(b"\n", at)
        header = out[at:header_end].split(b" ")
        at = header_end + 1
        if header[-1] == b"missing":
            found.append(None)
            continue
        size = int(header[2])
        found.append((header[0].decode(), out[at:at + size]))
        at += size + 1
    return found


def blobs(git: Git, names: list[str]) -> list[bytes | None]:
    """The contents git names "commit:path" (None: absent), in one run of git."""
    return [None if o is None else o[1] for o in objects(git, names)]


def write_all(git: Git, storage, wanted: dict[str, bytes | None]) -> None:
    """Writes each path as wanted (None: removed) and stages them. A write
    that fails (a full disk) puts back the files already written as HEAD has
    them, so that nothing is left half done, and the failure is raised."""
    current = dict(zip(wanted, blobs(git, [f"HEAD:{p}" for p in wanted])))
    done: list[str] = []
    try:
        for path, data in wanted.items():
            put(storage, os.path.join(git.base, path), data)
            done.append(path)
    except (RuntimeError, OSError):
        for path in done:
            try:
                put(storage, os.path.join(git.base, path), current[path])
            except (RuntimeError, OSError):
                pass  # the first failure is the one to report
        raise
    if wanted:
        git.run("update-index", "--add", "--remove", "-z", "--stdin",
                input="".join(p + "\0" for p in wanted).encode())


def put(storage, path: str, data: bytes | None) -> None:
    if data is not None:
        storage.write_bytes(path, data)
    elif storage.exists(path):
        storage.delete(path)
