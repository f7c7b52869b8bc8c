"""`quor trust`: see the plugins and remote files a sync brought, and trust them."""
from __future__ import annotations

from ..runtime import App


def trust(app: App, show: bool) -> None:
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
