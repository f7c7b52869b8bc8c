"""`quor rename`: one vocabulary value renamed across all logs (and plans)."""
from __future__ import annotations

from typing import Any

import click

from .. import vocab
from ..app import App, pass_app

FIELDS = ["role", "subject", "mode", "impact"]


def plural(count: int, word: str) -> str:
    return f"{count} {word}{'' if count == 1 else 's'}"


def tracker_names(ws: Any, dates: list[Any]) -> dict[str, str]:
    """Tracker names for the rewritten logs' comments, from the plans of their days."""
    names: dict[str, str] = {}
    for date in sorted(set(dates)):
        names.update(ws.plans.get_trackers(date))
    return names


@click.command()
@click.argument("field", type=click.Choice(FIELDS))
@click.argument("old")
@click.argument("new")
@click.option("--dry-run", is_flag=True, help="Show what would change, change nothing.")
@click.option("--plans", "in_plans", is_flag=True, help="Rename in the plan files too.")
@pass_app
def rename(app: App, field: str, old: str, new: str, dry_run: bool, in_plans: bool) -> None:
    """Rename a role, subject, mode or impact value in every log.

    The usage counts are shown first; values match exactly, case included.

    \b
    Example:
      quor rename role acme:dev acme:engineer --plans --dry-run
    """
    if old == new:
        raise click.BadParameter("OLD and NEW are the same value", param_hint="NEW")
    ws = app.ws
    counts, dates = ws.logs.get_field_usage_stats(field)
    plan_counts = ws.plans.get_field_usage_stats(field) if in_plans else {}
    plan_old = plan_counts.get(vocab.bare(old), 0)
    if not counts.get(old) and not plan_old:
        known = list(counts) + list(plan_counts)
        raise click.ClickException(f"No session{' or plan' if in_plans else ''} has the {field} "
                                   f"'{old}'.{vocab.did_you_mean(vocab.suggestions(old, known))}")
    days = dates.get(old, [])
    app.out.line(f"{field} '{old}': {plural(counts.get(old, 0), 'session')} on "
                 f"{plural(len(days), 'day')}" + (f", {plural(plan_old, 'use')} in plans"
                                                 if in_plans else ""))
    if counts.get(new):
        app.out.line(f"{field} '{new}' is already used by {plural(counts[new], 'session')}: "
                     "the two merge", style="yellow")
    if dry_run:
        app.out.line("Dry run: nothing changed.", style="dim")
        return
    logs_done, sessions_done = (0, 0)
    if counts.get(old):
        logs_done, sessions_done = ws.logs.replace_field_in_all_logs(
            field, old, new, tracker_names(ws, days))
    plans_done = ws.plans.replace_field_in_all_plans(field, old, new) if in_plans else 0
    app.out.line(f"Renamed {field} '{old}' to '{new}' in {plural(sessions_done, 'session')} of "
                 f"{plural(logs_done, 'log')}" + (f" and {plural(plans_done, 'plan')}"
                                                   if in_plans else "") + ".", style="green")

