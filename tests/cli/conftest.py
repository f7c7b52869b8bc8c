import pytest
from click.testing import CliRunner

from quor_cli.app import cli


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


@pytest.fixture(autouse=True)
def shipped_audiences(monkeypatch: pytest.MonkeyPatch) -> None:
    """The command lists its audiences for the module in-process: each test
    starts without the list and leaves none, for the library's tests that
    share the process."""
    import quor_core

    monkeypatch.setattr(quor_core, "_packaged_plugins", [], raising=False)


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
