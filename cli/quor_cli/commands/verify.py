"""`quor verify`: check the signatures of timesheets received from someone.

Needs no ledger: the documents and the senders' public keys are all it reads.
The checking is the core's (quor_core.verify_timesheet); this command finds
the keys, reads the files within their limits and prints what it found.
"""
from __future__ import annotations

import pathlib

from .. import bounded, signing
from ..cmd import BadParameter, Exit, UsageError
from ..runtime import App

TYPE_CHECKING = False
if TYPE_CHECKING:
    from quor_core import SignatureCheck, TimesheetVerification

OUTCOMES = {
    "good": "good signature",
    "bad": "BAD signature",
    "unknown key": "unknown signer: no key given for this name",
    "other key": "signed with a key other than the one given for this name",
    "malformed": "signature not written as 128 lower-case hex digits",
}

# A .pub file holds one line of base64; a folder from elsewhere may hold anything.
PUBLIC_KEY_FILE_SIZE = 1 << 16


# A signer's keys: (signer, label) -> (where it came from, the key). The
# label tells an identity's further keys apart ("" for its first).
Keys = dict[tuple[str, str], tuple[str, bytes]]


def add_key(keys: Keys, owner: tuple[str, str], key: bytes, source: str) -> None:
    """Adds a signer's key; two different keys in one place (alice.pub and
    id_alice.pub, or a file and --key) are refused, naming where each came
    from, rather than one silently winning."""
    if owner in keys and keys[owner][1] != key:
        raise UsageError(f"Two different keys for {'+'.join(filter(None, owner))}: "
                         f"{keys[owner][0]} and {source}")
    keys[owner] = (source, key)


def inline_key(text: str) -> tuple[tuple[str, str], bytes]:
    name, sep, value = text.partition("=")
    if not sep or not name:
        raise BadParameter(f"'{text}' is not NAME=BASE64", param_hint="--key")
    try:
        import quor_core

        signer, _, label = name.partition("+")
        return (signer, label), quor_core.read_key(value)
    except ValueError as exc:
        raise BadParameter(f"the key of {name}: {exc}", param_hint="--key") from None


def keys_in(folder: str, keys: Keys) -> None:
    """The .pub files of a folder, named as shared ("id_alice.pub", a further
    key "id_alice+desktop.pub") or plainly ("alice.pub"); each gives alice."""
    import quor_core

    paths = sorted(pathlib.Path(folder).glob("*.pub"))
    for path in paths:
        owner = signing.key_file_owner(path.name)
        if owner is None:
            continue
        try:
            key = quor_core.read_key(
                bounded.read_at_most(str(path), PUBLIC_KEY_FILE_SIZE).decode("utf-8"))
        except (ValueError, UnicodeDecodeError) as exc:
            raise BadParameter(f"{path}: {exc}", param_hint="--keys") from None
        except bounded.TooLarge:
            raise BadParameter(f"{path}: larger than a public key file; not read",
                               param_hint="--keys") from None
        add_key(keys, owner, key, str(path))
    if not paths:
        raise BadParameter(f"no .pub files in {folder}", param_hint="--keys")


def waiting(app: App, folder: str) -> None:
    """Names each key of a ledger's keys folder that a sync brought and that
    waits for trust: the one on disk is still the one trusted before (none
    for a key new to this machine)."""
    from ..history.trust import waiting_keys

    for file_name, path in sorted(waiting_keys(folder).items()):
        owner = signing.key_file_owner(file_name)
        app.out.line(f"{owner[0] if owner else file_name}: the key {path} that came with a "
                     "sync waits for 'quor trust'; the key trusted before it is used",
                     style="yellow")


def verify(app: App, files: tuple[str, ...], inline: tuple[str, ...], folder: str | None,
           allow_unsigned: bool, max_size: int = 16) -> None:
    if not inline and not folder:
        raise UsageError("Give the signers' public keys: --key NAME=BASE64 or --keys DIR")
    sources: Keys = {}
    if folder:
        waiting(app, folder)
        keys_in(folder, sources)
    for text in inline:
        add_key(sources, *inline_key(text), f"--key {text.partition('=')[0]}")
    keys: dict[str, list[tuple[str, bytes]]] = {}
    for (name, _), found in sorted(sources.items()):
        keys.setdefault(name, []).append(found)
    failed = False
    for file in files:
        failed |= not report(app, file, keys, allow_unsigned, max_size)
    if failed:
        raise Exit(1)


def report(app: App, file: str, keys: dict[str, list[tuple[str, bytes]]],
           allow_unsigned: bool, max_size: int) -> bool:
    """Prints the outcome for one file; true when every signature holds and
    the signatures cover every member (or members they do not are allowed)."""
    import quor_core

    try:
        text = bounded.read_at_most(file, max_size * bounded.MEGABYTE)
        found = quor_core.verify_timesheet(
            text, {name: [key for _, key in given] for name, given in keys.items()},
            allow_unsigned=allow_unsigned, max_size=max_size * bounded.MEGABYTE)
    except OSError as exc:
        app.out.line(f"{file}: cannot read: {exc.strerror}", style="red")
        return False
    except bounded.TooLarge:
        app.out.line(f"{file}: larger than {max_size} MB (--max-size MB raises it); not read",
                     style="red")
        return False
    except ValueError as exc:
        app.out.line(f"{file}: {exc}", style="red")
        return False
    if not found.checks:
        app.out.line(f"{file}: not signed", style="red")
        return False
    ok = bool(found)
    app.out.line(f"{file}: {'ok' if ok else 'FAILED'}", style="green" if ok else "red")
    for check in found.checks:
        app.out.line(f"  {signing.shown(check.signer)}: {OUTCOMES[check.outcome]} "
                     f"({signing.shown(check.key_id)}{which_key(check, keys)})",
                     style=None if check.ok else "red")
    if found.unsigned_members:
        app.out.line(f"  not covered by any signature: {unsigned_names(found)}",
                     style="yellow" if allow_unsigned else "red")
    return ok


def which_key(check: SignatureCheck, keys: dict[str, list[tuple[str, bytes]]]) -> str:
    """Where the key a signature is stored under came from, when its signer
    has several keys."""
    given = keys.get(check.signer, [])
    if len(given) < 2 or check.key is None:
        return ""
    return "".join(f", key {source}" for source, key in given if key == check.key)


def unsigned_names(found: TimesheetVerification) -> str:
    return ", ".join(signing.shown(name) if session is None
                     else f"timeline[{session}].{signing.shown(name)}"
                     for session, name in found.unsigned_members)
