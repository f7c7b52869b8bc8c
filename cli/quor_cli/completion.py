"""What shell completion offers for a session's values: the titles of the
day's sessions and of its plans' hints, the plan values of the day, and its
trackers with the tags (tags:TAG) the day's sessions carry.

Completion runs with the command line half typed: a ledger that is missing
or does not read offers nothing rather than an error.
"""
from __future__ import annotations

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any

    import click
    from click.shell_completion import CompletionItem

# The table's dests whose values come from the ledger, and the StartData key of each.
PLANNED = {"role": "roles", "subject": "subjects", "mode": "modes", "impact": "impacts"}
COMPLETED = ("title", "trackers", *PLANNED)


def offered(dest: str) -> list[tuple[str, str | None]]:
    """(value, help) for `dest` on today, the day's own values first."""
    import quor_core

    ws = quor_core.Workspace()
    today = ws.today()
    data = ws.plans.get_start_data(today)
    sessions = list(ws.logs.get_log(today).timeline) if ws.logs.log_exists(today) else []
    if dest == "title":
        titles = [s.title for s in reversed(sessions) if s.title]
        return [(t, None) for t in dict.fromkeys([*titles, *(h["title"] for h in data["hints"])])]
    if dest == "trackers":
        used = [t for s in sessions for t in s.trackers]
        names = data["trackers"]
        return [(t, names.get(t)) for t in dict.fromkeys([*used, *names])]
    values: list[str] = list(data[PLANNED[dest]])  # type: ignore[literal-required]
    if dest == "role":
        values += [r.name for r in ws.config().roles]
    return [(v, None) for v in dict.fromkeys(values)]


def complete(ctx: click.Context, param: click.Parameter, incomplete: str) -> list[CompletionItem]:
    """The values of `param` that start with what is typed, bare or qualified."""
    import os

    from click.shell_completion import CompletionItem

    from .front import core

    ledger = ctx.find_root().params.get("ledger")
    if ledger:
        os.environ["QUOR_DIR"] = ledger
    try:
        found = offered(param.name or "")
    except Exception:  # noqa: BLE001 - a half-typed line must never show a traceback
        return []
    folded = incomplete.casefold()
    return [CompletionItem(value, help=help) for value, help in found
            if value.casefold().startswith(folded)
            or core().bare_value(value).casefold().startswith(folded)]


def completer(dest: str) -> Any:
    """The shell_complete callback for a table dest, or None for one of no ledger values."""
    return complete if dest in COMPLETED else None
