"""Checking what a user types against the day's plans and vocabulary.

Plan values are qualified by their source ("acme:engineer"). A user may type
the qualified value or, when only one source offers it, the bare value
("engineer"). A value the day's vocabulary does not hold is refused with the
closest known values ("did you mean"), unless the caller forces it; a day
without any vocabulary for a field accepts anything.
"""
from __future__ import annotations

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any, Iterable

# A session's fields that the vocabulary checks, besides its trackers.
FIELDS = ("role", "subject", "mode", "impact")


def start_values(ws: Any, date: Any) -> dict[str, list[str]]:
    """The values a session started on `date` may take, field by field
    ("tracker" for its trackers), as `start` checks them."""
    data = ws.plans.get_start_data(date)
    roles = [r.name for r in ws.config().roles]
    return {"role": data["roles"] + roles, "subject": data["subjects"], "mode": data["modes"],
            "impact": data["impacts"], "tracker": list(data["trackers"])}


class UnknownValue(Exception):
    """A value outside the day's vocabulary, with suggestions; `reason` is the
    refusal alone, without them."""

    def __init__(self, message: str, reason: str | None = None) -> None:
        super().__init__(message)
        self.reason = reason or message


def bare(value: str) -> str:
    return value.split(":", 1)[1] if ":" in value else value


def suggestions(value: str, known: Iterable[str], limit: int = 3) -> list[str]:
    """Known values close to `value`, comparing both qualified and bare forms."""
    import difflib

    known = sorted(set(known))
    by_form: dict[str, str] = {}
    for item in known:
        by_form.setdefault(item.lower(), item)
        by_form.setdefault(bare(item).lower(), item)
    close = difflib.get_close_matches(value.lower(), list(by_form), n=limit * 2, cutoff=0.6)
    found: list[str] = []
    for form in close:
        if by_form[form] not in found:
            found.append(by_form[form])
    return found[:limit]


def did_you_mean(found: list[str]) -> str:
    if not found:
        return ""
    return " Did you mean " + " or ".join(f"'{item}'" for item in found) + "?"


def candidates(value: str, known: list[str]) -> list[str]:
    """The vocabulary values `value` may stand for: itself, or each plan's value
    of that bare name."""
    if not known or value in known:
        return [value]
    return sorted(item for item in known if bare(item) == value)


def source(value: str) -> str | None:
    return value.split(":", 1)[0] if ":" in value else None


def refuse(kind: str, value: str, matches: list[str], known: list[str]) -> UnknownValue:
    if len(matches) > 1:
        choices = ", ".join(f"'{m}'" for m in matches)
        return UnknownValue(f"The {kind} '{value}' is offered by several plans: {choices}")
    reason = f"Unknown {kind} '{value}' in the day's plans."
    hint = did_you_mean(suggestions(value, known)) or " Use --force to record it anyway."
    return UnknownValue(reason + hint, reason)


def resolve(kind: str, value: str, known: Iterable[str], force: bool = False,
            sources: frozenset[str] = frozenset()) -> str:
    """The vocabulary value `value` stands for; raises UnknownValue for a miss.

    A bare value offered by several plans is the one of the plan that
    `sources` (the plans the other given values name) points to."""
    known = list(known)
    matches = candidates(value, known)
    if len(matches) > 1:
        matches = [m for m in matches if source(m) in sources] or matches
    if len(matches) == 1:
        return matches[0]
    if force:
        return value
    raise refuse(kind, value, candidates(value, known), known)


def resolve_all(values: dict[str, str | None], trackers: list[str],
                known: dict[str, list[str]], force: bool = False
                ) -> tuple[dict[str, str | None], list[str]]:
    """Every given value and tracker resolved together, so that an ambiguous
    one is settled by the plan the others name ("engineer" with a subject only
    acme offers is "acme:engineer")."""
    given = [(field, v) for field, v in values.items() if v is not None]
    given += [("tracker", t) for t in trackers]
    named = frozenset(source(m[0]) for field, v in given
                      if len(m := candidates(v, known.get(field, []))) == 1 and source(m[0]))
    resolved = {field: None if v is None else resolve(field, v, known.get(field, []), force, named)
                for field, v in values.items()}
    return resolved, [resolve("tracker", t, known.get("tracker", []), force, named)
                      for t in trackers]


def resolve_filter(field: str, value: str, used: Iterable[str]) -> str:
    """A filter value as `start` reads it: a bare name stands for the one used
    value of that name ("engineer" for "acme:engineer"); anything else as given."""
    used = list(used)
    matches = candidates(value, used)
    if len(matches) > 1:
        raise UnknownValue(f"The {field} '{value}' in the filter matches several values: "
                           + ", ".join(f"'{m}'" for m in matches))
    return matches[0] if matches else value


def resolve_values(values: dict[str, Any], data: dict[str, Any], roles: list[str],
                   force: bool) -> None:
    """Resolves each given value against the day's start data (and the
    configured roles), in place; a miss raises UnknownValue."""
    known = {"role": data["roles"] + roles, "subject": data["subjects"], "mode": data["modes"],
             "impact": data["impacts"], "tracker": list(data["trackers"])}
    resolved, values["trackers"] = resolve_all(
        {f: values[f] for f in FIELDS}, values["trackers"], known, force)
    values.update(resolved)


def check_values(values: dict[str, Any], data: dict[str, Any], roles: list[str],
                 force: bool) -> None:
    """As resolve_values; a miss is the user's error."""
    from .cmd import UserError

    try:
        resolve_values(values, data, roles, force)
    except UnknownValue as miss:
        raise UserError(str(miss)) from None
