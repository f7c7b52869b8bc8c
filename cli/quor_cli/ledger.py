"""Reading the ledger for the commands: dates in plain words and logs in a range."""
from __future__ import annotations

import datetime

from .cmd import PARAMS, BadParameter, UsageError, UserError, option

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any, Callable

# 12/01/2026 or 12.01.26: day first to some readers, month first to others.
# (re is imported only when there is a date to read: `quor status` has none.)
AMBIGUOUS_DATE = r"(?<![\d/.])(\d{1,2})[/.](\d{1,2})(?:[/.](\d{2}|\d{4}))?(?![\d/.])"


def _civil(year: int, month: int, day: int) -> datetime.date | None:
    try:
        return datetime.date(year, month, day)
    except ValueError:
        return None


def refuse_untrusted(ws: Any) -> None:
    """Before plugins load or remote files are read: one that a sync brought
    waits for `quor trust`."""
    from .history.trust import refusal

    why = refusal(ws.storage().base_dir())
    if why:
        import click

        raise click.ClickException(why)


def refuse_ambiguous(ws: Any, text: str | None, hint: str) -> None:
    """A numeric date with slashes or dots is refused, never read one way silently."""
    if not text or ("/" not in text and "." not in text):
        return
    import re

    found = re.search(AMBIGUOUS_DATE, text or "")
    if not found:
        return
    first, second, year = found.groups()
    year_number = ws.today().year if year is None else int(year)
    if year is not None and len(year) == 2:
        year_number += 2000
    readings = [d for d in (_civil(year_number, int(second), int(first)),
                            _civil(year_number, int(first), int(second))) if d]
    if not readings:
        raise BadParameter(f"'{found.group(0)}' is not a date; write dates as YYYY-MM-DD",
                                 param_hint=hint)
    words = " or ".join(dict.fromkeys(f"{d.isoformat()} ({d:%-d %B})" for d in readings))
    raise BadParameter(f"'{found.group(0)}' is ambiguous: write the date as YYYY-MM-DD, "
                             f"here {words}", param_hint=hint)


def parse_date(ws: Any, text: str | None, hint: str) -> datetime.date:
    """A natural-language date; a text that does not parse is a usage error."""
    refuse_ambiguous(ws, text, hint)
    try:
        return ws.parse_natural_date(text)
    except ValueError as exc:
        raise BadParameter(str(exc), param_hint=hint) from None


def parse_datetime(ws: Any, text: str | None, hint: str) -> datetime.datetime:
    """A natural-language time of today; anything else is a usage error."""
    refuse_ambiguous(ws, text, hint)
    try:
        return ws.parse_natural_datetime(text)
    except ValueError as exc:
        raise BadParameter(str(exc), param_hint=hint) from None


# --- periods: "this week", "2026-12", "2026" ... -------------------------------------------

def week_of(day: datetime.date) -> tuple[datetime.date, datetime.date]:
    """Monday to Sunday of the week holding `day`."""
    monday = day - datetime.timedelta(days=day.weekday())
    return monday, monday + datetime.timedelta(days=6)


def month_of(day: datetime.date) -> tuple[datetime.date, datetime.date]:
    first = day.replace(day=1)
    if day.month == 12:
        return first, day.replace(day=31)
    return first, first.replace(month=day.month + 1) - datetime.timedelta(days=1)


def _previous_month(day: datetime.date) -> datetime.date:
    return day.replace(day=1) - datetime.timedelta(days=1)


PERIOD_WORDS: dict[str, Callable[[datetime.date], tuple[datetime.date, datetime.date]]] = {
    "today": lambda t: (t, t),
    "yesterday": lambda t: (t - datetime.timedelta(days=1),) * 2,
    "this week": week_of,
    "last week": lambda t: week_of(t - datetime.timedelta(days=7)),
    "this month": month_of,
    "last month": lambda t: month_of(_previous_month(t)),
    "this year": lambda t: (datetime.date(t.year, 1, 1), datetime.date(t.year, 12, 31)),
    "last year": lambda t: (datetime.date(t.year - 1, 1, 1), datetime.date(t.year - 1, 12, 31)),
}
PERIOD_HELP = ('"today", "yesterday", "this week", "last week", "this month", "last month", '
               'a week "2026-W50", a month "2026-12", a year "2026" or a day')


def iso_week(text: str, hint: str) -> tuple[datetime.date, datetime.date] | None:
    """Monday to Sunday of an ISO week "2026-W50" (as `report --by week` labels
    it), or None when `text` is not written so."""
    year, sep, week = text.partition("-w")
    if not (sep and len(year) == 4 and year.isdecimal() and week.isdecimal()
            and len(week) in (1, 2)):
        return None
    try:
        monday = datetime.date.fromisocalendar(int(year), int(week), 1)
    except ValueError:
        weeks = datetime.date(int(year), 12, 28).isocalendar()[1] if int(year) else 0
        raise BadParameter(f"'{text.upper()}' is not a week: {year} has weeks W01 to W{weeks}",
                           param_hint=hint) from None
    return week_of(monday)


def period_range(ws: Any, text: str, hint: str = "--period"
                 ) -> tuple[datetime.date, datetime.date]:
    """The first and last day of a period in words, a month, a year or a single day."""
    words = " ".join(text.lower().split())
    if words in PERIOD_WORDS:
        return PERIOD_WORDS[words](ws.today())
    week = iso_week(words, hint)
    if week is not None:
        return week
    year_text, dash, month_text = words.partition("-")
    if len(year_text) == 4 and year_text.isdecimal() and dash and (
            len(month_text) in (1, 2) and month_text.isdecimal()):
        year, month = map(int, words.split("-"))
        if not 1 <= month <= 12:
            raise BadParameter(f"'{text}' has no month {month}", param_hint=hint)
        return month_of(datetime.date(year, month, 1))
    if len(words) == 4 and words.isdecimal():
        year = int(words)
        if year < 1:
            raise BadParameter(f"'{text}' is not a year", param_hint=hint)
        return datetime.date(year, 1, 1), datetime.date(year, 12, 31)
    refuse_ambiguous(ws, text, hint)
    try:
        day = parse_date(ws, text, hint)
    except BadParameter:
        raise BadParameter(f"'{text}' is not a period: use {PERIOD_HELP}",
                                 param_hint=hint) from None
    return day, day


def date_range(ws: Any, start: str | None, end: str | None, period: str | None = None,
               open_end: bool = False) -> tuple[datetime.date | None, datetime.date | None]:
    """The days asked for by --period or --from/--to. A --from alone runs to today,
    unless `open_end` lets it run to the last log."""
    if period is not None:
        if start or end:
            raise UsageError("--period cannot be combined with --from or --to")
        return period_range(ws, period)
    first = parse_date(ws, start, "--from") if start else None
    last = parse_date(ws, end, "--to") if end else None
    if first and last is None and not open_end:
        last = max(first, ws.today())
    if first and last and first > last:
        raise BadParameter(f"{first} is after the end of the range, {last}",
                                 param_hint="--from")
    return first, last


def range_options(default: str) -> Callable[[Callable[..., Any]], Callable[..., Any]]:
    """--from, --to and --period on a command; `default` says what no option means.

    On a command declared with `cmd` they are recorded; on a click command,
    they are click's options."""
    def decorate(command: Callable[..., Any]) -> Callable[..., Any]:
        if getattr(command, "__quor_pass_app__", False) or hasattr(command, PARAMS):
            add = option
        else:
            import click

            add = click.option
        options = [
            add("--period", metavar="PERIOD", help=f"The days of {PERIOD_HELP}."),
            add("--to", "end", metavar="WHEN", help="Last day, included."),
            add("--from", "start", metavar="WHEN",
                help=f"First day; alone, it runs to today (default: {default})."),
        ]
        for add_option in options:
            command = add_option(command)
        return command
    return decorate


# Days of the ranges read since the command began that do not read, with why:
# a command over a range shows the other days and then `require_complete`
# fails, so that neither a person nor a script takes its total for complete.
UNREADABLE_DAYS: dict[datetime.date, str] = {}


def logs_between(ws: Any, first: datetime.date | None, last: datetime.date | None) -> list[Any]:
    """The stored logs whose dates fall in the inclusive range, oldest first;
    a day that does not read is left out and kept in UNREADABLE_DAYS.

    Every command reads a range of logs through here. Only days that have a
    file are read, so that a report never carries a running session over
    midnight as a side effect.
    """
    try:
        return ws.logs.get_logs_between(first, last)
    except (ValueError, RuntimeError, OSError):
        pass  # some day does not read: read them one by one to find it
    from .runtime import one_line

    logs = []
    for day in ws.logs.list_log_dates():
        if (first is not None and day < first) or (last is not None and day > last):
            continue
        try:
            logs += ws.logs.get_logs_between(day, day)
        except (ValueError, RuntimeError, OSError) as exc:
            UNREADABLE_DAYS[day] = one_line(exc)
    return logs


def require_complete() -> None:
    """Fails, after the command has shown the days that read, when a day of
    its range did not: one line on standard error naming each such day."""
    if not UNREADABLE_DAYS:
        return
    days = sorted(UNREADABLE_DAYS.items())
    UNREADABLE_DAYS.clear()
    named = "; ".join(f"{day} ({why})" for day, why in days)
    raise UserError(f"left out {len(days)} day{'s' if len(days) > 1 else ''} that "
                    f"do{'' if len(days) > 1 else 'es'} not read, so the above is "
                    f"incomplete: {named}")
