"""The command lines `quor` answers without click give what click gives."""
import datetime
import os
import shutil
import subprocess
import sys

import pytest

from cli_helpers import at, write_log
from quor_cli import fast
from quor_cli.app import cli

MON, TUE = datetime.date(2025, 3, 3), datetime.date(2025, 3, 4)


@pytest.fixture
def week(ledger):
    write_log(ledger, MON, [
        {"title": "Write report", "role": "engineer", "subject": "Q1 report",
         "trackers": ["acme:PRJ-1"], "start": (9, 0), "end": (10, 30), "note": "draft,\nv1"},
        {"title": "Stand\x1b[31mup", "role": "lead", "trackers": ["acme:PRJ-1", "acme:OPS-7"],
         "start": (10, 30), "end": (10, 45)},
    ])
    write_log(ledger, TUE, [
        {"title": "Write report", "role": "engineer", "start": (9, 0), "end": (11, 0)},
        {"title": "Lunch", "start": (12, 0), "end": (12, 30)},
    ])
    (ledger / "plans").mkdir(exist_ok=True)
    return ledger


def by_fast(argv, capsys):
    """stdout, stderr and exit status from the fast path, which must take the line."""
    code = fast.run(list(argv))
    assert code is not None, f"{argv} was left to click"
    out, err = capsys.readouterr()
    return out, err, code


def by_click(quor, argv):
    result = quor.runner.invoke(cli, list(argv), prog_name="quor")
    if result.exception and not isinstance(result.exception, SystemExit):
        raise result.exception
    return result.stdout, result.stderr, result.exit_code


@pytest.mark.parametrize("argv", [
    ["status"],
    ["status", "--json"],
    ["status", "-q"],
    [],
    ["day", "2025-03-03"],
    ["day", "2025-03-09"],
    ["report"],
    ["report", "--from", "2025-03-03", "--to", "2025-03-04", "--by", "role"],
    ["report", "--from=2025-03-03", "--to=2025-03-04", "--by=tracker", "--format", "csv"],
    ["report", "--period", "2025-03", "--format", "json", "role=engineer", "title~report"],
    ["report", "--by", "subject", "--by", "day", "--period", "2025-03"],
    ["report", "--period", "2025-03", "role=nobody"],
    ["report", "--running", "--by", "day"],
    ["report", "--from", "2025-03-04", "--to", "2025-03-03"],
    ["report", "--period", "2025-13"],
    ["report", "--period", "march", "--from", "2025-03-01"],
    ["day", "3/4"],
    ["day", "the day after never"],
    ["week", "2025-03-04"],
    ["week", "2025-03-04", "--by", "role"],
    ["month", "2025-03", "--by=tracker"],
    ["month", "2025-3-1"],
    ["sessions", "--period", "2025-03", "title~report"],
    ["sessions", "role:dev"],
    ["gaps", "--from", "2025-03-03", "--min", "5"],
    ["plans", "2025-03-03"],
    ["export", "--period", "2025-03", "--format", "watson"],
])
def test_reading_lines_match_click(quor, week, capsys, argv):
    assert by_fast(argv, capsys) == by_click(quor, argv)


@pytest.mark.parametrize("argv", [
    ["status", "extra"],
    ["report", "-x"],
    ["report", "--by", "colour"],
    ["report", "--by"],
    ["report", "--", "role=engineer"],
    ["start", "-fr", "engineer"],
    ["-L", "--help", "status"],
    ["day", "--help"],
    ["-h"],
    ["--version"],
    ["stat"],
    ["confirm", "today", "1"],
])
def test_lines_it_does_not_fully_understand_go_to_click(ledger, capsys, argv):
    assert fast.run(argv) is None
    assert capsys.readouterr() == ("", "")


@pytest.mark.parametrize("lines", [
    [["start", "Write report", "-r", "engineer", "-t", "PRJ-1", "--tracker", "PRJ-2",
      "--at", "9:00", "-n", "a note"], ["status"], ["stop"], ["stop"]],
    [["start", "--since", "08:00", "--force", "-s", "Q1"], ["start", "Next", "--at", "8:30"],
     ["day"]],
    [["start", "--at", "1/2"], ["start", "x", "-m", "unplanned"]],
])
def test_changing_lines_match_click(quor, week, capsys, monkeypatch, tmp_path, clock, lines):
    """The same commands on two copies of a ledger: same output, same files."""
    # One instant for both runs: a stop's length is written to the second.
    clock.set(at(TUE + datetime.timedelta(days=1), 11, 17) + datetime.timedelta(seconds=23))
    (week / "plans" / "acme.toml").write_text(
        'source = "acme"\nmodes = ["deep work"]\ntrackers = ["PRJ-1"]\n')
    twin = tmp_path / "twin"
    shutil.copytree(week, twin)
    for argv in lines:
        monkeypatch.setenv("QUOR_DIR", str(twin))
        expected = by_click(quor, argv)
        monkeypatch.setenv("QUOR_DIR", str(week))
        assert by_fast(argv, capsys) == expected
    logs = sorted(p.name for p in (week / "logs").iterdir())
    assert logs == sorted(p.name for p in (twin / "logs").iterdir())
    for name in logs:
        assert (week / "logs" / name).read_text() == (twin / "logs" / name).read_text()


def test_ledger_option_and_missing_ledger(quor, week, capsys, monkeypatch, tmp_path):
    monkeypatch.delenv("QUOR_DIR")
    assert by_fast(["-L", str(week), "report"], capsys) == by_click(
        quor, ["-L", str(week), "report"])
    monkeypatch.delenv("QUOR_DIR")
    missing = str(tmp_path / "none")
    out = by_fast([f"--ledger={missing}", "status"], capsys)
    assert out == by_click(quor, ["--ledger", missing, "status"])
    assert out[2] == 3 and out[1].startswith("Error: No quor directory found")


def test_start_and_stop_are_recorded_in_history(quor, ledger, capsys, monkeypatch, tmp_path):
    home = tmp_path / "home"
    home.mkdir()
    monkeypatch.setenv("HOME", str(home))
    monkeypatch.setenv("GIT_CONFIG_GLOBAL", "/dev/null")
    monkeypatch.setenv("GIT_CONFIG_NOSYSTEM", "1")
    for key in ("AUTHOR", "COMMITTER"):
        monkeypatch.setenv(f"GIT_{key}_NAME", "Tester")
        monkeypatch.setenv(f"GIT_{key}_EMAIL", "tester@example.org")
    quor("history", "enable")
    (ledger / "plans" / "extra.toml").write_text('source = "extra"\nmodes = ["deep work"]\n')
    by_fast(["start", "Write", "--at", "00:01"], capsys)
    by_fast(["stop"], capsys)
    log = subprocess.run(["git", "log", "--format=%s"], cwd=ledger, check=True,
                         capture_output=True, text=True).stdout.splitlines()
    today = datetime.date.today().isoformat()
    assert log[:2] == ["stop", f"start {today} 00:01 Write"]
    # Each command committed what it wrote and nothing else: the plan written
    # outside quor waits for the next undo or sync.
    status = subprocess.run(["git", "status", "--porcelain", "--untracked-files=all"],
                            cwd=ledger, check=True, capture_output=True, text=True).stdout
    assert status == "?? plans/extra.toml\n"


def every_command(group, path=()):
    import click

    ctx = click.Context(group)
    for name in group.list_commands(ctx):
        command = group.get_command(ctx, name)
        yield [*path, name]
        if isinstance(command, click.Group):
            yield from every_command(command, (*path, name))


CLICK_HELP = """
import json, sys
from quor_cli.app import cli
texts = []
for line in json.loads(sys.argv[1]):
    try:
        cli.main(line, prog_name="quor")
    except SystemExit as exc:
        assert not exc.code, (line, exc.code)
    print("\\x00", flush=True)
"""


def clicks_help(lines):
    """click's help texts for `lines`, each rendered by click in a process of its own
    kind: standard output a file, the width from COLUMNS."""
    import json

    env = {**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)}
    out = subprocess.run([sys.executable, "-c", CLICK_HELP, json.dumps(lines)], check=True,
                         capture_output=True, text=True, env=env).stdout
    return out.split("\x00\n")[:-1]


@pytest.mark.parametrize("width", ["80", "64"])
def test_help_is_clicks_text_from_the_cache(ledger, capsys, monkeypatch, tmp_path, width):
    monkeypatch.setenv("XDG_CACHE_HOME", str(tmp_path / "cache"))
    monkeypatch.setenv("COLUMNS", width)
    lines = [[*argv, flag] for argv in [[], *every_command(cli)] for flag in ("--help", "-h")]
    for line, expected in zip(lines, clicks_help(lines), strict=True):
        first = fast.answer(line), *capsys.readouterr()
        assert os.path.exists(fast.help_file(line)), line
        second = fast.answer(line), *capsys.readouterr()
        assert first == second == (0, expected, ""), line


def test_help_cache_is_refreshed_and_optional(quor, ledger, capsys, monkeypatch, tmp_path):
    cache = tmp_path / "cache"
    monkeypatch.setenv("XDG_CACHE_HOME", str(cache))
    monkeypatch.setenv("COLUMNS", "80")
    line = ["report", "--help"]
    fast.answer(line)
    wide = capsys.readouterr().out
    path = fast.help_file(line)
    with open(path, encoding="utf-8") as f:
        key = f.readline()
    # Another key (a changed source file) is not served: click renders again.
    with open(path, "w", encoding="utf-8") as f:
        f.write(key.replace("report", "r3port") + "stale text\n")
    assert fast.answer(line) == 0 and capsys.readouterr().out == wide
    monkeypatch.setenv("COLUMNS", "60")
    assert fast.answer(line) == 0
    narrow = capsys.readouterr().out
    assert [narrow] == clicks_help([line]) and narrow != wide
    # A cache that cannot be written leaves help as it is.
    shutil.rmtree(cache)
    cache.write_text("not a directory")
    assert fast.answer(line) == 0 and capsys.readouterr().out == narrow


def test_hot_commands_import_no_heavy_module(ledger):
    """What `quor status` loads: no click, rich, typing or dataclasses."""
    code = ("import sys\nfrom quor_cli import fast\n"
            "assert fast.run(['status']) == 0\n"
            "heavy = {'click', 'rich', 'typing', 'dataclasses', 'inspect', 'json', 'csv',\n"
            "         're', 'enum', 'zoneinfo'}\n"
            "print(sorted(heavy & {m.split('.')[0] for m in sys.modules}))\n")
    out = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True,
                         text=True, env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    assert out.stdout.splitlines()[-1] == "[]"


@pytest.mark.parametrize("hook, expected", [
    ("", ""),
    ("import atexit; atexit.register(print, 'at exit')", "at exit\n"),
    ("import threading, time\n"
     "threading.Thread(target=lambda: (time.sleep(0.3), print('thread'))).start()", "thread\n"),
])
def test_a_command_answered_without_click_ends_with_its_output_whole(ledger, hook, expected):
    """The interpreter's teardown is skipped only when nothing waits for it."""
    code = (f"{hook}\nimport sys\nsys.argv = ['quor', 'status']\n"
            "from quor_cli import fast\nfast.main()\n")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    assert (out.returncode, out.stderr) == (0, "")
    assert out.stdout == "No session running.\nToday: 0:00\n" + expected


@pytest.mark.parametrize("argv", [
    ["-L", "--help", "status"], ["start", "-n", "--help"], ["report", "--by", "--help"],
    ["--version", "--help"], ["-h", "status"],
])
def test_a_help_flag_an_option_may_take_as_its_value_is_not_served_from_the_cache(
        quor, ledger, capsys, monkeypatch, tmp_path, argv):
    """Such a line may run the command: it is never answered from, or kept in,
    the cache as help."""
    monkeypatch.setenv("XDG_CACHE_HOME", str(tmp_path / "cache"))
    assert not fast.cacheable_help(argv)
    fast.answer(argv)
    capsys.readouterr()
    assert not os.path.exists(fast.help_file(argv))


@pytest.mark.parametrize("variable", ["_QUOR_COMPLETE", "QUOR_NO_FAST"])
def test_completion_and_the_switch_leave_everything_to_click(ledger, capsys, monkeypatch,
                                                              variable):
    monkeypatch.setenv(variable, "bash_complete" if variable == "_QUOR_COMPLETE" else "1")
    for line in (["status"], ["report", "--help"]):
        assert fast.answer(line) is None
    assert capsys.readouterr() == ("", "")
