"""`quor split`, `join` and `move`: a recorded session cut in two, joined with
the next, or moved whole to another time. The core checks and writes each
change as it does `modify`'s; the times are read here."""
from __future__ import annotations

from .. import front, ledger, recording
from ..cmd import argument, command, option, pass_app
from ..runtime import App

OVERLAP = option("--allow-overlap", is_flag=True,
                 help="Keep the session even where it overlaps another.")
LATER = option("--later", is_flag=True, help=recording.LATER_HELP)


@command()
@argument("when", metavar="DAY")
@argument("number", type=int, metavar="N")
@argument("at_text", metavar="AT")
@LATER
@pass_app
def split(app: App, when: str, number: int, at_text: str, later: bool) -> None:
    """Cut session N of DAY in two at AT; both parts keep its title and fields.

    N is the row `quor day DAY` (or `quor sessions`) shows; AT is a time on
    DAY, "12:30", strictly inside the session.

    \b
    Example:
      quor split yesterday 2 12:30
    """
    ws = app.ws
    day = ledger.parse_date(ws, when, "DAY")
    at = recording.parse_when(ws, at_text, "AT", day=day, later=later)
    front.done(app, front.core().split(ws, day, number, at))


@command()
@argument("when", metavar="DAY")
@argument("number", type=int, metavar="N")
@OVERLAP
@pass_app
def join(app: App, when: str, number: int, allow_overlap: bool) -> None:
    """Join session N of DAY with the next one into one session.

    The joined session runs from N's start to the next one's end, over any gap
    between them, with N's title and fields; the notes are kept, one after the
    other.

    \b
    Example:
      quor join today 2
    """
    ws = app.ws
    front.done(app, front.core().join(ws, ledger.parse_date(ws, when, "DAY"), number,
                                      allow_overlap))


@command()
@argument("when", metavar="DAY")
@argument("number", type=int, metavar="N")
@argument("to_text", metavar="TO")
@option("-f", "--force", is_flag=True,
        help="Move to a day whose plans do not offer the session's values.")
@OVERLAP
@LATER
@pass_app
def move(app: App, when: str, number: int, to_text: str, force: bool,
         allow_overlap: bool, later: bool) -> None:
    """Move session N of DAY to start at TO, keeping its length.

    TO is a time in plain words; a bare time ("14:00") is on DAY, and
    "tomorrow 9:00" or "2026-12-01 9:00" moves it to another day. A session
    that then runs past midnight is split into each day's log.

    \b
    Example:
      quor move yesterday 3 14:00
      quor move 2026-12-11 2 "2026-12-14 9:00"
    """
    ws = app.ws
    day = ledger.parse_date(ws, when, "DAY")
    to = recording.parse_when(ws, to_text, "TO", day=day, later=later)
    front.done(app, front.core().move(ws, day, number, to, force, allow_overlap))
