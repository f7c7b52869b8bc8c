import pathlib
import signal

import pytest


@pytest.fixture
def no_ledger_env(tmp_path: pathlib.Path, monkeypatch: pytest.MonkeyPatch) -> pathlib.Path:
    """QUOR_DIR unset and HOME pointing at an empty directory."""
    monkeypatch.delenv("QUOR_DIR", raising=False)
    home = tmp_path / "home"
    home.mkdir()
    monkeypatch.setenv("HOME", str(home))
    return home


@pytest.fixture
def int_handler():
    """Python's own Ctrl-C handler, whatever this run inherited: a run started
    in the background of a script inherits SIGINT as ignored, and then
    signal.raise_signal would do nothing."""
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    yield
    signal.signal(signal.SIGINT, previous)
