"""`quor report`: time totals grouped by one field, counted, laid out and
drawn by the front library (the native `quor` runs the same); with --amounts
the rows are priced here (billing) and handed to it."""
from __future__ import annotations

from .. import front, ledger
from ..cmd import BadParameter

TYPE_CHECKING = False
if TYPE_CHECKING:
    import datetime
    from typing import Any

    from ..runtime import App

BY_CHOICES = ["title", "role", "subject", "mode", "impact", "tracker", "tag", "client", "day",
              "week", "month"]


def priced(app: App, shape: tuple[Any, ...], rates: Any) -> tuple[Any, ...]:
    """The rows' amounts at `rates`, for the front to lay out: (currency,
    [(row, amount, no-rate seconds, cell)], the total's (amount, no-rate
    seconds, cell)). Keys that name no known client or role are refused first."""
    from .. import billing

    try:
        counted = front.core().report_counted(app.ws, *shape)
    except ValueError as exc:
        raise BadParameter(str(exc), param_hint="FILTER") from None
    billing.checked(app.ws, rates, lambda: sessions_of(app.ws, shape[0], shape[1]))
    amounts = billing.Amounts(rates)
    for rows, seconds, client, role, day in counted:
        amounts.add_rated(rows, seconds, rates.rate_for(client, role, day))

    def text(amount: Any) -> str | None:
        return None if amount is None else str(amount)

    rows = [(key, text(amount), no_rate, billing.cell(amount, no_rate))
            for key, (amount, no_rate) in ((key, amounts.row(key)) for key in amounts.rows)]
    total, no_rate = amounts.total()
    return rates.currency, rows, (text(total), no_rate, billing.cell(total, no_rate))


def sessions_of(ws: Any, first: datetime.date | None, last: datetime.date | None) -> list[Any]:
    """Every session of the range, for the names a rates key may match."""
    found = [s for log in ledger.logs_between(ws, first, last) for s in log.timeline]
    ledger.UNREADABLE_DAYS.clear()  # the report's own reading names them
    return found


def report(app: App, filters: tuple[str, ...], start: str | None, end: str | None,
           period: str | None, by: str, amounts: bool, fmt: str, running: bool = False) -> None:
    ws = app.ws
    first, last = ledger.date_range(ws, start, end, period)
    shape = (first, last, by, list(filters), fmt, running)
    prices = None
    if amounts:
        from .. import billing

        prices = priced(app, shape, billing.read(ws))
    result = front.core().report(ws, *shape, prices, *front.screen(app))
    if result[4]:  # handed back: a filter that does not read, a usage error
        raise BadParameter(result[3], param_hint="FILTER")
    front.done(app, result)
