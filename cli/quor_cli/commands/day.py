"""`quor day`: one day's timeline, as the front library shows it (the native
`quor` prints the same): rows numbered as the corrections take them, on a
terminal with a bar of the day's hours."""
from __future__ import annotations

from .. import front, ledger

TYPE_CHECKING = False
if TYPE_CHECKING:
    from ..runtime import App


def day(app: App, when: str | None) -> None:
    date = ledger.parse_date(app.ws, when, "WHEN")
    front.done(app, front.core().day(app.ws, date, *front.screen(app)))
