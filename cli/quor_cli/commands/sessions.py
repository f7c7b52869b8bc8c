"""`quor sessions`: every session of a range of days, one row each, numbered
as `modify`, `delete`, `split`, `join` and `move` take them; listed by the
front library (the native `quor` prints the same)."""
from __future__ import annotations

from .. import front, ledger
from ..cmd import BadParameter

TYPE_CHECKING = False
if TYPE_CHECKING:
    from ..runtime import App


def sessions(app: App, filters: tuple[str, ...], start: str | None, end: str | None,
             period: str | None) -> None:
    first, last = ledger.date_range(app.ws, start, end, period)
    result = front.core().sessions(app.ws, first, last, list(filters), *front.screen(app))
    if result[4]:  # handed back: a filter that does not read
        raise BadParameter(result[3], param_hint="FILTER")
    front.done(app, result)
