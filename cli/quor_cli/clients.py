"""Clients: the plan a session's qualified values and trackers name.

A client is never stored: "acme:engineer" and "acme:PRJ-1" say the work was
for acme. A session naming two plans, or none, has no one client and is shown
as such, never assigned to one of them. The command also filters on the
client and on trackers, fields the module's Filter does not have; those
filters are read here.
"""
from __future__ import annotations

from . import vocab
from .cmd import BadParameter

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any, Iterable, Sequence

PLAN_FIELDS = ("role", "impact", "mode", "subject")
FIELDS = ("client", "tracker")
NO_CLIENT = "(no client)"


def named_clients(session: Any) -> list[str]:
    """The plans the session's qualified values and trackers name, sorted."""
    import quor_core

    return quor_core._report.named_clients(session)


def client_of(session: Any) -> str | None:
    """The session's one client, or None when it names none or several."""
    found = named_clients(session)
    return found[0] if len(found) == 1 else None


def label(session: Any) -> str | None:
    """What a grouping by client shows: the client, "(several: a, b)", or
    None for a session without any (shown as "(no client)")."""
    import quor_core

    return quor_core._report.client_label(session)


class SessionFilter:
    """FIELD=VALUE, FIELD!=VALUE or FIELD~TEXT on the client or the trackers,
    with the module's semantics: a session without the field never matches."""

    __slots__ = ("field", "operator", "value")

    def __init__(self, field: str, operator: str, value: str) -> None:
        self.field, self.operator, self.value = field, operator, value

    def values(self, session: Any) -> list[str]:
        if self.field == "tracker":
            return list(session.trackers)
        one = client_of(session)
        return [one] if one else []

    def matches(self, session: Any) -> bool:
        values = self.values(session)
        if not values:
            return False
        if self.operator == "~":
            text = self.value.lower()
            return any(text in v.lower() for v in values)
        found = self.value in values
        return found if self.operator == "=" else not found


def split_operator(text: str) -> tuple[str, str, str] | None:
    """(field, operator, value) as the module splits a filter: "!=" before
    "=" before "~"; None when the text has none of them."""
    for operator in ("!=", "=", "~"):
        if operator in text:
            field, _, value = text.partition(operator)
            return field.strip().lower(), operator, value.strip()
    return None


def split_filters(texts: Sequence[str]) -> tuple[list[str], list[SessionFilter]]:
    """The filter texts the module reads, and the client and tracker filters."""
    plain, own = [], []
    for text in texts:
        parts = split_operator(text)
        if parts and parts[0] in FIELDS:
            own.append(SessionFilter(*parts))
        else:
            plain.append(text)
    return plain, own


def resolve(filters: list[SessionFilter], logs: Iterable[Any]) -> list[SessionFilter]:
    """Tracker filters whose bare id ("PRJ-1") stands for the one tracker of
    that id in use ("acme:PRJ-1"), as bare plan values do."""
    def bare(item: SessionFilter) -> bool:
        return item.field == "tracker" and item.operator != "~" and ":" not in item.value

    # The trackers in use are a pass over every session: only for a bare id.
    if not any(bare(item) for item in filters):
        return filters
    used = {t for log in logs for s in log.timeline for t in s.trackers}
    resolved = []
    for item in filters:
        if bare(item):
            try:
                value = vocab.resolve_filter("tracker", item.value, used)
            except vocab.UnknownValue as miss:
                raise BadParameter(str(miss), param_hint="FILTER") from None
            item = SessionFilter("tracker", item.operator, value)
        resolved.append(item)
    return resolved


def narrow(logs: list[Any], filters: list[SessionFilter]) -> list[Any]:
    """The logs with only the sessions every filter passes."""
    if not filters:
        return logs
    from quor_core import models

    return [models.Log(log.date, log.timezone,
                       [s for s in log.timeline if all(f.matches(s) for f in filters)])
            for log in logs]


def misplaced(filters: Sequence[Any], logs: Iterable[Any]) -> list[str]:
    """Why a filter such as role=acme finds nothing: its value is a client."""
    # Naming every session's clients is a pass over the range: only for a
    # filter whose value could be a client.
    filters = [f for f in filters if f.field() in PLAN_FIELDS and f.operator() != "~"]
    if not filters:
        return []
    logs = list(logs)
    known = {c for log in logs for s in log.timeline for c in named_clients(s)}
    notes = []
    for item in filters:
        field, value = item.field(), item.value()
        if field not in PLAN_FIELDS or item.operator() == "~" or value not in known:
            continue
        used = {getattr(s, field) for log in logs for s in log.timeline}
        if value not in used:
            notes.append(f"'{value}' is a client, not a {field}: filter with client={value}")
    return notes
