"""`quor plans`: the plans, vocabulary and session hints in force on a day."""
from __future__ import annotations

from typing import Any


from .. import ledger, vocab
from ..cmd import UserError
from ..runtime import App
from ..output import Column

KINDS = [("roles", "role"), ("subjects", "subject"), ("modes", "mode"), ("impacts", "impact")]
HINT_FIELDS = vocab.FIELDS


def show_plans(app: App, plans: dict[str, Any]) -> None:
    rows = [[source, f"{plan.valid_from}", f"{plan.valid_until or ''}"]
            for source, plan in sorted(plans.items())]
    app.out.table([Column("source", style="bold"), Column("from"), Column("until")], rows,
                  title="Plans")


def show_vocabulary(app: App, data: dict[str, Any]) -> None:
    rows = [[kind, ", ".join(data[key])] for key, kind in KINDS if data[key]]
    app.out.table([Column("field", style="bold"), Column("values")], rows, title="Vocabulary")


def show_trackers(app: App, trackers: dict[str, str]) -> None:
    rows = [[tracker_id, name] for tracker_id, name in sorted(trackers.items())]
    app.out.table([Column("tracker", style="bold"), Column("name")], rows, title="Trackers")


def show_hints(app: App, hints: list[dict[str, Any]]) -> None:
    rows = [[h["title"], *(h[f] or "" for f in HINT_FIELDS), ", ".join(h["trackers"])]
            for h in hints]
    columns = [Column("title", style="bold"), *(Column(f) for f in HINT_FIELDS),
               Column("trackers")]
    app.out.table(columns, rows, title="Session hints")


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
    in_force = ws.plans.get_plans(date)
    if not in_force:
        app.out.line(f"No plans in force on {date}.")
        return
    data = ws.plans.get_start_data(date)
    show_plans(app, in_force)
    sections = [(show_vocabulary, data, any(data[key] for key, _ in KINDS)),
                (show_trackers, data["trackers"], data["trackers"]),
                (show_hints, data["hints"], data["hints"])]
    for show, value, present in sections:
        if present:
            app.out.line()
            show(app, value)

