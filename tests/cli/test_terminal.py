"""Colours on a terminal, plain text in a pipe, nothing coloured under NO_COLOR."""
import os
import pty
import subprocess
import sys

import pytest
from cli_helpers import read_terminal

import quor_cli
import quor_core

# The child imports the same packages as this test run.
PYTHONPATH = os.pathsep.join(os.path.dirname(os.path.dirname(m.__file__)) for m in (quor_core, quor_cli))


def run_quor(args, env, terminal: bool) -> bytes:
    """Runs `python -m quor_cli` with standard output on a pseudo-terminal or a pipe."""
    if not terminal:
        return subprocess.run([sys.executable, "-m", "quor_cli", *args], env=env,
                              stdout=subprocess.PIPE, check=True, timeout=60).stdout
    controller, child = pty.openpty()
    process = subprocess.Popen([sys.executable, "-m", "quor_cli", *args], env=env,
                               stdout=child, stderr=subprocess.DEVNULL)
    os.close(child)
    output = read_terminal(controller)
    assert process.wait(timeout=60) == 0
    return output


@pytest.fixture
def env(tmp_path):
    environment = {k: v for k, v in os.environ.items() if k not in ("NO_COLOR", "FORCE_COLOR")}
    environment["PYTHONPATH"] = PYTHONPATH
    environment["TERM"] = "xterm-256color"
    environment["QUOR_DIR"] = str(tmp_path / "ledger")
    return environment


def test_colours_only_on_a_terminal(env, tmp_path):
    on_terminal = run_quor(["init", str(tmp_path / "a"), "--no-history"], env, terminal=True)
    in_pipe = run_quor(["init", str(tmp_path / "b"), "--no-history"], env, terminal=False)
    assert b"\x1b[" in on_terminal and b"Created a ledger" in on_terminal
    assert b"\x1b[" not in in_pipe and in_pipe.startswith(b"Created a ledger at ")


def test_no_color_on_a_terminal(env, tmp_path):
    env["NO_COLOR"] = "1"
    output = run_quor(["init", str(tmp_path / "c"), "--no-history"], env, terminal=True)
    assert b"Created a ledger" in output and b"\x1b[" not in output
