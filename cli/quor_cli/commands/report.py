"""`quor report`: time totals grouped by one field, counted, priced (with
--amounts, at the rates of rates.toml), laid out and drawn by the front
library (the native `quor` runs the same)."""
from __future__ import annotations

from .. import front, ledger
from ..cmd import BadParameter

TYPE_CHECKING = False
if TYPE_CHECKING:
    from ..runtime import App

BY_CHOICES = ["title", "role", "subject", "mode", "impact", "tracker", "tag", "client", "day",
              "week", "month"]


def report(app: App, filters: tuple[str, ...], start: str | None, end: str | None,
           period: str | None, by: str, amounts: bool, fmt: str, running: bool = False) -> None:
    ws = app.ws
    first, last = ledger.date_range(ws, start, end, period)
    rates = None
    if amounts:
        from .. import billing

        rates = (billing.text(ws),)
    result = front.core().report(ws, first, last, by, list(filters), fmt, running, rates,
                                 *front.screen(app))
    if result[4]:  # handed back: a filter that does not read, a usage error
        raise BadParameter(result[3], param_hint="FILTER")
    front.done(app, result)
