"""Slips pointed out without refusing: a stop forgotten over the weekend, and a
title that is a typo of the day's session hint."""
import datetime

import pytest

import quor_core
from cli_helpers import at
from quor_cli import fast
from quor_core import models

FRI, SAT, SUN = datetime.date(2026, 12, 11), datetime.date(2026, 12, 12), datetime.date(2026, 12, 13)
WARNING = "Build has been running for 52:32; if you forgot to stop, quor stop --at 'FRI 18:00'"


@pytest.fixture
def weekend(quor, ledger, clock):
    """"Build" started on Friday at 13:30 and, carried over each day, still
    running on Sunday at 18:02."""
    clock.set(at(FRI, 13, 30))
    quor("start", "Build")
    for day in (SAT, SUN):
        clock.set(at(day, 9, 0))
        quor("status")
    clock.set(at(SUN, 18, 2))
    return ledger


def sessions(day):
    return [(s.title, s.start.strftime("%H:%M"), s.end and s.end.strftime("%H:%M"))
            for s in quor_core.Workspace().logs.get_log(day).timeline]


@pytest.mark.parametrize("argv", [["status"], ["day"], ["day", "2026-12-01"], ["week"],
                                  ["report"]])
def test_a_forgotten_stop_is_named_with_its_fix(quor, weekend, argv):
    result = quor(*argv)
    assert WARNING + "\n" in result.stderr
    assert WARNING not in result.stdout


def test_the_fast_path_says_the_same(weekend, capsys):
    assert fast.run(["status"]) == 0
    assert WARNING + "\n" in capsys.readouterr().err


def test_the_suggested_stop_works(quor, weekend):
    quor("status")
    quor("stop", "--at", "FRI 18:00")
    assert sessions(FRI) == [("Build", "13:30", "18:00")]
    assert sessions(SAT) == [] and sessions(SUN) == []


def test_start_names_the_session_it_ends_and_its_fix_still_works(quor, weekend):
    assert WARNING + "\n" in quor("start", "Next").stderr
    quor("stop", "--at", "FRI 18:00")
    assert sessions(FRI) == [("Build", "13:30", "18:00")]
    assert sessions(SAT) == []
    assert sessions(SUN) == [("Next", "18:02", None)]


@pytest.mark.parametrize("setting, warned", [
    ("long_session_hours = 60\n", None),
    ("long_session_hours = 50\n", WARNING),
    ("long_session_hours = 0\n", "config.toml: long_session_hours = 0 is not a positive number"),
    ('long_session_hours = "soon"\n', "long_session_hours = 'soon' is not a positive number"),
])
def test_the_threshold_is_a_setting(quor, weekend, setting, warned):
    config = weekend / "config.toml"
    config.write_text(config.read_text() + setting)
    err = quor("status").stderr
    if warned is None:
        assert "running for" not in err
    else:
        assert warned in err


@pytest.mark.parametrize("start, now, suggestion", [
    ((9, 0), (22, 0), "'18:00'"),                       # today
    ((20, 10), (10, 0), "'yesterday 22:00'"),           # begun late: two hours on
])
def test_the_suggestion_is_a_time_stop_takes(quor, ledger, clock, start, now, suggestion):
    began = at(SAT, *start)
    clock.set(began)
    quor("start", "Deploy")
    clock.set(at(SUN if now < start else SAT, *now))
    err = quor("status").stderr
    assert f"if you forgot to stop, quor stop --at {suggestion}" in err
    quor("stop", "--at", suggestion.strip("'"))


@pytest.mark.parametrize("hours, suggestion", [
    ("1.25", "'2026-10-25 01:30'"),            # the first 01:30, summer time
    ("2.25", "'2026-10-25 01:30' --later"),    # the second, an hour on
])
def test_a_suggested_time_the_clocks_show_twice_says_which(quor, ledger, clock, hours,
                                                           suggestion):
    """London's clocks go back from 02:00 to 01:00 on 2026-10-25."""
    config = ledger / "config.toml"
    config.write_text(config.read_text() + f"long_session_hours = {hours}\n")
    clock.set(at(datetime.date(2026, 10, 25), 0, 15))
    quor("start", "Deploy")
    clock.set(at(datetime.date(2026, 10, 25), 3, 0))
    for argv in (["day"], ["status"]):
        assert f"if you forgot to stop, quor stop --at {suggestion}\n" in quor(*argv).stderr


def test_a_short_session_says_nothing(quor, ledger, clock):
    clock.set(at(SAT, 9, 0))
    quor("start", "Work")
    clock.set(at(SAT, 20, 59))
    assert quor("status").stderr == ""


# ---- titles ----

@pytest.fixture
def hinted(ledger):
    ws = quor_core.Workspace()
    plan = models.Plan("acme", ws.today() - datetime.timedelta(days=1), roles=["engineer"],
                       trackers={"PRJ-1": "Checkout"})
    ws.plans.write_plan(plan.with_hints([{"title": "Checkout redesign"}]))
    return ledger


def test_a_typo_of_a_hint_is_named_and_recorded(quor, hinted):
    result = quor("start", "Chekout redesign")
    assert result.stderr == ("'Chekout redesign' matches no session hint and names no client; "
                             "did you mean 'Checkout redesign'?\n")
    assert quor_core.Workspace().logs.get_log(quor_core.Workspace().today()).timeline[-1].title \
        == "Chekout redesign"


@pytest.mark.parametrize("args", [
    ["Checkout redesign"],                               # the hint itself
    ["Chekout redesign", "--role", "engineer"],          # booked to acme
    ["Chekout redesign", "-t", "PRJ-1"],
    ["acme chekout redesign"],                           # names the client
    ["Lunch"],                                           # nothing like a hint
])
def test_titles_that_are_no_slip_say_nothing(quor, hinted, args):
    assert "did you mean" not in quor("start", *args).stderr


def test_track_names_a_typo_too(quor, hinted):
    err = quor("track", "yesterday 9:00", "yesterday 9:30", "Chekout redesing").stderr
    assert "did you mean 'Checkout redesign'?" in err
