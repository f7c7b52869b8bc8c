"""Amounts at the hourly rates of rates.toml, priced by the front library.

The file's rules (its keys, dated rates, the names a key must give), the
rate in force on a day and the rounding of an amount live in the front
library, which the native `quor` runs too. Here only the file is read, with
the command's words for a file that does not read, and the results handed
back as the commands lay them out.
"""
from __future__ import annotations

from . import front
from .cmd import IO, UserError

TYPE_CHECKING = False
if TYPE_CHECKING:
    import datetime
    from typing import Any, Callable, Iterable, Sequence

FILE = "rates.toml"


def path(ws: Any) -> str:
    return str(front.core().rates_path(ws))


def text(ws: Any) -> str | None:
    """The text of the ledger's rates.toml; None when there is none."""
    from . import tomlread

    where = path(ws)
    try:
        return tomlread.read_text(where)
    except FileNotFoundError:
        return None
    except OSError as exc:
        raise UserError(f"{where}: cannot be read: {exc}", IO) from None
    except ValueError as exc:
        raise UserError(str(exc)) from None


Cell = tuple["str | None", int, str]  # (amount, seconds without a rate, a table's cell)


class Priced:
    """Rows of sessions priced at the rates in force on their days."""

    def __init__(self, currency: str, rows: list[tuple[str | None, Cell]], total: Cell,
                 rates: list[tuple[int, str] | None]) -> None:
        self.currency = currency
        self.rows = dict(rows)
        self.total = total
        # Each item's rate as (millionths per hour, the file's decimal), or None.
        self.rates = rates


Item = tuple["Sequence[str | None]", int, "Any", "datetime.date"]  # (rows, seconds, session, day)


def price(ws: Any, rates_text: str | None, items: Sequence[Item],
          sessions: Callable[[], Iterable[Any]], total: str = "report") -> Priced:
    """`items` priced in their rows. `sessions()` gives the sessions whose
    clients and roles a rates key may also name, read only when the plans
    and remotes leave a key unknown. total: "report" (the rows' sum, or the
    whole priced once when rows share time), "whole", or "sum"."""
    failure, priced = front.core().price(ws, rates_text, items, sessions, total)
    if failure is not None:
        raise UserError(*failure)
    return Priced(*priced)


def problems(ws: Any, rates_text: str, sessions: Callable[[], Iterable[Any]]) -> list[str]:
    """What `check` says of the file: a key refused, or each key that names
    no client or role of the ledger (a text that is not TOML is said apart)."""
    prefix = f"{path(ws)}: "
    return [line.removeprefix(prefix)
            for line in front.core().rates_problems(ws, rates_text, sessions)]
