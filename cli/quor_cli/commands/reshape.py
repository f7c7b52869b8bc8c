"""`quor split`, `join` and `move`: a recorded session cut in two, joined with
the next, or moved whole to another time. The core checks and writes each
change as it does `modify`'s; the times are read here."""
from __future__ import annotations

from .. import front, ledger, recording
from ..runtime import App

def split(app: App, when: str, number: int, at_text: str, later: bool) -> None:
    ws = app.ws
    day = ledger.parse_date(ws, when, "DAY")
    at = recording.parse_when(ws, at_text, "AT", day=day, later=later)
    front.done(app, front.core().split(ws, day, number, at))


def join(app: App, when: str, number: int, allow_overlap: bool) -> None:
    ws = app.ws
    front.done(app, front.core().join(ws, ledger.parse_date(ws, when, "DAY"), number,
                                      allow_overlap))


def move(app: App, when: str, number: int, to_text: str, force: bool,
         allow_overlap: bool, later: bool) -> None:
    ws = app.ws
    day = ledger.parse_date(ws, when, "DAY")
    to = recording.parse_when(ws, to_text, "TO", day=day, later=later)
    front.done(app, front.core().move(ws, day, number, to, force, allow_overlap))
