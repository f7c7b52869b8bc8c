import pathlib

import pytest
from click.testing import CliRunner

import quor_core
from quor_cli.app import cli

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


class Clock:
    """The instant the command takes as now; set it with `clock.set(...)`."""

    def __init__(self, monkeypatch: pytest.MonkeyPatch) -> None:
        self._monkeypatch = monkeypatch

    def set(self, moment) -> None:
        from quor_cli.app import App

        self._monkeypatch.setattr(App, "fixed_now", moment)


@pytest.fixture
def clock(monkeypatch: pytest.MonkeyPatch) -> Clock:
    return Clock(monkeypatch)
