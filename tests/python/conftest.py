import pathlib

import pytest


@pytest.fixture
def no_ledger_env(tmp_path: pathlib.Path, monkeypatch: pytest.MonkeyPatch) -> pathlib.Path:
    """QUOR_DIR unset and HOME pointing at an empty directory."""
    monkeypatch.delenv("QUOR_DIR", raising=False)
    home = tmp_path / "home"
    home.mkdir()
    monkeypatch.setenv("HOME", str(home))
    return home
