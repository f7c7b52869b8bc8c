"""`quor plans`: the plans, vocabulary and session hints in force on a day, as
the front library shows them (the native `quor` prints the same); --pull
first asks each plan source's plugin for the day's plan."""
from __future__ import annotations

from typing import Any

from .. import front, ledger
from ..cmd import UserError
from ..runtime import App


def pull(app: App, date: Any) -> None:
    """Asks each plan-source remote for its plan of `date` and stores it."""
    ws = app.ws
    ledger.refuse_untrusted(ws)
    sources = [r for r in ws.plans.remotes() if callable(getattr(r, "get_plan", None))]
    if not sources:
        raise UserError("No plan sources: add a remote whose plugin is a plan source")
    for remote in sources:
        try:
            plan = remote.get_plan(date)
        except Exception as exc:  # plugin code: any failure is the remote's
            raise UserError(f"remote '{remote.id}': {type(exc).__name__}: {exc}")
        ws.plans.write_plan(plan)
        app.change(f"plans pull {remote.id} {date}")
        app.out.line(f"Pulled the plan of {remote.id} for {date}", style="green")


def plans(app: App, when: str | None, pull_first: bool) -> None:
    ws = app.ws
    date = ledger.parse_date(ws, when, "WHEN")
    if pull_first:
        pull(app, date)
    front.done(app, front.core().plans(ws, date, *front.screen(app)))
