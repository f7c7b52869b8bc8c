"""Everyday slips the commands point out without refusing: a session left
running far longer than a working day (a title that looks like a mistyped
session hint is the core's warning, with the command that records it).

Each warning is one line on standard error, so that a script reading the
output of `status` or `report` is not disturbed by it.
"""
from __future__ import annotations

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any

from .recording import warn

# Past this many hours a running session is most likely a forgotten stop;
# `long_session_hours` in config.toml changes it (`quor config` sets it, the
# core reads it).
LONG_SESSION_HOURS = 12.0
LONG_SESSION_KEY = "long_session_hours"


# ---- sessions running too long ----

def warn_long_running(ws: Any) -> None:
    """One line on standard error when today's running session has run too
    long (the core's rule and words, as `status` gives them)."""
    from quor_core.quor_core import _front

    for text in _front.long_running(ws):
        warn(text)

