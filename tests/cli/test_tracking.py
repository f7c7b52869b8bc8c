"""start, stop and status on today's log, with the day's plans."""
import datetime
import json

import pytest

import quor_core
from quor_core import models

from cli_helpers import at, write_log


@pytest.fixture
def planned(ledger):
    """A plan in force today offering roles, a subject, a tracker and a hint."""
    ws = quor_core.Workspace()
    plan = models.Plan("acme", ws.today() - datetime.timedelta(days=1),
                       roles=["engineer", "designer"], subjects=["billing"],
                       trackers={"PRJ-1": "Checkout"})
    plan = plan.with_hints([{"title": "Standup", "role": "acme:engineer",
                             "trackers": ["acme:PRJ-1"]}])
    ws.plans.write_plan(plan)
    return ledger


def today_log(day=None):
    ws = quor_core.Workspace()
    return ws.logs.get_log(day or ws.today())


def test_start_status_stop(quor, ledger, clock):
    day = datetime.date(2026, 12, 14)
    clock.set(at(day, 9, 0))
    assert quor("status").stdout == "No session running.\nToday: 0:00\n"
    assert quor("start", "Write report", "--note", "v1").stdout == "Started Write report at 09:00\n"
    clock.set(at(day, 9, 5))
    assert quor("status").stdout == "Running: Write report since 09:00 (0:05)\nToday: 0:05\n"
    second = quor("start", "Review", "--at", "now").stdout.splitlines()
    assert second == ["Stopped Write report after 0:05", "Started Review at 09:05"]
    clock.set(at(day, 9, 35))
    assert quor("stop").stdout == "Stopped Review at 09:35 after 0:30\nToday: 0:35\n"
    assert [s.title for s in today_log(day).timeline] == ["Write report", "Review"]
    assert today_log(day).timeline[0].note == "v1"
    assert quor("stop", code=4).stderr == "Error: No active session to stop\n"


def test_a_second_start_in_the_same_minute_replaces_the_first(quor, ledger, clock):
    day = datetime.date(2026, 12, 14)
    clock.set(at(day, 9, 0))
    quor("start", "Wrong title")
    clock.set(at(day, 9, 0) + datetime.timedelta(seconds=40))
    out = quor("start", "Right title").stdout
    assert out == "Replaced Wrong title, started in the same minute\nStarted Right title at 09:00\n"
    assert [s.title for s in today_log(day).timeline] == ["Right title"]


def test_start_refuses_bad_times(quor, ledger, clock):
    clock.set(at(datetime.date(2026, 12, 14), 10, 0))
    assert "Cannot start a session in the future: 23:59 is after now, 10:00" in quor(
        "start", "--at", "23:59", code=1).stderr
    assert "cannot read 'soonish' as a time" in quor("start", "--at", "soonish", code=2).stderr


def test_values_are_resolved_against_the_plans(quor, planned):
    quor("start", "Fix bug", "--role", "engineer", "--subject", "acme:billing", "-t", "PRJ-1")
    session = today_log().timeline[-1]
    assert (session.role, session.subject, session.trackers) == (
        "acme:engineer", "acme:billing", ["acme:PRJ-1"])


@pytest.mark.parametrize("args, message", [
    (["--role", "enginer"], "Unknown role 'enginer' in the day's plans. Did you mean "
                            "'acme:engineer'"),
    (["--subject", "biling"], "Did you mean 'acme:billing'?"),
    (["-t", "PRJ-2"], "Unknown tracker 'PRJ-2' in the day's plans. Did you mean 'acme:PRJ-1'?"),
    (["--role", "astronaut"], "Unknown role 'astronaut' in the day's plans. Use --force"),
])
def test_close_misses_get_a_suggestion(quor, planned, args, message):
    error = quor("start", "X", *args, code=1).stderr
    assert error.startswith("Error: ") and message in error and error.count("\n") == 1
    assert today_log().timeline == []


def test_force_records_an_unplanned_value_and_hints_fill_fields(quor, planned):
    quor("start", "Pairing", "--role", "astronaut", "--force")
    assert today_log().timeline[-1].role == "astronaut"
    quor("start", "standup")
    hinted = today_log().timeline[-1]
    assert (hinted.role, hinted.trackers) == ("acme:engineer", ["acme:PRJ-1"])


def test_plans_shows_the_day(quor, planned):
    out = quor("plans").stdout
    assert "acme:engineer, acme:designer" in out or "acme:designer, acme:engineer" in out
    assert "acme:PRJ-1" in out and "Checkout" in out and "Standup" in out
    assert quor("plans", "1999-01-01").stdout == "No plans in force on 1999-01-01.\n"


def test_status_for_scripts_and_prompts(quor, ledger, clock):
    """--json gives the session begun before midnight with its first start, and
    -q only the exit status, whatever else would be said."""
    sunday, monday = datetime.date(2026, 12, 13), datetime.date(2026, 12, 14)
    clock.set(at(monday, 9, 0))
    idle = json.loads(quor("status", "--json").stdout)
    assert idle == {"running": None, "date": "2026-12-14", "today_seconds": 0}
    quiet = quor("status", "-q", code=1)
    assert (quiet.stdout, quiet.stderr) == ("", "")

    clock.set(at(sunday, 22, 0))
    quor("start", "Deploy \"v2\"", "-t", "PRJ-1", "-t", "OPS-7", "--force", "-n", "a\tb\nc")
    clock.set(at(monday, 1, 30) + datetime.timedelta(seconds=15))
    shown = json.loads(quor("status", "--json").stdout)
    assert shown == {"running": {"title": 'Deploy "v2"', "role": None, "subject": None,
                                 "mode": None, "impact": None, "trackers": ["PRJ-1", "OPS-7"],
                                 "note": "a\tb\nc", "start": "2026-12-13T22:00:00+00:00",
                                 "elapsed_seconds": 12615},
                     "date": "2026-12-14", "today_seconds": 5415}
    assert quor("status", "--quiet").stdout == ""
    assert quor().stdout == quor("status").stdout  # `quor` alone


def test_status_of_a_day_that_does_not_read_fails_in_every_form(quor, ledger, clock):
    day = datetime.date(2026, 12, 14)
    clock.set(at(day, 9, 0))
    (ledger / "logs" / f"{day}.toml").write_text("[[session]\nstart = 'x'\n")
    shown = {(r.stdout, r.stderr) for r in (quor(*args, code=1) for args in (
        ["status"], ["status", "--json"], ["status", "-q"], []))}
    assert len(shown) == 1
    out, err = shown.pop()
    assert out == "" and err.startswith("Error: Failed to parse log file for 2026-12-14")


def test_report_counts_the_running_session_only_when_asked(quor, ledger, clock):
    day = datetime.date(2026, 12, 14)
    write_log(ledger, day - datetime.timedelta(days=3), [{"title": "Backup", "start": (17, 0)}])
    clock.set(at(day, 9, 0))
    quor("start", "Write report")
    clock.set(at(day, 10, 30))
    forgotten = quor("status").stderr
    args = ["report", "--from", "2026-12-01", "--format", "csv"]
    left = quor(*args)
    assert left.stdout == "title,seconds,time\n"
    assert left.stderr == ("The running session is left out: --running counts it up to now\n"
                           "1 open session left out: only closed time is counted\n" + forgotten)
    counted = quor(*args, "--running")
    assert counted.stdout == "title,seconds,time\nWrite report,5400,1:30\n"
    assert counted.stderr == "1 open session left out: only closed time is counted\n" + forgotten
    assert today_log(day).timeline[-1].end is None  # counted, not stopped


def completions(*words):
    """What the shell completion offers for the last of `words` after `quor`."""
    from click.shell_completion import ShellComplete

    from quor_cli.app import cli

    found = ShellComplete(cli, {}, "quor", "_QUOR_COMPLETE").get_completions(
        list(words[:-1]), words[-1])
    return [(c.value, c.help) for c in found]


def test_completion_offers_the_days_titles_trackers_and_values(quor, planned):
    quor("start", "Write report", "-t", "tags:docs")
    assert completions("start", "") == [("Write report", None), ("Standup", None)]
    assert completions("track", "9:00", "10:00", "st") == [("Standup", None)]
    assert completions("start", "x", "-t", "") == [("tags:docs", None), ("acme:PRJ-1", "Checkout")]
    assert completions("start", "x", "--tracker", "prj") == [("acme:PRJ-1", "Checkout")]
    assert completions("modify", "today", "1", "--role", "d") == [("acme:designer", None)]
    assert completions("start", "x", "--subject", "") == [("acme:billing", None)]


def test_completion_without_a_ledger_offers_nothing(monkeypatch, tmp_path):
    monkeypatch.setenv("QUOR_DIR", str(tmp_path / "nowhere"))
    assert completions("start", "") == []
    assert [value for value, _ in completions("start", "x", "--ro")] == ["--role"]
