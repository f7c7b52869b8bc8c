import datetime
import pathlib
import zoneinfo

import pytest
from click.testing import CliRunner

import quor_core
from quor_core import models
from quor_cli.app import cli

LONDON = zoneinfo.ZoneInfo("Europe/London")


@pytest.fixture
def ledger(tmp_path: pathlib.Path, monkeypatch: pytest.MonkeyPatch) -> pathlib.Path:
    """A fresh ledger in Europe/London, named by QUOR_DIR."""
    path = tmp_path / "ledger"
    monkeypatch.setenv("TZ", "Europe/London")
    monkeypatch.delenv("NO_COLOR", raising=False)
    quor_core.FileSystemStorage.init_at(str(path))
    (path / "config.toml").write_text('timezone = "Europe/London"\nrole = []\n')
    monkeypatch.setenv("QUOR_DIR", str(path))
    return path


class Quor:
    """Runs `quor` in-process and checks the exit status."""

    def __init__(self) -> None:
        self.runner = CliRunner()

    def __call__(self, *args: str, code: int = 0, input: str | None = None):
        result = self.runner.invoke(cli, list(args), input=input, catch_exceptions=False,
                                    prog_name="quor")
        assert result.exit_code == code, (result.stdout, result.stderr)
        return result


@pytest.fixture
def quor() -> Quor:
    return Quor()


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
