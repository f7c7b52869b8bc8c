"""Sessions as an iCalendar (RFC 5545) document that calendar applications import.

Each closed session is one VEVENT with times in UTC; a running session has no
end yet and is left out. Lines end in CRLF and are folded at 75 octets, and
texts are escaped as the format requires.
"""
from __future__ import annotations

import datetime
import hashlib
from typing import Any, Iterable

PRODID = "-//quor//quor command//EN"


def escape(text: str) -> str:
    return (text.replace("\\", "\\\\").replace(";", "\\;").replace(",", "\\,")
            .replace("\r\n", "\\n").replace("\n", "\\n").replace("\r", "\\n"))


def fold(line: str) -> str:
    """Splits a content line into pieces of at most 75 octets, never inside a character."""
    pieces, current, size = [], "", 0
    for char in line:
        width = len(char.encode())
        limit = 75 if not pieces else 74  # continuation lines start with a blank
        if size + width > limit:
            pieces.append(current)
            current, size = "", 0
        current += char
        size += width
    pieces.append(current)
    return "\r\n ".join(pieces) + "\r\n"


def utc(moment: datetime.datetime) -> str:
    return moment.astimezone(datetime.timezone.utc).strftime("%Y%m%dT%H%M%SZ")


def uid(session: Any) -> str:
    """Stable across exports, so that a re-import updates instead of duplicating."""
    digest = hashlib.sha256(f"{utc(session.start)}|{session.title or ''}".encode()).hexdigest()
    return f"{digest[:32]}@quor"


def description(session: Any) -> str:
    lines = [f"{field}: {getattr(session, field)}"
             for field in ("role", "subject", "mode", "impact") if getattr(session, field)]
    if session.trackers:
        lines.append("trackers: " + ", ".join(session.trackers))
    if session.note:
        lines.append(session.note)
    return "\n".join(lines)


def event(session: Any, stamp: datetime.datetime) -> list[str]:
    lines = ["BEGIN:VEVENT", f"UID:{uid(session)}", f"DTSTAMP:{utc(stamp)}",
             f"DTSTART:{utc(session.start)}", f"DTEND:{utc(session.end)}",
             f"SUMMARY:{escape(session.title or '(untitled)')}"]
    text = description(session)
    if text:
        lines.append(f"DESCRIPTION:{escape(text)}")
    if session.role:
        lines.append(f"CATEGORIES:{escape(session.role)}")
    lines.append("END:VEVENT")
    return lines


def calendar(sessions: Iterable[Any], stamp: datetime.datetime) -> str:
    lines = ["BEGIN:VCALENDAR", "VERSION:2.0", f"PRODID:{PRODID}", "CALSCALE:GREGORIAN"]
    for session in sessions:
        if session.end is not None:
            lines += event(session, stamp)
    lines.append("END:VCALENDAR")
    return "".join(fold(line) for line in lines)
