"""`quor identity`: the Ed25519 keys that sign timesheets."""
from __future__ import annotations

import base64
import re
import sys

import click

from ..cmd import CONFLICT, NOT_FOUND, UserError
from ..output import visible
from ..runtime import App

TYPE_CHECKING = False
if TYPE_CHECKING:
    from quor_core import PublicIdentity, PublishedKey


# New names stay plain: they are printed one a line, matched by file
# patterns and typed after options. Older keys with other names still load.
NEW_NAME = re.compile(r"[\w.@][\w.@-]*")


def check_new_name(name: str) -> None:
    if not NEW_NAME.fullmatch(name):
        raise UserError("An identity name holds only letters, digits, '.', '_', '@' "
                                   "and '-' (not first)")


def refuse_another_machines_key(app: App, name: str) -> None:
    """A public key of `name` without its private key is another machine's
    (or someone else's): a new key would replace it, and what that machine
    signs would no longer verify here nor, after a sync, anywhere."""
    import os

    identities = app.ws.identities
    if identities.identity_exists(name) or not identities.public_keys(name):
        return
    public = os.path.join(app.ws.storage().identity_dir(), f"id_{name}.pub")
    raise UserError(
        f"{public} holds the public key of {name} from another machine. To sign as {name} "
        f"here, add this machine's key to the identity (both are published, and a sheet "
        f"signed with either verifies): quor identity add-key {name}; or use that machine's "
        f"key: there quor identity export {name} -o {name}.key, here quor identity import "
        f"{name}.key. --overwrite replaces it, and what the other machine signs no longer "
        f"verifies", CONFLICT)


def create(app: App, name: str, overwrite: bool) -> None:
    check_new_name(name)
    if not overwrite:
        refuse_another_machines_key(app, name)
    app.ws.identities.create_identity(name, overwrite)
    app.change(f"identity create {name}")
    app.out.line(f"Created identity {name}", style="green")
    show_own(app, name)


def show_public(app: App, public: PublicIdentity | PublishedKey) -> None:
    app.out.line(f"public key: {base64.b64encode(public['verifying_key']).decode()}")
    app.out.line(f"key id:     {public['key_id']}")


def show_own(app: App, name: str) -> None:
    public = app.ws.identities.get_public_identity(name)
    if public is None:
        raise UserError(f"Identity '{name}' does not exist", NOT_FOUND)
    show_public(app, public)


def show(app: App, name: str) -> None:
    """This machine's key of NAME, then the keys it signs with elsewhere."""
    identities = app.ws.identities
    own = identities.get_public_identity(name)
    published = identities.public_keys(name)
    if own is None and not published:
        raise UserError(f"Identity '{name}' does not exist", NOT_FOUND)
    if own is not None:
        show_public(app, own)
    for key in published:
        if own is None or key["verifying_key"] != own["verifying_key"]:
            app.out.line(f"also signs with {key_file(name, key['label'])}:")
            show_public(app, key)


def key_file(name: str, label: str) -> str:
    from ..signing import key_file_name

    return f"keys/{key_file_name(name, label)}"


def add_key(app: App, name: str, label: str | None) -> None:
    check_new_name(name)
    label = label or host_label()
    app.ws.identities.add_key(name, label)
    app.change(f"identity add-key {name} --label {label}")
    app.out.line(f"Added this machine's key to {name} as {key_file(name, label)}; give "
                 f"receivers this key too", style="green")
    show_own(app, name)


def host_label() -> str:
    """This machine's name as a key label: letters, digits, '.', '_' and '-'."""
    import socket

    label = re.sub(r"[^A-Za-z0-9._-]+", "-", socket.gethostname().split(".")[0]).strip(".-")
    return label[:64] or "machine"


PASSPHRASE_VARIABLE = "QUOR_IDENTITY_PASSPHRASE"


def passphrase(confirm: bool) -> str:
    """From QUOR_IDENTITY_PASSPHRASE for scripts, else asked on the terminal."""
    import os

    given = os.environ.get(PASSPHRASE_VARIABLE)
    if given is None:
        if not sys.stdin.isatty():
            raise UserError(f"A passphrase is needed: run on a terminal, or set "
                            f"{PASSPHRASE_VARIABLE}")
        given = click.prompt("Passphrase", hide_input=True, confirmation_prompt=confirm,
                             err=True)
    if confirm and len(given) < 8:
        raise UserError("A passphrase has at least 8 characters")
    return given


def export(app: App, name: str, output: str | None) -> None:
    if not app.ws.identities.identity_exists(name):
        raise UserError(f"Identity '{name}' does not exist", NOT_FOUND)
    sealed = app.ws.identities.export_identity(name, passphrase(confirm=True))
    if output is None:
        app.out.line(sealed)
        return
    import os

    descriptor = os.open(output, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(descriptor, "w", encoding="ascii") as file:
        file.write(sealed + "\n")
    app.out.line(f"Wrote the key of {name}, sealed, to {output}: run quor identity import "
                 f"{output} on the other machine", style="green")


# An exported key is one short line; a file from elsewhere may hold anything.
SEALED_FILE_SIZE = 1 << 16


def import_(app: App, file: str | None, overwrite: bool) -> None:
    from .. import bounded

    try:
        text = bounded.read_at_most(file, SEALED_FILE_SIZE).decode("ascii")
    except OSError as exc:
        raise UserError(f"Cannot read {file}: {exc.strerror}") from None
    except (bounded.TooLarge, UnicodeDecodeError):
        raise UserError(f"{file or 'The input'} is not a key quor identity export wrote") \
            from None
    name = app.ws.identities.import_identity(text, passphrase(confirm=False), overwrite)
    app.change(f"identity import {name}")
    app.out.line(f"Imported identity {name}", style="green")
    show_own(app, name)


def list_(app: App) -> None:
    names = sorted(app.ws.identities.list_identities())
    if not names and app.out.terminal:
        app.out.line("No identities yet. Create one with: quor identity create NAME", style="dim")
    for name in names:
        app.out.line(name)


def delete(app: App, name: str, yes: bool) -> None:
    identities = app.ws.identities
    if not identities.identity_exists(name):
        raise UserError(f"Identity '{name}' does not exist", NOT_FOUND)
    if not yes:
        if not sys.stdin.isatty():
            raise UserError(f"Deleting identity '{name}' needs --yes when not interactive")
        click.confirm(f"Delete identity '{visible(name)}'? Its key cannot be recovered", abort=True)
    identities.delete_identity(name)
    app.change(f"identity delete {name}")
    app.out.line(f"Deleted identity {name}")

