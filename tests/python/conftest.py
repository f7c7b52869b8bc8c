import os
import pathlib

import pytest

import quor_core


@pytest.fixture
def ledger(tmp_path: pathlib.Path, monkeypatch: pytest.MonkeyPatch) -> pathlib.Path:
    """A fresh ledger in a temporary directory, named by QUOR_DIR."""
    path = tmp_path / "ledger"
    monkeypatch.setenv("TZ", "Europe/London")
    quor_core.FileSystemStorage.init_at(str(path))
    monkeypatch.setenv("QUOR_DIR", str(path))
    return path


@pytest.fixture
def no_ledger_env(tmp_path: pathlib.Path, monkeypatch: pytest.MonkeyPatch) -> pathlib.Path:
    """QUOR_DIR unset and HOME pointing at an empty directory."""
    monkeypatch.delenv("QUOR_DIR", raising=False)
    home = tmp_path / "home"
    home.mkdir()
    monkeypatch.setenv("HOME", str(home))
    return home
