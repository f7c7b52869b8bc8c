"""`quor trust`: see the plugins and remote files a sync brought, and trust them."""
from __future__ import annotations

from ..runtime import App


def trust(app: App, show: bool, allow_control: bool = False) -> None:
    from ..cmd import UserError
    from ..history.trust import Trust, holds_control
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
        refused: list[str] = []
        for path in sorted(record.waiting):
            data, change = record.review(path)
            app.out.line(change.rstrip("\n"))
            if data is not None and holds_control(data) and not allow_control:
                refused.append(path)
            elif not show:
                record.accept(path, data)
                app.out.line(f"Trusted {path}" if data is not None else f"Forgot {path}",
                             style="green")
        if not show:
            record.save()
        if refused and not show:
            raise UserError(f"Not trusted: {', '.join(refused)} holds control characters or escape "
                            "sequences (marked above); if you trust them as shown, run "
                            "'quor trust --allow-control'")
