"""`quor trust`: see the plugins and remote files a sync brought, and trust them."""
from __future__ import annotations

import click

from ..app import App, pass_app


@click.command()
@click.option("--show", is_flag=True, help="Only show what waits; trust nothing.")
@pass_app
def trust(app: App, show: bool) -> None:
    """Show the plugins and remote files a sync brought, and trust them.

    Plugins run code and remote files say where timesheets and secrets go,
    so one that a sync or 'quor init --from' added or changed is not used
    until you trust it. Each is shown as it changed since this machine last
    trusted it (whole when it is new), then trusted as shown.

    \b
    Example:
      quor trust --show && quor trust
    """
    from ..history.git import Git
    from ..history.trust import Trust
    from ..runtime import ledger_dir

    import contextlib

    import quor_core

    base = ledger_dir()
    # A sync marks what it brings as waiting under the update lock: trusting
    # holds it too, so that no arrival is dropped by a record read before it.
    held = (contextlib.nullcontext() if show
            else quor_core.FileSystemStorage.at_path(base).lock_for_update())
    with held:
        record = Trust(base)
        if not record.waiting:
            app.out.line("Nothing waits for trust.", style="dim")
            return
        runner = Git(base)
        for path in sorted(record.waiting):
            data, change = record.review(runner, path)
            app.out.line(change.rstrip("\n"))
            if not show:
                record.accept(path, data)
                app.out.line(f"Trusted {path}" if data is not None else f"Forgot {path}",
                             style="green")
        if not show:
            record.save()
