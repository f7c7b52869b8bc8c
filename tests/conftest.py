import os
import pathlib

import pytest

import quor_core


@pytest.fixture(autouse=True)
def private_cache_home(tmp_path_factory: pytest.TempPathFactory,
                       monkeypatch: pytest.MonkeyPatch) -> pathlib.Path:
    """The commands' cache folder (XDG_CACHE_HOME) is the test's own, never
    the user's: the forgotten-session check keeps its answers there."""
    folder = tmp_path_factory.mktemp("cache")
    monkeypatch.setenv("XDG_CACHE_HOME", str(folder))
    return folder


@pytest.fixture
def owner_only_files():
    """Files a test writes by hand are owner-only, as the command writes a
    ledger's files (`quor check` reports wider ones)."""
    previous = os.umask(0o077)
    yield
    os.umask(previous)


@pytest.fixture
def ledger(tmp_path: pathlib.Path, monkeypatch: pytest.MonkeyPatch,
           owner_only_files: None) -> pathlib.Path:
    """A fresh ledger in Europe/London, named by QUOR_DIR."""
    path = tmp_path / "ledger"
    monkeypatch.setenv("TZ", "Europe/London")
    monkeypatch.delenv("NO_COLOR", raising=False)
    quor_core.FileSystemStorage.init_at(str(path))
    (path / "config.toml").write_text('timezone = "Europe/London"\nrole = []\n')
    monkeypatch.setenv("QUOR_DIR", str(path))
    return path
