"""A command's exit status says what kind of failure ended it: 0 done,
1 refused, 2 usage, 3 not found, 4 conflict, 5 a failed read or write. The
same through click, through the fast path and through the native `quor`
(which answers some lines itself and hands the others over); a fault of the
command keeps its traceback, and QUOR_DEBUG shows one for every failure."""
import datetime
import os
import pathlib
import re
import subprocess
import sys

import pytest

from cli_helpers import write_log
from quor_cli import exits, fast
from quor_cli.app import cli

ROOT = pathlib.Path(__file__).resolve().parents[2]
NATIVE = ROOT / "build" / "native" / "quor"
TODAY = datetime.date.today()
YESTERDAY = TODAY - datetime.timedelta(days=1)


def idle(ledger: pathlib.Path) -> pathlib.Path:
    return ledger


def planned(ledger: pathlib.Path) -> pathlib.Path:
    (ledger / "plans" / "acme.20250101.toml").write_text(
        'source = "acme"\nvalid_from = "2025-01-01"\nroles = ["engineer"]\n')
    return ledger


def worked_yesterday(ledger: pathlib.Path) -> pathlib.Path:
    write_log(ledger, YESTERDAY, [{"title": "Mail", "start": (9, 0), "end": (10, 0)}])
    return ledger


def today_unreadable(ledger: pathlib.Path) -> pathlib.Path:
    """Today's log is a folder: reading it fails in the operating system."""
    (ledger / "logs" / f"{TODAY.isoformat()}.toml").mkdir()
    return ledger


def no_ledger(ledger: pathlib.Path) -> pathlib.Path:
    return ledger / "nowhere"


# (what ends the command, its status, the ledger, the command line)
CASES = [
    ("done", 0, idle, ["status"]),
    ("a value the plans do not offer", 1, planned, ["start", "Write", "-r", "nobody"]),
    ("an unknown option", 2, idle, ["start", "--bogus"]),
    ("no session to continue", 3, idle, ["continue"]),
    ("no such identity", 3, idle, ["identity", "show", "nobody"]),
    ("no ledger", 3, no_ledger, ["status"]),
    ("nothing to stop", 4, idle, ["stop"]),
    ("an overlap", 4, worked_yesterday, ["track", f"{YESTERDAY} 09:30", f"{YESTERDAY} 10:30",
                                         "Call"]),
    ("a read fails", 5, today_unreadable, ["status"]),
]


def run(command: list[str], **extra: str) -> subprocess.CompletedProcess:
    env = {k: v for k, v in os.environ.items()
           if k not in ("QUOR_NO_FAST", "QUOR_NO_NATIVE", "QUOR_DEBUG", "_QUOR_COMPLETE")}
    env.update(PYTHONPATH=os.pathsep.join([str(ROOT / "bindings-python"), str(ROOT / "cli")]),
               GIT_CONFIG_GLOBAL=os.devnull, GIT_CONFIG_NOSYSTEM="1", **extra)
    return subprocess.run(command, env=env, capture_output=True, text=True, timeout=120)


FRONTS = {
    "click": ([sys.executable, "-P", "-m", "quor_cli"], {"QUOR_NO_FAST": "1"}),
    "fast path": ([sys.executable, "-P", "-m", "quor_cli"], {}),
    "native": ([str(NATIVE)], {}),
}


@pytest.mark.parametrize("front", FRONTS)
@pytest.mark.parametrize("what, status, scene, args", CASES, ids=[c[0] for c in CASES])
def test_each_kind_of_failure_has_its_status(ledger, tmp_path, monkeypatch, front, what,
                                             status, scene, args):
    if front == "native" and not NATIVE.exists():
        pytest.skip(f"{NATIVE} is not built")
    monkeypatch.setenv("HOME", str(tmp_path))
    command, extra = FRONTS[front]
    done = run(command + args, QUOR_DIR=str(scene(ledger)), **extra)
    assert done.returncode == status, (done.stdout, done.stderr)
    if status not in (0, 2):
        assert done.stderr.startswith("Error: ") and "Traceback" not in done.stderr, done.stderr


@pytest.mark.parametrize("args, extra", [
    (["stop"], {}),
    (["continue"], {}),
    (["stop"], {"QUOR_NO_FAST": "1"}),
])
def test_quor_debug_shows_the_traceback_of_a_failure(ledger, args, extra):
    done = run([sys.executable, "-P", "-m", "quor_cli", *args], QUOR_DEBUG="1", **extra)
    assert done.returncode in (3, 4)
    assert done.stderr.startswith("Traceback (most recent call last):")
    assert done.stderr.splitlines()[-1].startswith("Error: ")


class Bug(Exception):
    """A fault of the command: no kind, so no line of its own."""


def test_a_fault_of_the_command_keeps_its_traceback(ledger, quor, monkeypatch):
    from quor_cli import front

    def broken():
        raise Bug("a bug, not the user's mistake")

    monkeypatch.setattr(front, "core", broken)
    with pytest.raises(Bug):
        fast.run(["status"])
    result = quor.runner.invoke(cli, ["status"])
    assert result.exit_code == 1 and isinstance(result.exception, Bug)
    # Not even a ValueError or RuntimeError of the command is taken for the user's.
    monkeypatch.setattr(front, "core", lambda: int("not a number"))
    with pytest.raises(ValueError):
        fast.run(["status"])


def test_help_and_readme_give_the_table_the_fronts_use(quor):
    table = exits.table()
    assert [n for n, _ in table] == [0, 1, 2, 3, 4, 5]
    shown = quor("--help").stdout
    assert "Exit status:" in shown
    for number, meaning in table:
        assert f"  {number}  {meaning}" in shown
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    rows = re.findall(r"^\| (\d) \| (.+) \|$", readme, re.M)
    assert [(int(n), m) for n, m in rows] == table
