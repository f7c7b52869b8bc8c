"""Checking what a user types against the day's plans and vocabulary.

Plan values are qualified by their source ("acme:engineer"). A user may type
the qualified value or, when only one source offers it, the bare value
("engineer"). A value the day's vocabulary does not hold is refused with the
closest known values ("did you mean"), unless the caller forces it; a day
without any vocabulary for a field accepts anything.
"""
from __future__ import annotations

import difflib
from typing import Iterable


class UnknownValue(Exception):
    """A value outside the day's vocabulary, with suggestions."""


def bare(value: str) -> str:
    return value.split(":", 1)[1] if ":" in value else value


def suggestions(value: str, known: Iterable[str], limit: int = 3) -> list[str]:
    """Known values close to `value`, comparing both qualified and bare forms."""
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


def resolve(kind: str, value: str, known: Iterable[str], force: bool = False) -> str:
    """The vocabulary value `value` stands for; raises UnknownValue for a miss."""
    known = list(known)
    if not known or value in known:
        return value
    matches = [item for item in known if bare(item) == value]
    if len(matches) == 1:
        return matches[0]
    if force:
        return value
    if len(matches) > 1:
        choices = ", ".join(f"'{m}'" for m in sorted(matches))
        raise UnknownValue(f"The {kind} '{value}' is offered by several plans: {choices}")
    raise UnknownValue(f"Unknown {kind} '{value}' in the day's plans."
                       + (did_you_mean(suggestions(value, known)) or " Use --force to record it anyway."))
