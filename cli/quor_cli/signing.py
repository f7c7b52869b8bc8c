"""Public key files and the names shown for signers.

Checking signatures is the core's (quor_core.verify_timesheet); this module
says which public key files belong to which signer and prints names so that
none can break a line or hide in the output.

A signer's keys, in a ledger's `keys` folder or a folder a receiver keeps:
`id_NAME.pub` (or plainly `NAME.pub`) is the key NAME was created with, and
`id_NAME+LABEL.pub` is a further key of the same identity, one per machine
that signs as NAME with a key of its own (`quor identity add-key`). New
names hold no "+", so the split is never ambiguous.
"""
from __future__ import annotations

import re

# A name printed as it is; any other is printed as JSON text.
PLAIN_NAME = re.compile(r'[^\s",\\]+')


def shown(name: str) -> str:
    """A member's or signer's name as printed: plain when it is a plain word,
    else as JSON text."""
    import json

    return name if PLAIN_NAME.fullmatch(name) and name.isprintable() else json.dumps(name)


def key_file_owner(file_name: str) -> tuple[str, str] | None:
    """(signer, label) of a public key file's name: label "" for the key the
    identity was created with; None for a name that is not a `.pub` file."""
    if not file_name.endswith(".pub") or len(file_name) <= len(".pub"):
        return None
    stem = file_name[: -len(".pub")]
    if stem.startswith("id_") and len(stem) > 3:
        stem = stem[3:]
    name, _, label = stem.partition("+")
    return (name, label) if name else None


def key_file_name(name: str, label: str = "") -> str:
    """The file a ledger keeps NAME's public key in (LABEL for a further key)."""
    return f"id_{name}+{label}.pub" if label else f"id_{name}.pub"
