"""The check of what a push would send: never a secret key.

By name (a secret key file or plugin state added to a commit, whatever
git's quoting would make of the name: paths are read NUL-separated) and by
content (any file of the pushed commits holding the key of one of this
machine's secret key files, as its base64 text, its bytes or its hex digits
in either case, whole or broken over lines: a key copied into a notes file,
or written through a link into a recorded file).
"""
from __future__ import annotations

import base64
import binascii
import os
import re

from .git import HistoryError
from .layout import never_recorded

REFUSED = "Refusing to push: {}, which must never leave this machine"


def secret_keys(base: str) -> dict[str, list[bytes]]:
    """Each secret key file's name and the forms its key may take in a file."""
    folder = os.path.join(base, "keys")
    try:
        entries = list(os.scandir(folder))
    except (FileNotFoundError, NotADirectoryError):
        return {}
    keys = {}
    for entry in entries:
        if not entry.name.startswith("id_") or entry.name.endswith(".pub") \
                or not entry.is_file(follow_symlinks=False):
            continue
        try:
            with open(entry.path, "rb") as f:
                text = f.read().strip()
        except OSError:
            continue  # a key this user cannot read is not theirs to leak
        forms = [text.rstrip(b"=")] if len(text) >= 16 else []
        try:
            raw = base64.b64decode(text, validate=True)
            forms += [raw, raw.hex().encode()]
        except (binascii.Error, ValueError):
            pass
        keys[entry.name] = [form for form in forms if len(form) >= 16]
    return keys


BREAKS = re.compile(rb"[\s\\]+")  # line breaks, blanks, and the backslashes that continue a line


def readings(data: bytes) -> list[bytes]:
    """A file's bytes as a key's forms are looked for in them: as they are,
    with line breaks and blanks taken out, and that in lower case (hex
    digits written in capitals)."""
    joined = BREAKS.sub(b"", data)
    return [data, joined, joined.lower()]


def check_no_secret(git, theirs: str | None, ours: str) -> None:
    """Refuses a push of commits (those of commit `ours` that the remote's
    `theirs` lacks) that add a secret key or plugin state, or hold a secret
    key's bytes."""
    from quor_core.quor_core import _history

    try:
        entries = _history.outgoing_files(git.base, theirs, ours)
    except RuntimeError as exc:
        raise HistoryError(str(exc)) from None
    for path, _, _ in entries:
        if never_recorded(path):
            raise HistoryError(REFUSED.format(f"{path} is a secret key or plugin state"))
    keys = secret_keys(git.base)
    # files alone: a symbolic link's text is where it points
    files = [(path, data) for path, mode, data in entries if mode >> 12 == 0o10]
    if not keys or not files:
        return
    for path, data in files:
        seen = readings(data)
        for name, forms in keys.items():
            if any(form in reading for form in forms for reading in seen):
                raise HistoryError(REFUSED.format(f"{path} holds the secret key keys/{name}"))
