"""Checking the signatures of a timesheet document from its bytes alone.

This is the receiver's side: it rebuilds the signed message from the stored
JSON document (not through quor_core's model) and verifies each Ed25519
signature with the `cryptography` package, an implementation independent of
the one that signed. A check that leaned on the signer's own code would miss
the very faults a receiver needs to see.
"""
from __future__ import annotations

import base64
import binascii
import dataclasses
import hashlib
import json
import re
from typing import Any

# The members of a session in the order the signed message writes them.
SESSION_MEMBERS = ("title", "role", "impact", "mode", "subject", "trackers", "start", "end",
                   "note", "reflection_score", "reflection")
# The members of a document: those the signature covers, and the signatures.
TOP_MEMBERS = ("actor", "version", "date", "compiled", "timezone", "timeline", "signatures")
# A signature exactly as a signer writes it.
SIGNATURE_TEXT = re.compile(r"[0-9a-f]{128}")
# A name printed as it is; any other is printed as JSON text.
PLAIN_NAME = re.compile(r'[^\s",\\]+')


def unique_members(pairs: list[tuple[str, Any]]) -> dict[str, Any]:
    """An object whose members each appear once: with a member given twice,
    one reader would see the first value and another the last."""
    members: dict[str, Any] = {}
    for key, value in pairs:
        if key in members:
            raise ValueError(f"the member {shown(key)} is given twice")
        members[key] = value
    return members


def refuse_constant(name: str) -> None:
    raise ValueError(f"{name} is not a JSON number")


def read_document(data: bytes) -> dict[str, Any]:
    """A timesheet document, read as strictly as the core reads it: no member
    twice at any depth, no NaN or Infinity. Documents stored by earlier
    versions may hold control characters raw inside strings, so those are
    accepted."""
    try:
        document = json.loads(data.decode("utf-8"), strict=False,
                              object_pairs_hook=unique_members, parse_constant=refuse_constant)
    except (UnicodeDecodeError, ValueError) as exc:
        raise ValueError(f"not a timesheet document ({exc})") from None
    except RecursionError:
        raise ValueError("not a timesheet document (nested too deeply)") from None
    if not isinstance(document, dict):
        raise ValueError("not a timesheet document (the JSON is not an object)")
    if "actor" in document and not is_actor(document["actor"]):
        actor = document["actor"]
        written = "an object holding other values than texts" if isinstance(actor, dict) and \
            actor else json.dumps(actor)[:40]
        raise ValueError(f"not a timesheet document (the actor is written as {written}: a "
                         "signed document leaves it out or holds an object of texts)")
    return document


def is_actor(actor: Any) -> bool:
    """The actor as a signer writes it; an empty one is left out, so `{}`,
    `null` or `""` in its place are spellings no signer wrote."""
    return isinstance(actor, dict) and bool(actor) and all(isinstance(v, str)
                                                           for v in actor.values())


def shown(name: str) -> str:
    """A member's name as printed: plain when it is a plain word, else as JSON
    text, so that a name cannot break a line or hide in the output."""
    return name if PLAIN_NAME.fullmatch(name) and name.isprintable() else json.dumps(name)


def unsigned_members(document: dict[str, Any]) -> list[str]:
    """The members no signature covers, outside "signatures": a receiver
    would read them as if they were signed."""
    names = [shown(key) for key in document if key not in TOP_MEMBERS]
    timeline = document.get("timeline")
    for number, session in enumerate(timeline if isinstance(timeline, list) else []):
        if isinstance(session, dict):
            names += [f"timeline[{number}].{shown(key)}" for key in session
                      if key not in SESSION_MEMBERS]
    return names


def signed_message(document: dict[str, Any]) -> bytes:
    """The bytes a signature covers: the document without signatures as
    compact JSON, members in their fixed order."""
    try:
        # The signer writes the actor's entries in the byte order of their keys.
        message = {"actor": dict(sorted(document["actor"].items()))} \
            if document.get("actor") else {}
        for key in ("version", "date", "compiled", "timezone"):
            message[key] = document[key]
        message["timeline"] = [{key: session[key] for key in SESSION_MEMBERS if key in session}
                               for session in document["timeline"]]
    except (KeyError, TypeError) as exc:
        raise ValueError(f"not a timesheet document (missing or malformed {exc})") from None
    return json.dumps(message, ensure_ascii=False, separators=(",", ":")).encode("utf-8")


def key_id(public_key: bytes) -> str:
    return "ed25519:" + hashlib.sha256(public_key).hexdigest()


def public_key_of(seed: bytes) -> bytes:
    """The Ed25519 public key of a 32-byte secret key (seed)."""
    from cryptography.hazmat.primitives import serialization
    from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

    return Ed25519PrivateKey.from_private_bytes(seed).public_key().public_bytes(
        serialization.Encoding.Raw, serialization.PublicFormat.Raw)


def decode_key(text: str, kind: str = "an Ed25519 public key") -> bytes:
    """A 32-byte key written as Base64 text (a `.pub` file, or a key file's seed)."""
    try:
        key = base64.b64decode(text.strip(), validate=True)
    except binascii.Error:
        raise ValueError("not Base64 text") from None
    if len(key) != 32:
        raise ValueError(f"{kind} has 32 bytes, this one {len(key)}")
    return key


def decode_public_key(text: str) -> bytes:
    """A public key as a sender shares it: 44 characters of Base64."""
    return decode_key(text)


def holds(public_key: bytes, signature_hex: str, message: bytes) -> bool:
    from cryptography.exceptions import InvalidSignature
    from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PublicKey

    try:
        signature = bytes.fromhex(signature_hex)
        Ed25519PublicKey.from_public_bytes(public_key).verify(signature, message)
    except (ValueError, InvalidSignature):
        return False
    return True


@dataclasses.dataclass(frozen=True)
class Check:
    """The outcome for one signer of a document."""

    signer: str
    key_id: str
    outcome: str  # "good", "bad", "unknown key", "other key", "malformed"

    @property
    def ok(self) -> bool:
        return self.outcome == "good"


def check_signatures(document: dict[str, Any], keys: dict[str, bytes]) -> list[Check]:
    """One Check per signature, signers in the document's order. A signer is
    checked against the key given under its own name; a signature made with
    a key other than that one does not hold."""
    signatures = document.get("signatures") or {}
    if not isinstance(signatures, dict):
        raise ValueError("not a timesheet document (malformed signatures)")
    message = signed_message(document)
    checks = []
    for signer, entries in signatures.items():
        if not isinstance(entries, dict) or not entries:
            raise ValueError(f"not a timesheet document (malformed signature of {shown(signer)})")
        for kid, signature in entries.items():
            key = keys.get(signer)
            if not isinstance(signature, str) or not SIGNATURE_TEXT.fullmatch(signature):
                outcome = "malformed"
            elif key is None:
                outcome = "unknown key"
            elif key_id(key) != kid:
                outcome = "other key"
            else:
                outcome = "good" if holds(key, signature, message) else "bad"
            checks.append(Check(signer, kid, outcome))
    return checks
