"""Recording past time and correcting it: track, stop --at, start --at,
continue, cancel, modify, delete, and sessions left open, at fixed instants."""
import datetime
import json

import pytest

import quor_core
from quor_core import models

from cli_helpers import at, write_log

MONDAY = datetime.date(2026, 12, 14)
SUNDAY = MONDAY - datetime.timedelta(days=1)


@pytest.fixture
def monday(ledger, clock):
    """Monday 14 December 2026, 10:00 in London, with a plan offering a role
    and a tracker."""
    clock.set(at(MONDAY, 10))
    plan = models.Plan("acme", datetime.date(2026, 12, 1), roles=["engineer"],
                       trackers={"PRJ-1": "Checkout"})
    quor_core.Workspace().plans.write_plan(plan)
    return ledger


def sessions(day):
    return [(s.title, s.start, s.end) for s in quor_core.Workspace().logs.get_log(day).timeline]


def total_seconds(quor, *args):
    return json.loads(quor("report", "--format", "json", *args).stdout)["total_seconds"]


def test_track_splits_at_midnight_losing_no_time(quor, monday):
    out = quor("track", "yesterday 22:00", "01:30", "Release").stdout
    assert out == ("Recorded Release on 2026-12-13, 22:00-24:00 (2:00)\n"
                   "Recorded Release on 2026-12-14, 00:00-01:30 (1:30)\n")
    midnight = at(MONDAY, 0)
    assert sessions(SUNDAY) == [("Release", at(SUNDAY, 22), midnight)]
    assert sessions(MONDAY) == [("Release", midnight, at(MONDAY, 1, 30))]
    assert 'end      = "24:00"' in (monday / "logs" / "2026-12-13.toml").read_text()
    assert total_seconds(quor) == 3.5 * 3600
    assert "22:00  24:00  2:00  Release" in quor("day", "yesterday").stdout


@pytest.mark.parametrize("start, end, hours", [
    # The clocks go back: 01:00-02:00 happens twice.
    ("2026-10-25 00:30", "2026-10-25 03:00", 3.5),
    # The clocks go forward at 01:00, across a midnight split.
    ("2026-03-28 23:00", "2026-03-29 03:00", 3.0),
])
def test_track_on_daylight_saving_days_counts_elapsed_time(quor, monday, start, end, hours):
    quor("track", start, end, "Night shift")
    assert total_seconds(quor) == hours * 3600


@pytest.mark.parametrize("args, status, message", [
    (["9:30", "9:30"], 1, "The end 09:30 is not after the start 09:30"),
    (["yesterday 10:00", "yesterday 9:00"], 1,
     "The end yesterday 09:00 is not after the start yesterday 10:00"),
    (["8:00", "9:00", "Clash"], 4, "08:00-09:00 overlaps 'Standup' (08:30-08:45) on 2026-12-14; "
                                   "use --allow-overlap to keep both"),
    (["9:00", "11:00"], 1, "Cannot end a session in the future: 11:00 is after now, 10:00"),
    (["9:00", "9:30", "X", "--role", "astronaut"], 1,
     "Unknown role 'astronaut' in the day's plans"),
    (["tomorrow 9:00", "tomorrow 10:00"], 1, "Cannot start a session in the future"),
])
def test_every_change_is_checked_like_start(quor, monday, args, status, message):
    write_log(monday, MONDAY, [{"title": "Standup", "start": (8, 30), "end": (8, 45)}])
    before = (monday / "logs" / "2026-12-14.toml").read_text()
    error = quor("track", *args, code=status).stderr
    assert error.startswith("Error: ") and message in error and error.count("\n") == 1
    assert (monday / "logs" / "2026-12-14.toml").read_text() == before
    quor("track", "8:00", "9:00", "Clash", "--allow-overlap")
    assert len(sessions(MONDAY)) == 2


def test_a_session_forgotten_three_days_back(quor, monday):
    thursday = MONDAY - datetime.timedelta(days=4)
    friday = MONDAY - datetime.timedelta(days=3)
    write_log(monday, thursday, [{"title": "Spec", "start": (9, 0), "end": (11, 0)}])
    write_log(monday, friday, [{"title": "Design", "start": (13, 30)}])
    warning = ('Session \'Design\' on 2026-12-11 has been open since 13:30: close it with '
               'quor stop --at "2026-12-11 HH:MM"\n')
    status = quor("status")
    assert status.stdout == "No session running.\nToday: 0:00\n" and status.stderr == warning
    report = quor("report")
    assert "Spec" in report.stdout and "Design" not in report.stdout
    assert report.stderr == "1 open session left out: only closed time is counted\n" + warning
    assert quor("day", "2026-12-11").stderr == warning

    assert quor("stop", code=4).stderr == (
        "Error: No session runs today; 'Design' on 2026-12-11 has been open since 13:30: "
        "close it with quor stop --at \"2026-12-11 HH:MM\"\n")
    assert quor("stop", "--at", "2026-12-11 13:00", code=1).stderr == (
        "Error: Cannot stop at 2026-12-11 13:00: Design started at 2026-12-11 13:30\n")
    out = quor("stop", "--at", "2026-12-11 18:00").stdout
    assert out.startswith("Stopped Design at 2026-12-11 18:00 after 4:30")
    assert sessions(friday) == [("Design", at(friday, 13, 30), at(friday, 18))]
    assert quor("status").stderr == "" and total_seconds(quor) == 6.5 * 3600


def test_a_carried_over_session_says_when_it_began_and_stops_on_its_first_day(quor, ledger,
                                                                              clock):
    clock.set(at(SUNDAY, 16))
    quor("start", "Design")
    clock.set(at(MONDAY, 10))
    # Running, not forgotten: it carries over (18 hours on, only the long run is named).
    assert "has been open" not in quor("day", "yesterday").stderr
    assert quor("status").stdout.startswith("Running: Design since yesterday 16:00 (18:00)")
    assert sessions(SUNDAY) == [("Design", at(SUNDAY, 16), at(MONDAY, 0))]

    out = quor("stop", "--at", "yesterday 18:00").stdout
    assert out.startswith("Stopped Design at yesterday 18:00 after 2:00")
    assert sessions(SUNDAY) == [("Design", at(SUNDAY, 16), at(SUNDAY, 18))]
    assert sessions(MONDAY) == []
    assert quor("stop", "--at", "yesterday 19:00", code=4).stderr == (
        "Error: No session is open on 2026-12-13\n")


def test_stop_at_a_past_time_of_today(quor, monday):
    quor("start", "Write", "--at", "9:00")
    assert quor("stop", "--at", "9:28").stdout == "Stopped Write at 09:28 after 0:28\nToday: 0:28\n"
    quor("start", "Read", "--at", "9:40")
    assert quor("stop", "--at", "9:30", code=1).stderr == (
        "Error: Cannot stop at 09:30: Read started at 09:40\n")


def test_start_on_an_earlier_day_only_when_nothing_runs(quor, monday):
    assert quor("start", "Late call", "--at", "yesterday 21:00").stdout == (
        "Started Late call at yesterday 21:00\n")
    quor("stop", "--at", "yesterday 22:15")
    assert sessions(SUNDAY) == [("Late call", at(SUNDAY, 21), at(SUNDAY, 22, 15))]
    quor("start", "Now")
    for flag in ("--at", "--since"):
        error = quor("start", "Old", flag, "yesterday 23:00", code=4).stderr
        assert error == "Error: Now is running since 10:00: stop it before starting a session " \
                        "on 2026-12-13\n"


def test_continue_cancel_modify_and_delete(quor, monday, clock):
    write_log(monday, MONDAY, [
        {"title": "Standup", "role": "acme:engineer", "start": (9, 0), "end": (9, 15),
         "trackers": ["acme:PRJ-1"], "note": "daily"},
        {"title": "Review", "start": (9, 15), "end": (9, 45)},
    ])
    assert quor("continue", "1").stdout == (
        "Started Standup [role acme:engineer, tracker acme:PRJ-1] at 10:00\n")
    clock.set(at(MONDAY, 10, 20))
    quor("stop")
    clock.set(at(MONDAY, 10, 30))
    quor("continue")
    assert quor("cancel").stdout == (
        "Cancelled Standup [role acme:engineer, tracker acme:PRJ-1], running since 10:30\n")
    assert [s[0] for s in sessions(MONDAY)] == ["Standup", "Review", "Standup"]
    assert quor("cancel", code=4).stderr == "Error: No active session to cancel\n"

    out = quor("modify", "today", "2", "--end", "9:50", "--title", "Code review", "--note", "PR 7")
    assert out.stdout == "Changed session 2 of 2026-12-14: Code review, 09:15-09:50\n"
    review = quor_core.Workspace().logs.get_log(MONDAY).timeline[1]
    assert (review.title, review.note, review.end) == ("Code review", "PR 7", at(MONDAY, 9, 50))
    assert "overlaps 'Code review'" in quor("modify", "today", "3", "--start", "9:40",
                                            code=4).stderr
    assert quor("modify", "today", "4", "--end", "9:50", code=3).stderr == (
        "Error: 2026-12-14 has no session 4: it has sessions 1 to 3 (see quor day 2026-12-14)\n")

    assert quor("delete", "today", "1").stdout == (
        "Deleted session 1 of 2026-12-14: Standup [role acme:engineer, tracker acme:PRJ-1], "
        "09:00-09:15\n")
    assert [s[0] for s in sessions(MONDAY)] == ["Code review", "Standup"]


def test_old_files_ending_at_23_59_read_and_continue_as_before(quor, monday):
    (monday / "logs" / "2026-12-13.toml").write_text(
        'version = "1.2"\ndate = "2026-12-13"\ntimezone = "Europe/London"\n\n'
        '[[session]]\ntitle = "Night"\nstart = "20:00"\nend = "23:59"\n')
    assert "20:00  23:59  3:59  Night" in quor("day", "yesterday").stdout
    assert total_seconds(quor) == 239 * 60


def test_models_keep_reflections_through_modify(quor, monday):
    session = models.Session(at(MONDAY, 9), title="Deep work", end=at(MONDAY, 9, 30)
                             ).with_reflection(4, "good")
    quor_core.Workspace().logs.write_log(models.Log(MONDAY, "Europe/London", [session]), {})
    quor("modify", "today", "1", "--end", "9:45")
    (kept,) = quor_core.Workspace().logs.get_log(MONDAY).timeline
    assert (kept.end, kept.reflection_score, kept.reflection) == (at(MONDAY, 9, 45), 4, "good")


def test_an_unreadable_old_file_does_not_stop_the_warning(quor, monday):
    (monday / "logs" / "2026-12-10.toml").write_text("this is not TOML [")
    write_log(monday, SUNDAY - datetime.timedelta(days=1), [{"title": "Design", "start": (13, 30)}])
    status = quor("status")
    assert status.stderr.startswith("Session 'Design' on 2026-12-12 has been open since 13:30")


def fields(day):
    return [(s.title, s.start, s.end, s.role, list(s.trackers), s.note)
            for s in quor_core.Workspace().logs.get_log(day).timeline]


def test_continue_copies_every_field_and_modify_adds_trackers(quor, monday):
    write_log(monday, MONDAY, [{"title": "Standup", "role": "acme:engineer", "note": "daily",
                                "trackers": ["acme:PRJ-1", "tags:meeting"],
                                "start": (9, 0), "end": (9, 15)}])
    quor("continue")
    assert fields(MONDAY)[1] == ("Standup", at(MONDAY, 10), None, "acme:engineer",
                                 ["acme:PRJ-1", "tags:meeting"], "daily")
    quor("cancel")
    for args, trackers in [
        (["-t", "tags:daily", "-t", "PRJ-1"], ["acme:PRJ-1", "tags:meeting", "tags:daily"]),
        (["--set-trackers", "-t", "tags:ops"], ["tags:ops"]),
        (["--set-trackers"], []),
    ]:
        quor("modify", "today", "1", *args)
        assert fields(MONDAY)[0][4] == trackers, args


@pytest.fixture
def busy_morning(monday, clock):
    """A 09:00-10:00, B 10:00-11:00, C 11:00-12:00 and D 12:30-12:45 on Monday; now 13:00."""
    clock.set(at(MONDAY, 13))
    write_log(monday, MONDAY, [{"title": t, "start": s, "end": e} for t, s, e in (
        ("A", (9, 0), (10, 0)), ("B", (10, 0), (11, 0)), ("C", (11, 0), (12, 0)),
        ("D", (12, 30), (12, 45)))])
    return monday


@pytest.mark.parametrize("start, end, recorded, minutes", [
    ("12:10", "12:20", "12:00-12:30 (0:30)", 30),  # a gap between two sessions, filled
    ("12:50", "12:55", "12:45-12:55 (0:10)", 10),  # nothing after it: the end stays
    ("8:00", "8:30", "08:00-09:00 (1:00)", 60),  # nothing before it: the start stays
])
def test_track_fill_reaches_the_neighbours_edges(quor, busy_morning, start, end, recorded,
                                                 minutes):
    out = quor("track", start, end, "Call", "--fill").stdout
    assert out == f"Recorded Call on 2026-12-14, {recorded}\n"
    assert total_seconds(quor, "--from", "today") == (195 + minutes) * 60


def test_track_adjust_trims_splits_and_removes_in_one_change(quor, busy_morning):
    assert "overlaps" in quor("track", "9:30", "11:15", "Meeting", code=4).stderr
    out = quor("track", "9:30", "11:15", "Meeting", "--adjust").stdout
    assert out == ("Trimmed 09:00-10:00 'A' of 2026-12-14 to 09:00-09:30\n"
                   "Removed 10:00-11:00 'B' of 2026-12-14: inside it\n"
                   "Trimmed 11:00-12:00 'C' of 2026-12-14 to 11:15-12:00\n"
                   "Recorded Meeting on 2026-12-14, 09:30-11:15 (1:45)\n")
    assert sessions(MONDAY) == [("A", at(MONDAY, 9), at(MONDAY, 9, 30)),
                                ("Meeting", at(MONDAY, 9, 30), at(MONDAY, 11, 15)),
                                ("C", at(MONDAY, 11, 15), at(MONDAY, 12)),
                                ("D", at(MONDAY, 12, 30), at(MONDAY, 12, 45))]
    assert total_seconds(quor, "--from", "today") == 3 * 3600 + 15 * 60  # nothing counted twice
    out = quor("track", "9:10", "9:20", "Call", "--adjust").stdout
    assert out.startswith("Split 09:00-09:30 'A' of 2026-12-14 into 09:00-09:10 and 09:20-09:30\n")
    assert sessions(MONDAY)[:3] == [("A", at(MONDAY, 9), at(MONDAY, 9, 10)),
                                    ("Call", at(MONDAY, 9, 10), at(MONDAY, 9, 20)),
                                    ("A", at(MONDAY, 9, 20), at(MONDAY, 9, 30))]
    assert "--fill and --adjust" in quor("track", "9:10", "9:20", "X", "--fill", "--adjust",
                                         code=2).stderr


def test_track_adjust_leaves_a_running_session_to_the_overlap_check(quor, monday):
    quor("start", "Running", "--at", "9:00")
    assert "overlaps" in quor("track", "9:30", "9:45", "Call", "--adjust", code=4).stderr
    assert sessions(MONDAY) == [("Running", at(MONDAY, 9), None)]


def test_undo_takes_back_an_adjusting_track_whole(quor, busy_morning, tmp_path, monkeypatch):
    monkeypatch.setenv("HOME", str(tmp_path / "home"))
    monkeypatch.setenv("GIT_CONFIG_GLOBAL", "/dev/null")
    monkeypatch.setenv("GIT_CONFIG_NOSYSTEM", "1")
    for who in ("AUTHOR", "COMMITTER"):
        monkeypatch.setenv(f"GIT_{who}_NAME", "Tester")
        monkeypatch.setenv(f"GIT_{who}_EMAIL", "tester@example.org")
    quor("history", "enable")
    before = sessions(MONDAY)
    quor("track", "9:30", "11:15", "Meeting", "--adjust")
    quor("undo")
    assert sessions(MONDAY) == before
