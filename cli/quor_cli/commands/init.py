"""`quor init`: create a ledger."""
from __future__ import annotations

import os

import click

from ..app import App, pass_app


@click.command()
@click.argument("directory", required=False, metavar="[DIR]")
@pass_app
def init(app: App, directory: str | None) -> None:
    """Create a new ledger and say where it is.

    DIR defaults to the ledger option, $QUOR_DIR, or ~/.quor.

    \b
    Example:
      quor init ~/work-ledger && export QUOR_DIR=~/work-ledger
    """
    import quor_core

    storage = quor_core.FileSystemStorage.init_at(directory or app.ledger or None)
    where = os.path.abspath(storage.base_dir())
    app.out.line(f"Created a ledger at {where}", style="green")
    if directory and os.path.abspath(os.environ.get("QUOR_DIR", "")) != where:
        app.out.line(f"Use it with: export QUOR_DIR={where}")

