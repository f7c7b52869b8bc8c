"""Commands that change the same day at the same moment wait for each other:
each runs again under the ledger's lock when the day changed between its read
and its write, so none fails for timing alone, through the Python command
and the native one alike."""
import os
import pathlib
import subprocess
import sys

import pytest

from test_history import noon_zone

ROOT = pathlib.Path(__file__).resolve().parents[2]
NATIVE = ROOT / "build" / "native" / "quor"


@pytest.fixture
def ledger(tmp_path, monkeypatch) -> pathlib.Path:
    """A ledger in a zone where it is about noon now, so the morning is past."""
    zone = noon_zone()
    monkeypatch.setenv("TZ", zone)
    monkeypatch.setenv("HOME", str(tmp_path))
    path = tmp_path / "ledger"
    run(path, "init", "--no-history").check_returncode()
    (path / "config.toml").write_text(f'timezone = "{zone}"\nrole = []\n')
    return path


def command(*args: str) -> list[str]:
    return [sys.executable, "-m", "quor_cli", *args]


def run(ledger: pathlib.Path, *args: str) -> subprocess.CompletedProcess:
    return subprocess.run(command(*args), capture_output=True, text=True,
                          env=dict(os.environ, QUOR_DIR=str(ledger)))


def titles(ledger: pathlib.Path, monkeypatch) -> list[str]:
    import quor_core

    monkeypatch.setenv("QUOR_DIR", str(ledger))
    ws = quor_core.Workspace()
    return sorted(s.title for log in ws.logs.list_logs() for s in log.timeline)


def test_sixty_tracks_at_once_all_succeed(ledger, monkeypatch):
    env = dict(os.environ, QUOR_DIR=str(ledger))
    processes = [subprocess.Popen(command("track", f"01:{n:02d}", f"01:{n:02d}:30", f"Task {n}"),
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                  env=env) for n in range(60)]
    failures = []
    for process in processes:
        _, err = process.communicate(timeout=300)
        if process.returncode != 0:
            failures.append(err)
    assert failures == []
    assert titles(ledger, monkeypatch) == sorted(f"Task {n}" for n in range(60))


def test_tracks_of_one_slot_at_once_fail_only_for_the_overlap(ledger, monkeypatch):
    env = dict(os.environ, QUOR_DIR=str(ledger))
    processes = [subprocess.Popen(command("track", "03:00", "03:30", f"Same {n}"),
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                  env=env) for n in range(10)]
    errors = [p.communicate(timeout=300)[1] for p in processes]
    assert sum(p.returncode == 0 for p in processes) == 1
    assert all("overlaps 'Same" in e for p, e in zip(processes, errors) if p.returncode), errors
    assert len(titles(ledger, monkeypatch)) == 1


@pytest.mark.skipif(not NATIVE.exists(), reason=f"{NATIVE} is not built")
def test_native_starts_and_stops_beside_tracks_all_succeed(ledger, monkeypatch):
    env = dict(os.environ, QUOR_DIR=str(ledger))
    script = "; ".join(f"{NATIVE} start 'Run {n}' >/dev/null && {NATIVE} stop >/dev/null"
                       for n in range(10))
    chain = subprocess.Popen(["sh", "-ec", script], stderr=subprocess.PIPE, text=True, env=env)
    tracks = [subprocess.Popen(command("track", f"02:{n:02d}", f"02:{n:02d}:30", f"Task {n}"),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               env=env) for n in range(30)]
    failures = []
    for process in [chain, *tracks]:
        _, err = process.communicate(timeout=300)
        if process.returncode != 0:
            failures.append(err)
    assert failures == []
    assert titles(ledger, monkeypatch) == sorted([*(f"Task {n}" for n in range(30)),
                                     *(f"Run {n}" for n in range(10))])
