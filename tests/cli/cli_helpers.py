"""Stored logs for the command's tests."""
import datetime
import json
import pathlib
import shutil
import zoneinfo

from quor_core import models

LONDON = zoneinfo.ZoneInfo("Europe/London")
EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples" / "plugins"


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


def install_example_plugins(ledger: pathlib.Path) -> None:
    for name in ("tickets", "outbox"):
        shutil.copytree(EXAMPLES / name, ledger / "plugins" / name)
    (ledger / "tickets.json").write_text(json.dumps({"tickets": [
        {"id": "PRJ-12", "summary": "Checkout: Redesign basket", "status": "open"}]}))
    (ledger / "remotes" / "acme.toml").write_text(
        'id = "acme"\nplugin = "tickets"\n\n[connection]\ntickets_file = "tickets.json"\n\n'
        '[vocabulary]\nroles = ["engineer"]\n')
    (ledger / "remotes" / "outbox.toml").write_text(
        'id = "outbox"\nplugin = "outbox"\n\n[connection]\nplan = "acme"\n'
        'actor = { name = "Ada" }\n')
