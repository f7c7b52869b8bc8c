"""`quor watch`: a live status line that follows changes to the ledger."""
from __future__ import annotations

import datetime
import os
import signal
import time
from typing import Any


from .. import timefmt
from ..runtime import App
from .tracking import day_total, describe


class Snapshot:
    """Today's state as last read; renders the elapsed time anew on each refresh."""

    def __init__(self, ws: Any) -> None:
        self.ws = ws
        self.reload()

    def reload(self) -> None:
        log = self.ws.logs.get_log(self.ws.today())
        self.running = log.active_session()
        self.closed = day_total(log, None)
        self.read_at = time.monotonic()

    def text(self) -> str:
        now = self.ws.now()
        if self.running is None:
            return f"No session running · today {timefmt.duration(self.closed)}"
        elapsed = timefmt.session_seconds(self.running, now)
        return (f"{describe(self.running)} · {timefmt.duration(elapsed)} · "
                f"today {timefmt.duration(self.closed + elapsed)}")

    def __rich__(self) -> Any:
        from rich.text import Text

        from ..output import visible

        return Text(visible(self.text()), style="bold green" if self.running else "dim")


def follow_plain(app: App, stream: Any, snapshot: Snapshot, count: int | None) -> None:
    seen = 0
    app.out.line(snapshot.text())
    while count is None or seen < count:
        event = next(stream)
        seen += 1
        snapshot.reload()
        stamp = datetime.datetime.now().strftime("%H:%M:%S")
        app.out.line(f"{stamp} {event.event_type} {os.path.basename(event.path)}: {snapshot.text()}")


def live_console(app: App) -> Any:
    """rich's console over the terminal, for the live line (the one thing
    the command still asks rich to draw, with the import's progress)."""
    from rich.console import Console

    return Console(file=app.out.file, force_terminal=True,
                   color_system="auto" if app.out.color else None, highlight=False,
                   markup=False)  # a title in brackets is text, never a style or a link


def follow_live(app: App, stream: Any, snapshot: Snapshot, count: int | None) -> None:
    from rich.live import Live

    seen = 0
    with Live(snapshot, console=live_console(app), refresh_per_second=2, transient=False):
        while count is None or seen < count:
            next(stream)
            seen += 1
            snapshot.reload()


def watch(app: App, count: int | None) -> None:
    import quor_core

    from .. import recording

    ws = app.ws
    snapshot = Snapshot(ws)
    recording.warn_forgotten(ws)
    stream = quor_core.start_watching(ws.storage().base_dir())
    follow = follow_live if app.out.terminal else follow_plain
    previous = signal.signal(signal.SIGTERM, terminate)
    try:
        follow(app, stream, snapshot, count)
    except KeyboardInterrupt:
        pass
    finally:
        stream.close()
        signal.signal(signal.SIGTERM, previous)
        if app.out.terminal:  # also when the signal came while the live line was starting
            live_console(app).show_cursor(True)


def terminate(signum: int, _frame: Any) -> None:
    """SIGTERM unwinds like Ctrl-C does, so the live line restores the cursor."""
    raise SystemExit(128 + signum)

