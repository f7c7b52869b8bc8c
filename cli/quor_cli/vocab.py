"""The values a day's plans offer, field by field, as `start` checks them.

Resolving what a user types against them (bare values, the plan the other
values name, "did you mean") is the front library's, through the binding
(front.core().resolve_values and its neighbours).
"""
from __future__ import annotations

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any

# A session's fields that the vocabulary checks, besides its trackers.
FIELDS = ("role", "subject", "mode", "impact")


def start_values(ws: Any, date: Any) -> dict[str, list[str]]:
    """The values a session started on `date` may take, field by field
    ("tracker" for its trackers), as `start` checks them."""
    data = ws.plans.get_start_data(date)
    roles = [r.name for r in ws.config().roles]
    return {"role": data["roles"] + roles, "subject": data["subjects"], "mode": data["modes"],
            "impact": data["impacts"], "tracker": list(data["trackers"])}
