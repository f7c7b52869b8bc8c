"""What a terminal is sent: a title, a note or a value from the ledger (which a
sync may have brought in) shows its control characters as escapes, in the
native `quor` and in the Python command, on a pseudo-terminal and in a pipe."""
import datetime
import os
import pathlib
import pty
import subprocess
import sys
import zoneinfo

import pytest

from cli_helpers import read_terminal, write_log

ROOT = pathlib.Path(__file__).resolve().parents[2]
NATIVE = ROOT / "build" / "native" / "quor"
HOSTILE = "A\x1b]0;pwned\x07B\x1b[2KC\x1b[8mD\u202eE"
SHOWN = rb"A\x1b]0;pwned\x07B\x1b[2KC\x1b[8mD\u202eE"


def run(command: list[str], env: dict[str, str], terminal: bool) -> tuple[bytes, int]:
    """Standard output and error together, as a terminal (a pty) or a pipe gets them."""
    if not terminal:
        done = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=120)
        return done.stdout, done.returncode
    controller, child = pty.openpty()
    process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=child,
                               stderr=child)
    os.close(child)
    return read_terminal(controller), process.wait(timeout=120)


@pytest.fixture
def env(ledger):
    today = datetime.datetime.now(zoneinfo.ZoneInfo("Europe/London")).date()
    write_log(ledger, today, [{"title": HOSTILE, "start": (0, 0), "end": (0, 1)},
                              {"title": HOSTILE, "start": (0, 1), "note": f"n {HOSTILE}"}])
    environment = {k: v for k, v in os.environ.items() if k not in ("NO_COLOR", "QUOR_NO_NATIVE")}
    environment.update(PYTHONPATH=os.pathsep.join([str(ROOT / "bindings-python"), str(ROOT / "cli")]),
                       TERM="xterm-256color", COLUMNS="400", QUOR_DIR=str(ledger))
    return environment


def assert_shown_not_sent(output: bytes) -> None:
    for raw in (b"\x1b]0;pwned", b"\x07", b"\x1b[2K", b"\x1b[8m", "\u202e".encode()):
        assert raw not in output, output
    assert SHOWN in output, output


@pytest.mark.parametrize("args", [["status"], ["day"], ["sessions"], ["report", "--by", "title"]])
@pytest.mark.parametrize("terminal", [True, False])
def test_python_command_shows_a_titles_controls(env, args, terminal):
    output, code = run([sys.executable, "-m", "quor_cli", *args], {**env, "QUOR_NO_NATIVE": "1"},
                       terminal)
    assert code == 0, output
    assert_shown_not_sent(output)


@pytest.mark.skipif(not NATIVE.exists(), reason=f"{NATIVE} is not built: run `make build`")
@pytest.mark.parametrize("terminal", [True, False])
def test_native_status_shows_a_titles_controls(env, terminal):
    output, code = run([str(NATIVE), "status"], env, terminal)
    assert code == 0, output
    assert_shown_not_sent(output)
