"""`quor report`: time totals grouped by one field."""
from __future__ import annotations

from .. import clients, front, ledger, recording, slips, timefmt
from ..cmd import BadParameter
from ..output import Column, bar

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any, Callable, Iterator, Sequence

    from ..runtime import App

BY_CHOICES = ["title", "role", "subject", "mode", "impact", "tracker", "tag", "client", "day",
              "week", "month"]
PERIODS = ("day", "week", "month")


def parse_filters(texts: Sequence[str], logs: list[Any]
                  ) -> tuple[list[Any], list[list[int]] | None, list[str]]:
    """The filter texts as the front library reads them over `logs`: the
    module's Filters (bare plan values resolved as `start` reads them), for
    each log the positions of the sessions the client and tracker filters
    pass (None without any), and why a filter may find nothing."""
    try:
        return front.core().read_filters(logs, list(texts))
    except ValueError as exc:
        raise BadParameter(str(exc), param_hint="FILTER") from None


def matches(log: Any, session: Any, filters: list[Any]) -> bool:
    """Whether a closed session passes every filter, as the core's query decides."""
    if not filters:
        return True
    import quor_core
    from quor_core import models

    single = models.Log(log.date, log.timezone, [session])
    return bool(quor_core.query_sessions([single], filters, None, None))


def selected(logs: list[Any], filters: list[Any]) -> Iterator[tuple[Any, Any, int]]:
    """(log, session, seconds) of each closed session that passes the filters."""
    # A closed day's sessions all have an end: neither their end nor their
    # start is made as a datetime then.
    for log in logs:
        closed = log.is_closed()
        for session in log.timeline:
            if (closed or session.end is not None) and matches(log, session, filters):
                yield log, session, int(timefmt.closed_seconds(session))


def row_keys(by: str) -> Callable[[Any, Any], list[str | None]]:
    """The rows a session counts in; a session booked on two trackers counts for both."""
    if by in PERIODS:
        return lambda log, session: [period_key(log.date, by)]
    if by == "tracker":
        return lambda log, session: list(dict.fromkeys(session.trackers or [None]))
    if by == "tag":
        import quor_core

        return lambda log, session: quor_core._report.session_tags(session) or [None]
    if by == "client":
        return lambda log, session: [clients.label(session)]
    return lambda log, session: [getattr(session, by)]


def by_keys(logs: list[Any], filters: list[Any], by: str) -> tuple[dict[str | None, int], int]:
    """Seconds per row of `by` (a period, the client or each tracker), and the
    time of all the sessions counted, from the core: no session is made here."""
    import quor_core

    return quor_core._report.group_seconds(logs, filters, by)


def priced(logs: list[Any], filters: list[Any], by: str, rates: Any) -> Any:
    from .. import billing

    amounts = billing.Amounts(rates)
    keys_of = row_keys(by)
    for log, session, seconds in selected(logs, filters):
        amounts.add(keys_of(log, session), seconds, session, log.date)
    return amounts


def period_key(date: Any, by: str) -> str:
    """The label of the day, ISO week or month that holds `date`."""
    if by == "week":
        year, week, _ = date.isocalendar()
        return f"{year}-W{week:02d}"
    return date.isoformat() if by == "day" else f"{date:%Y-%m}"


def by_field(logs: list[Any], filters: list[Any], field: str, first, last
             ) -> tuple[dict[str | None, int], int]:
    """Seconds per value of `field` through the core's query; sessions without
    a value make the None group."""
    import quor_core

    grouped = quor_core.query_sessions(logs, [*filters, quor_core.Filter.parse(f"{field}~")],
                                       first, last)
    total = sum(quor_core.query_sessions(logs, filters, first, last).values())
    groups: dict[str | None, int] = {}
    for key, seconds in grouped.items():
        groups[key[-1]] = groups.get(key[-1], 0) + seconds
    rest = total - sum(groups.values())
    if rest > 0:
        groups[None] = rest
    return groups, total


def ordered(groups: dict[str | None, int], by: str = "") -> list[tuple[str | None, int]]:
    """Largest first; days, weeks and months in time order."""
    if by in PERIODS:
        return sorted(groups.items(), key=lambda item: item[0] or "")
    return sorted(groups.items(), key=lambda item: (-item[1], item[0] is None, item[0] or ""))


def render_table(app: App, by: str, groups, total: int, amounts: Any = None) -> None:
    terminal = app.out.terminal
    columns = [Column(by, style="bold", qualified=by not in ("title", "client", *PERIODS)),
               Column("time", "right", "cyan"), Column("share", "right")]
    if amounts:
        columns.append(Column(amounts.rates.currency, "right", "magenta"))
    if terminal:
        columns.append(Column("", style="green"))
    largest = max(groups.values(), default=0)
    rows = []
    for value, seconds in ordered(groups, by):
        share = f"{100 * seconds / total:.0f}%" if total else ""
        row = [value if value is not None else f"(no {by})", timefmt.duration(seconds), share]
        if amounts:
            row.append(amounts.cell(value))
        if terminal:
            row.append(bar(seconds / largest if largest else 0))
        rows.append(row)
    footer = ["total", timefmt.duration(total), ""] + (
        [amounts.total_cell()] if amounts else []) + ([""] if terminal else [])
    app.out.table(columns, rows, footer)


def render_csv(by: str, groups, amounts: Any = None) -> str:
    import csv
    import io

    buffer = io.StringIO()
    writer = csv.writer(buffer, lineterminator="\n")
    writer.writerow([by, "seconds", "time"] + (
        ["amount", "currency", "no_rate_seconds"] if amounts else []))
    for value, seconds in ordered(groups, by):
        row = [value or "", seconds, timefmt.duration(seconds)]
        if amounts:
            amount, no_rate = amounts.row(value)
            row += ["no rate" if amount is None else amount, amounts.rates.currency, no_rate]
        writer.writerow(row)
    return buffer.getvalue()


def json_amount(amount: Any, no_rate: int) -> dict[str, Any]:
    """Amounts as decimal strings, exact; null when no time had a rate."""
    return {"amount": None if amount is None else str(amount), "no_rate_seconds": no_rate}


def render_json(by: str, groups, total: int, first, last, filters: Sequence[str],
                amounts: Any = None) -> str:
    import json

    document: dict[str, Any] = {
        "from": first.isoformat() if first else None,
        "to": last.isoformat() if last else None,
        "by": by,
        "filters": list(filters),
        "total_seconds": total,
        "groups": [{by: value, "seconds": seconds} for value, seconds in ordered(groups, by)],
    }
    if amounts:
        document["currency"] = amounts.rates.currency
        document["total"] = json_amount(*amounts.total())
        for group in document["groups"]:
            group.update(json_amount(*amounts.row(group[by])))
    return json.dumps(document, indent=2, ensure_ascii=False) + "\n"


def read_filters(texts: Sequence[str], logs: list[Any]) -> tuple[list[Any], list[Any]]:
    """The module's filters and the logs narrowed by the client and tracker
    filters."""
    parsed, kept, notes = parse_filters(texts, logs)
    for note in notes:
        recording.warn(note)
    if kept is None:
        return parsed, logs
    from quor_core import models

    return parsed, [models.Log(log.date, log.timezone, [log.timeline[i] for i in rows])
                    for log, rows in zip(logs, kept)]


def warn_overlaps(logs: list[Any], filters: list[Any]) -> None:
    """One line per day whose counted sessions overlap."""
    import quor_core

    # The core finds the days; only their sessions are made in Python.
    days = [logs[i] for i in quor_core._report.overlapping_days(logs, filters)]
    for log in days:
        counted = [s for s in log.timeline if s.end is not None and matches(log, s, filters)]
        said = front.core().overlap_day_warning(log.date, counted)
        if said:
            recording.warn(said)


def warn_unconfirmed(logs: list[Any]) -> None:
    """One line per session of the range the next start closed after it ran
    too long: the report counts it, though it is most likely a stop forgotten."""
    rules = front.core()
    for log in logs:
        for line in rules.unconfirmed_flags(log):
            recording.warn(line)


def warn_billed_twice(logs: list[Any], counted: list[Any]) -> None:
    """One line per pair of sessions, on a day the report counts, whose time
    two clients (or a client and no client) are billed for."""
    rules = front.core()
    for log, kept in zip(logs, counted):
        if not any(s.end is not None for s in kept.timeline):
            continue
        for pair in rules.billed_to_two_clients(log.timeline):
            recording.warn(f"{log.date}: {pair}; quor day {log.date}")


def report(app: App, filters: tuple[str, ...], start: str | None, end: str | None,
           period: str | None, by: str, amounts: bool, fmt: str, running: bool = False) -> None:
    ws = app.ws
    first, last = ledger.date_range(ws, start, end, period)
    rates = None
    if amounts:
        from .. import billing

        rates = billing.read(ws)
    logs = ledger.logs_between(ws, first, last)
    if running:
        logs = counted_up_to_now(ws, logs)
    parsed, counted = read_filters(filters, logs)
    if by in PERIODS or by in ("tracker", "tag", "client"):
        groups, total = by_keys(counted, parsed, by)
    else:
        groups, total = by_field(counted, parsed, by, first, last)
    if rates:
        from .. import billing

        billing.checked(ws, rates, lambda: (s for log in logs for s in log.timeline))
    priced_rows = priced(counted, parsed, by, rates) if rates else None
    if fmt == "csv":
        app.out.raw(render_csv(by, groups, priced_rows))
    elif fmt == "json":
        app.out.raw(render_json(by, groups, total, first, last, filters, priced_rows))
    elif not groups:
        app.out.line("No recorded time in this range.")
    else:
        render_table(app, by, groups, total, priced_rows)
    warn_overlaps(counted, parsed)
    if rates:
        warn_billed_twice(logs, counted)
    warn_unconfirmed(logs)
    left_out(ws, logs)
    slips.warn_long_running(ws)
    ledger.require_complete()


def counted_up_to_now(ws: Any, logs: list[Any]) -> list[Any]:
    """The logs with today's running session ended now, so that it counts."""
    today = ws.today()
    return [log.stop_active_session(ws.now())
            if log.date == today and log.active_session() is not None else log for log in logs]


def left_out(ws: Any, logs: list[Any]) -> None:
    """Names the sessions still open in the range, whose time no total holds:
    today's running one, then those left open."""
    # is_closed answers without building the day's sessions in Python.
    open_logs = [log for log in logs if not log.is_closed()]
    today = ws.today()
    running = any(log.date == today and log.active_session() is not None for log in open_logs)
    if running:
        recording.warn("The running session is left out: --running counts it up to now")
    open_count = sum(1 for log in open_logs for s in log.timeline if s.end is None) - running
    if open_count:
        plural = "session" if open_count == 1 else "sessions"
        recording.warn(f"{open_count} open {plural} left out: only closed time is counted")
    recording.warn_forgotten(ws, recording.forgotten(ws, logs=open_logs))

