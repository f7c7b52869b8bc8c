"""How results read: wide characters and line breaks in plain output, narrow
terminals, mistyped commands, an empty QUOR_DIR."""
import datetime
import os
import pty
import re
import signal
import subprocess
import sys

import pytest

from cli_helpers import write_log
from quor_cli.output import display_width
from test_terminal import env, run_quor  # noqa: F401  (env is a fixture)

DAY = datetime.date(2025, 3, 4)


@pytest.fixture
def mixed(ledger):
    write_log(ledger, DAY, [
        {"title": "日本語の会議", "role": "acme:engineer", "start": (9, 0), "end": (10, 0),
         "note": "first line\nsecond line"},
        {"title": "🎉 launch", "role": "globex:engineer", "subject": "acme:checkout-redesign",
         "start": (10, 0), "end": (11, 30)},
        {"title": "Plain", "role": "lead", "start": (11, 30), "end": (12, 0)}])
    return ledger


def test_plain_columns_align_by_display_width(quor, mixed):
    lines = quor("day", "2025-03-04").stdout.splitlines()
    assert len(lines) == 1 + 1 + 3 + 1  # title, header, one line per session, total
    roles = [line[:line.index(role)] for line, role in zip(
        lines[2:5], ["acme:engineer", "globex:engineer", "lead"])]
    assert len({display_width(prefix) for prefix in roles}) == 1
    assert lines[2].endswith("first line\\nsecond line")


def plain_text(output: bytes) -> str:
    return re.sub(r"\x1b\[[0-9;]*[A-Za-z]", "", output.decode())


@pytest.mark.parametrize("columns", ["80", "40"])
def test_tables_fit_a_narrow_terminal(mixed, env, columns):  # noqa: F811
    env["QUOR_DIR"], env["COLUMNS"] = str(mixed), columns
    text = plain_text(run_quor(["day", "2025-03-04"], env, terminal=True))
    assert "…" not in text
    assert all(display_width(line) <= int(columns) for line in text.splitlines())
    if columns == "40":  # one "column: value" line each, values whole
        assert "role: acme:engineer" in text and "role: globex:engineer" in text
        assert "subject: checkout-redesign" in text  # the only plan with that value
    report = plain_text(run_quor(["report", "--by", "role"], env, terminal=True))
    assert "…" not in report and "lead" in report


def test_a_mistyped_command_gets_a_suggestion(quor, ledger):
    assert "No such command 'stat'. Did you mean 'status' or 'start'?" in quor(
        "stat", code=2).stderr
    assert "Did you mean" not in quor("xyzzy", code=2).stderr


def test_an_empty_quor_dir_is_unset(quor, tmp_path, monkeypatch):
    monkeypatch.setenv("HOME", str(tmp_path))
    monkeypatch.setenv("QUOR_DIR", "")
    monkeypatch.chdir(tmp_path)
    (tmp_path / "config.toml").write_text('timezone = "UTC"\n')  # a ledger-like cwd
    assert quor("status", code=3).stderr == (
        f"Error: No quor directory found at {tmp_path / '.quor'}. Run 'quor init' to create one.\n")


def test_sigterm_during_watch_restores_the_cursor(ledger, env):  # noqa: F811
    env["QUOR_DIR"] = str(ledger)
    controller, child = pty.openpty()
    process = subprocess.Popen([sys.executable, "-m", "quor_cli", "watch"], env=env,
                               stdout=child, stderr=subprocess.DEVNULL)
    os.close(child)
    output = b""
    while b"No session running" not in output:
        output += os.read(controller, 4096)
    process.send_signal(signal.SIGTERM)
    while True:  # read while the child runs: a closed terminal loses what was not read
        try:
            chunk = os.read(controller, 4096)
        except OSError:  # EIO: the child closed the terminal
            break
        if not chunk:
            break
        output += chunk
    os.close(controller)
    assert process.wait(timeout=60) == 128 + signal.SIGTERM
    assert b"\x1b[?25l" in output  # hidden while the line is live
    assert output.rindex(b"\x1b[?25h") > output.rindex(b"\x1b[?25l")


def test_week_draws_a_bar_per_day_on_a_terminal(mixed, env):  # noqa: F811
    env["QUOR_DIR"], env["COLUMNS"] = str(mixed), "100"
    lines = plain_text(run_quor(["week", "2025-03-04"], env, terminal=True)).splitlines()
    tuesday = next(line for line in lines if "2025-03-04" in line)
    monday = next(line for line in lines if "2025-03-03" in line)
    assert tuesday.rstrip().endswith("█" * 24)  # the longest day fills the bar
    assert "█" not in monday
