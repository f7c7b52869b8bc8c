"""Clients: the plan a session's qualified values and trackers name.

A client is never stored: "acme:engineer" and "acme:PRJ-1" say the work was
for acme. A session naming two plans, or none, has no one client and is shown
as such, never assigned to one of them. Filters on the client and on the
trackers are read with the others by the front library (its selection).
"""
from __future__ import annotations

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any

NO_CLIENT = "(no client)"


def named_clients(session: Any) -> list[str]:
    """The plans the session's qualified values and trackers name, sorted."""
    import quor_core

    return quor_core._report.named_clients(session)


def client_of(session: Any) -> str | None:
    """The session's one client, or None when it names none or several."""
    found = named_clients(session)
    return found[0] if len(found) == 1 else None
