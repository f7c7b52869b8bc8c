"""`quor identity`: the Ed25519 keys that sign timesheets."""
from __future__ import annotations

import base64
import re
import sys

import click

from .. import signing
from ..app import App, pass_app


@click.group()
def identity() -> None:
    """Create, show, list and delete signing identities.

    \b
    Example:
      quor identity create alice
      quor timesheet sign --identity alice
    """


# New names stay plain: they are printed one a line, matched by file
# patterns and typed after options. Older keys with other names still load.
NEW_NAME = re.compile(r"[\w.@][\w.@-]*")


def check_new_name(name: str) -> None:
    if not NEW_NAME.fullmatch(name):
        raise click.ClickException("An identity name holds only letters, digits, '.', '_', '@' "
                                   "and '-' (not first)")


@identity.command()
@click.argument("name")
@click.option("--overwrite", is_flag=True, help="Replace an existing identity's keys.")
@pass_app
def create(app: App, name: str, overwrite: bool) -> None:
    """Create the identity NAME and print its public key.

    \b
    Example:
      quor identity create alice
    """
    check_new_name(name)
    keys = app.ws.identities.create_identity(name, overwrite)
    app.change(f"identity create {name}")
    app.out.line(f"Created identity {name}", style="green")
    show_public(app, keys["verifying_key"])


def show_public(app: App, public_key: bytes) -> None:
    app.out.line(f"public key: {base64.b64encode(public_key).decode()}")
    app.out.line(f"key id:     {signing.key_id(public_key)}")


@identity.command()
@click.argument("name")
@pass_app
def show(app: App, name: str) -> None:
    """Print the public key of NAME, as its .pub file holds it, and its key id.

    This is what a receiver needs to check your signatures
    (quor verify --key NAME=KEY).

    \b
    Example:
      quor identity show alice
    """
    seed = app.ws.identities.get_identity(name)
    if seed is None:
        raise click.ClickException(f"Identity '{name}' does not exist")
    show_public(app, signing.public_key_of(seed))


@identity.command(name="list")
@pass_app
def list_(app: App) -> None:
    """List the identities, one name a line.

    \b
    Example:
      quor identity list
    """
    names = sorted(app.ws.identities.list_identities())
    if not names and app.out.terminal:
        app.out.line("No identities yet. Create one with: quor identity create NAME", style="dim")
    for name in names:
        app.out.line(name)


@identity.command()
@click.argument("name")
@click.option("-y", "--yes", is_flag=True, help="Do not ask for confirmation.")
@pass_app
def delete(app: App, name: str, yes: bool) -> None:
    """Delete the identity NAME and its keys (asks first).

    \b
    Example:
      quor identity delete alice --yes
    """
    identities = app.ws.identities
    if not identities.identity_exists(name):
        raise click.ClickException(f"Identity '{name}' does not exist")
    if not yes:
        if not sys.stdin.isatty():
            raise click.ClickException(f"Deleting identity '{name}' needs --yes when not interactive")
        click.confirm(f"Delete identity '{name}'? Its key cannot be recovered", abort=True)
    identities.delete_identity(name)
    app.change(f"identity delete {name}")
    app.out.line(f"Deleted identity {name}")

