import pathlib

import pytest

import quor_core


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
