"""Versions of files read from git in one run, and one file written through
the core's atomic write (a held-back file `quor trust` accepts); the core
writes what a sync or an undo changes."""
from __future__ import annotations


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


def put(storage, path: str, data: bytes | None) -> None:
    if data is not None:
        storage.write_bytes(path, data)
    elif storage.exists(path):
        storage.delete(path)
