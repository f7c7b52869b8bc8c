"""Hourly rates from rates.toml, and the amounts of a report's rows.

    currency = "EUR"
    [rate]
    acme = 90                 # per hour, for every session of the client
    "acme:reviewer" = 120     # a qualified role's own rate, over the client's

    [rate."2026-12-01"]       # from this day on (until a later date's table)
    acme = 100                # the keys it names; the others stay as they were

A session is priced at the rate in force on its day. Every key must name a
client or a qualified role the ledger knows (a plan's source or role, a
remote, or a session's): a typo ("acme:reviewr") would price that time at
the client's rate, so it is refused with the closest known name.

Amounts are exact decimals: each row adds hours x rate for each rate it
holds and is rounded once, half up, to the currency's minor unit. A session
without a rate (no client, several clients, a client without a rate) is
never priced at 0: its time is counted as "no rate" beside the amount.
"""
from __future__ import annotations

import datetime
import re
from decimal import ROUND_HALF_UP, Decimal, InvalidOperation

from . import clients
from .cmd import IO, NOT_FOUND, UserError

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any, Callable, Iterable

FILE = "rates.toml"
# ISO 4217 currencies whose minor unit is not the cent.
MINOR_DIGITS = {"BIF": 0, "CLP": 0, "DJF": 0, "GNF": 0, "ISK": 0, "JPY": 0, "KMF": 0, "KRW": 0,
                "PYG": 0, "RWF": 0, "UGX": 0, "VND": 0, "VUV": 0, "XAF": 0, "XOF": 0, "XPF": 0,
                "BHD": 3, "IQD": 3, "JOD": 3, "KWD": 3, "LYD": 3, "OMR": 3, "TND": 3}


DATED = re.compile(r"\d{4}-\d{2}-\d{2}")


class Rates:
    def __init__(self, currency: str, table: dict[str, Decimal],
                 dated: list[tuple[datetime.date, dict[str, Decimal]]] | None = None,
                 path: str = FILE) -> None:
        self.currency = currency
        self.table = table
        self.dated = sorted(dated or [], key=lambda pair: pair[0])
        self.path = path
        self.unit = Decimal(1).scaleb(-MINOR_DIGITS.get(currency, 2))
        self._on: dict[datetime.date, dict[str, Decimal]] = {}

    def on(self, day: datetime.date | None) -> dict[str, Decimal]:
        """The rates in force on `day`: the undated ones, each replaced by the
        latest dated table up to the day that names it."""
        if day is None or not self.dated:
            return self.table
        if day not in self._on:
            merged = dict(self.table)
            for since, table in self.dated:
                if since <= day:
                    merged.update(table)
            self._on[day] = merged
        return self._on[day]

    def rate_of(self, session: Any, day: datetime.date | None = None) -> Decimal | None:
        """The qualified role's rate, else the client's, in force on `day`;
        None without one client."""
        return self.rate_for(clients.client_of(session), session.role, day)

    def rate_for(self, client: str | None, role: str | None,
                 day: datetime.date | None = None) -> Decimal | None:
        """rate_of for a session's one client (None for none or several) and role."""
        if client is None:
            return None
        table = self.on(day)
        if role and role.startswith(client + ":") and role in table:
            return table[role]
        return table.get(client)

    def keys(self) -> list[tuple[str, str]]:
        """Each key with the name the file gives it ("rate.acme", "rate.2026-12-01.acme")."""
        found = [(key, f"rate.{key}") for key in self.table]
        for since, table in self.dated:
            found += [(key, f"rate.{since}.{key}") for key in table]
        return found

    def unknown_keys(self, known: set[str]) -> list[str]:
        """A line for each key that names no known client or role, with the closest."""
        from . import front

        lines = []
        for key, name in self.keys():
            if key in known:
                continue
            close = front.core().close_matches(key, sorted(known), 1, 0.6)
            hint = f": did you mean '{close[0]}'?" if close else ""
            lines.append(f"{self.path}: {name} names no client or role of this ledger{hint}")
        return lines

    def rounded(self, amount: Decimal) -> Decimal:
        return amount.quantize(self.unit, rounding=ROUND_HALF_UP)


def known_names(ws: Any) -> set[str]:
    """The clients and qualified roles of every plan file, the remotes and
    the plans they name."""
    import os

    from . import plancheck

    known: set[str] = set()
    plans_dir = os.path.join(ws.storage().base_dir(), "plans")
    dates = set()
    for name in (os.listdir(plans_dir) if os.path.isdir(plans_dir) else []):
        parts = plancheck.name_parts(name)
        if parts:
            dates.add(parts[1])
    for date in sorted(dates):
        for source, plan in ws.plans.get_plans(date).items():
            known.add(source)
            known.update(role if ":" in role else f"{source}:{role}" for role in plan.roles)
    try:
        for remote in ws.plugins.get_remote_configs():
            known.add(remote["id"])
            plan = remote["connection"].get("plan")
            if isinstance(plan, str):
                known.add(plan)
    except (ValueError, RuntimeError, OSError):
        pass  # a remote that does not read is check's to name
    return known


def session_names(sessions: Iterable[Any]) -> set[str]:
    """The clients and qualified roles `sessions` name."""
    known: set[str] = set()
    for session in sessions:
        known.update(clients.named_clients(session))
        if session.role and ":" in session.role:
            known.add(session.role)
    return known


def unknown_keys(ws: Any, rates: Rates, sessions: Callable[[], Iterable[Any]]) -> list[str]:
    """A line for each rates key no plan, remote or session names; the
    sessions are read only when the plans and remotes leave a key unknown."""
    known = known_names(ws)
    if all(key in known for key, _ in rates.keys()):
        return []
    return rates.unknown_keys(known | session_names(sessions()))


def checked(ws: Any, rates: Rates, sessions: Callable[[], Iterable[Any]]) -> Rates:
    """`rates`, when each of its keys names a known client or role."""
    lines = unknown_keys(ws, rates, sessions)
    if lines:
        raise UserError("; ".join(lines) + " (its time would be priced at another rate)")
    return rates


def fail(path: str, key: str, why: str) -> UserError:
    return UserError(f"{path}: {key} {why}")


def parse_rate(path: str, key: str, value: Any) -> Decimal:
    if isinstance(value, bool) or not isinstance(value, (int, float, str)):
        raise fail(path, f"rate.{key}", "must be a number of the currency per hour")
    try:
        # str() first: a TOML float such as 90.1 is meant as written, not as its binary value.
        rate = Decimal(str(value))
    except InvalidOperation:
        raise fail(path, f"rate.{key}", f"must be a number of the currency per hour, "
                                        f"not '{value}'") from None
    if not rate.is_finite() or rate < 0:
        raise fail(path, f"rate.{key}", "must be a number of 0 or more")
    return rate


def parse_table(path: str, prefix: str, table: dict[str, Any]) -> dict[str, Decimal]:
    rates = {}
    for key, value in table.items():
        if not key or key.startswith(":") or key.endswith(":"):
            raise fail(path, f"rate.{prefix}{key!r}", 'must name a client ("acme") or a role '
                                                      '("acme:reviewer")')
        rates[key] = parse_rate(path, prefix + key, value)
    return rates


def parse_dated(path: str, key: str, value: Any) -> tuple[datetime.date, dict[str, Decimal]]:
    try:
        since = datetime.date.fromisoformat(key)
    except ValueError:
        raise fail(path, f"rate.{key}", "is not a date (YYYY-MM-DD)") from None
    if not isinstance(value, dict):
        raise fail(path, f"rate.{key}", "must be a table of the rates from that day")
    return since, parse_table(path, f"{key}.", value)


def parse(path: str, document: dict[str, Any]) -> Rates:
    for key in document:
        if key not in ("currency", "rate"):
            raise fail(path, key, "is not a key of the rates file (currency, rate)")
    currency = document.get("currency")
    if not isinstance(currency, str) or len(currency) != 3 or not currency.isalpha() \
            or not currency.isupper():
        raise fail(path, "currency", 'must be a three-letter currency code such as "EUR"')
    table = document.get("rate", {})
    if not isinstance(table, dict):
        raise fail(path, "rate", "must be a table of hourly rates by client or role")
    undated = {k: v for k, v in table.items() if not (isinstance(v, dict) and DATED.fullmatch(k))}
    dated = [parse_dated(path, k, v) for k, v in table.items() if k not in undated]
    return Rates(currency, parse_table(path, "", undated), dated, path)


def read(ws: Any) -> Rates:
    """The ledger's rates; one line naming the key when the file is wrong."""
    import os

    from . import tomlread

    path = os.path.join(ws.storage().base_dir(), FILE)
    try:
        document = tomlread.read_file(path)
    except FileNotFoundError:
        raise UserError(f"No rates: write {path} with currency = \"EUR\" and a [rate] table "
                        "(acme = 90)", NOT_FOUND) from None
    except OSError as exc:
        raise UserError(f"{path}: cannot be read: {exc}", IO) from None
    except ValueError as exc:
        raise UserError(str(exc)) from None
    return parse(path, document)


class Price:
    """A row's time by rate, exact, and its time without a rate."""

    __slots__ = ("by_rate", "no_rate")

    def __init__(self) -> None:
        self.by_rate: dict[Decimal, int] = {}
        self.no_rate = 0

    def add(self, seconds: int, rate: Decimal | None) -> None:
        if rate is None:
            self.no_rate += seconds
        else:
            self.by_rate[rate] = self.by_rate.get(rate, 0) + seconds

    def amount(self, rates: Rates) -> Decimal | None:
        """hours x rate over the row, rounded once; None when nothing has a rate."""
        if not self.by_rate:
            return None
        exact = sum((rate * seconds for rate, seconds in self.by_rate.items()), Decimal(0))
        return rates.rounded(exact / 3600)


class Amounts:
    """The prices of a report's rows and of its total."""

    def __init__(self, rates: Rates) -> None:
        self.rates = rates
        self.rows: dict[str | None, Price] = {}
        self.whole = Price()
        self.shared = False  # a session counted in two rows (two trackers)

    def add(self, keys: list[str | None], seconds: int, session: Any,
            day: datetime.date | None = None) -> None:
        self.add_rated(keys, seconds, self.rates.rate_of(session, day))

    def add_rated(self, keys: list[str | None], seconds: int, rate: Decimal | None) -> None:
        self.shared = self.shared or len(keys) > 1
        for key in keys:
            self.rows.setdefault(key, Price()).add(seconds, rate)
        self.whole.add(seconds, rate)

    def row(self, key: str | None) -> tuple[Decimal | None, int]:
        price = self.rows.get(key, Price())
        return price.amount(self.rates), price.no_rate

    def total(self) -> tuple[Decimal | None, int]:
        """The sum of the rounded rows, so that an invoice adds up; rows that
        share sessions are priced once over all of them instead."""
        if self.shared or not self.whole.by_rate:
            return self.whole.amount(self.rates), self.whole.no_rate
        amounts = [self.row(key)[0] for key in self.rows]
        return sum((a for a in amounts if a is not None), Decimal(0)), self.whole.no_rate

    def cell(self, key: str | None) -> str:
        return cell(*self.row(key))

    def total_cell(self) -> str:
        return cell(*self.total())


def cell(amount: Decimal | None, no_rate: int) -> str:
    """A table cell: "1234.50", "no rate", or "1234.50 + 1:30 no rate"."""
    from . import timefmt

    if amount is None:
        return "no rate" if no_rate else ""
    return f"{amount} + {timefmt.duration(no_rate)} no rate" if no_rate else str(amount)
