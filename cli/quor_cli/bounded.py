"""Reading a file that came from elsewhere with a ceiling on its size.

A received timesheet, an import's source or a synced settings file can be
any size (`/dev/zero` has none): each is read to at most one byte past its
limit, so a file too large is refused without ever being held whole.
"""
from __future__ import annotations

import sys

MEGABYTE = 1 << 20


class TooLarge(Exception):
    """The source holds more than the limit it was read under."""


def read_at_most(path: str | None, limit: int) -> bytes:
    """The bytes of `path` (standard input for None or "-"). TooLarge when
    it holds more than `limit` bytes; OSError when it cannot be read."""
    if path in (None, "-"):
        raw = sys.stdin.buffer.read(limit + 1)
    else:
        with open(path, "rb") as handle:
            raw = handle.read(limit + 1)
    if len(raw) > limit:
        raise TooLarge(path)
    return raw
