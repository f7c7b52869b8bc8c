"""Stored logs for the command's tests."""
import datetime
import os
import pathlib
import zoneinfo

from quor_core import models
from worked_examples import EXAMPLES, install_example_plugins  # noqa: F401 (the command tests')

LONDON = zoneinfo.ZoneInfo("Europe/London")


def at(day: datetime.date, hour: int, minute: int = 0) -> datetime.datetime:
    return datetime.datetime(day.year, day.month, day.day, hour, minute, tzinfo=LONDON)


def write_log(ledger: pathlib.Path, day: datetime.date, sessions: list[dict]) -> None:
    """Stores a day's log; each dict holds Session arguments with (hour, minute) times."""
    timeline = []
    for spec in sessions:
        spec = dict(spec)
        start, end = spec.pop("start"), spec.pop("end", None)
        timeline.append(models.Session(at(day, *start), end=at(day, *end) if end else None, **spec))
    text = models.Log(day, "Europe/London", timeline).to_log_file({})
    (ledger / "logs" / f"{day.isoformat()}.toml").write_text(text)


def read_terminal(controller: int) -> bytes:
    """Everything a child wrote to the pseudo-terminal whose controlling end
    is `controller`, until it closed the terminal; closes `controller`."""
    chunks = []
    while True:
        try:
            chunk = os.read(controller, 65536)
        except OSError:  # EIO: the child closed the terminal
            break
        if not chunk:
            break
        chunks.append(chunk)
    os.close(controller)
    return b"".join(chunks)


class Inbox:
    """What an aiosmtpd server under test received: each message's bytes."""

    def __init__(self) -> None:
        self.messages: list[bytes] = []

    async def handle_DATA(self, server, session, envelope):
        self.messages.append(envelope.content)
        return "250 OK"
