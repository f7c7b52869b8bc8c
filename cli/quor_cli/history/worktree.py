"""One file written through the core's atomic write: a held-back file that
`quor trust` accepts. The core reads history's files and writes what a sync,
an undo or a join changes."""
from __future__ import annotations


def put(storage, path: str, data: bytes | None) -> None:
    if data is not None:
        storage.write_bytes(path, data)
    elif storage.exists(path):
        storage.delete(path)
