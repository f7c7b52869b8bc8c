"""`quor identity`: the Ed25519 keys that sign timesheets."""
from __future__ import annotations

import base64
import re
import sys

import click

from .. import signing
from ..cmd import CONFLICT, NOT_FOUND, UserError
from ..output import visible
from ..runtime import App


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

    keys = app.ws.storage().identity_dir()
    public = os.path.join(keys, f"id_{name}.pub")
    if os.path.exists(public) and not os.path.exists(os.path.join(keys, f"id_{name}")):
        raise UserError(
            f"{public} holds the public key of {name} from another machine: sign there, or "
            f"copy that machine's {os.path.join('keys', f'id_{name}')} into {keys} (owner-only) "
            f"to sign with the same key here; --overwrite replaces it, and what the other "
            f"machine signs no longer verifies", CONFLICT)


def create(app: App, name: str, overwrite: bool) -> None:
    check_new_name(name)
    if not overwrite:
        refuse_another_machines_key(app, name)
    keys = app.ws.identities.create_identity(name, overwrite)
    app.change(f"identity create {name}")
    app.out.line(f"Created identity {name}", style="green")
    show_public(app, keys["verifying_key"])


def show_public(app: App, public_key: bytes) -> None:
    app.out.line(f"public key: {base64.b64encode(public_key).decode()}")
    app.out.line(f"key id:     {signing.key_id(public_key)}")


def show(app: App, name: str) -> None:
    seed = app.ws.identities.get_identity(name)
    if seed is None:
        raise UserError(f"Identity '{name}' does not exist", NOT_FOUND)
    show_public(app, signing.public_key_of(seed))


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

