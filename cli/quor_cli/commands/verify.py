"""`quor verify`: check the signatures of timesheets received from someone.

Needs no ledger: the documents and the senders' public keys are all it reads.
"""
from __future__ import annotations

import pathlib


from .. import bounded, signing
from ..cmd import BadParameter, Exit, UsageError
from ..runtime import App

OUTCOMES = {
    "good": "good signature",
    "bad": "BAD signature",
    "unknown key": "unknown signer: no key given for this name",
    "other key": "signed with a key other than the one given for this name",
    "malformed": "signature not written as 128 lower-case hex digits",
}

# A .pub file holds one line of base64; a folder from elsewhere may hold anything.
PUBLIC_KEY_FILE_SIZE = 1 << 16


def add_key(keys: dict[str, tuple[str, bytes]], name: str, key: bytes, source: str) -> None:
    """Adds a signer's key; two different keys for one name are refused,
    naming where each came from, rather than one silently winning."""
    if name in keys and keys[name][1] != key:
        raise UsageError(f"Two different keys for {name}: {keys[name][0]} and {source}")
    keys[name] = (source, key)


def inline_key(text: str) -> tuple[str, bytes]:
    name, sep, value = text.partition("=")
    if not sep or not name:
        raise BadParameter(f"'{text}' is not NAME=BASE64", param_hint="--key")
    try:
        return name, signing.decode_public_key(value)
    except ValueError as exc:
        raise BadParameter(f"the key of {name}: {exc}", param_hint="--key") from None


def keys_in(folder: str, keys: dict[str, tuple[str, bytes]]) -> None:
    """The .pub files of a folder, named as shared ("id_alice.pub") or plainly
    ("alice.pub"); either gives the name alice."""
    paths = sorted(pathlib.Path(folder).glob("*.pub"))
    for path in paths:
        name = signer_name(path.name)
        try:
            key = signing.decode_public_key(
                bounded.read_at_most(str(path), PUBLIC_KEY_FILE_SIZE).decode("utf-8"))
        except (ValueError, UnicodeDecodeError) as exc:
            raise BadParameter(f"{path}: {exc}", param_hint="--keys") from None
        except bounded.TooLarge:
            raise BadParameter(f"{path}: larger than a public key file; not read",
                               param_hint="--keys") from None
        add_key(keys, name, key, str(path))
    if not paths:
        raise BadParameter(f"no .pub files in {folder}", param_hint="--keys")


def signer_name(file_name: str) -> str:
    name = file_name[: -len(".pub")]
    return name[3:] if name.startswith("id_") and len(name) > 3 else name


def waiting(app: App, folder: str) -> None:
    """Names each key of a ledger's keys folder that a sync brought and that
    waits for trust: the one on disk is still the one trusted before (none
    for a key new to this machine)."""
    from ..history.trust import waiting_keys

    for file_name, path in sorted(waiting_keys(folder).items()):
        app.out.line(f"{signer_name(file_name)}: the key {path} that came with a sync waits for "
                     "'quor trust'; the key trusted before it is used", style="yellow")


def verify(app: App, files: tuple[str, ...], inline: tuple[str, ...], folder: str | None,
           allow_unsigned: bool, max_size: int = 16) -> None:
    if not inline and not folder:
        raise UsageError("Give the signers' public keys: --key NAME=BASE64 or --keys DIR")
    sources: dict[str, tuple[str, bytes]] = {}
    if folder:
        waiting(app, folder)
        keys_in(folder, sources)
    for text in inline:
        add_key(sources, *inline_key(text), f"--key {text.partition('=')[0]}")
    keys = {name: key for name, (_, key) in sources.items()}
    failed = False
    for file in files:
        failed |= not report(app, file, keys, allow_unsigned, max_size)
    if failed:
        raise Exit(1)


def report(app: App, file: str, keys: dict[str, bytes], allow_unsigned: bool,
           max_size: int) -> bool:
    """Prints the outcome for one file; true when every signature holds and
    the signatures cover every member (or members they do not are allowed)."""
    try:
        document = signing.read_document(bounded.read_at_most(file, max_size * bounded.MEGABYTE))
        checks = signing.check_signatures(document, keys)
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
    if not checks:
        app.out.line(f"{file}: not signed", style="red")
        return False
    unsigned = signing.unsigned_members(document)
    ok = all(check.ok for check in checks) and (allow_unsigned or not unsigned)
    app.out.line(f"{file}: {'ok' if ok else 'FAILED'}", style="green" if ok else "red")
    for check in checks:
        app.out.line(f"  {signing.shown(check.signer)}: {OUTCOMES[check.outcome]} "
                     f"({signing.shown(check.key_id)})", style=None if check.ok else "red")
    if unsigned:
        app.out.line(f"  not covered by any signature: {', '.join(unsigned)}",
                     style="yellow" if allow_unsigned else "red")
    return ok
