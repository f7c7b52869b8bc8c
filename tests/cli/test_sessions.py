"""Sessions across days: the `sessions` list with the DAY N the corrections
take, and `split`, `join` and `move`, each checked like `track`."""
import datetime

import pytest

import quor_core

from cli_helpers import at, write_log

MONDAY = datetime.date(2026, 12, 14)
SUNDAY = MONDAY - datetime.timedelta(days=1)


@pytest.fixture
def week(ledger, clock):
    """Monday 14 December 2026, 18:00: two sessions on Sunday, three today,
    the last still running."""
    clock.set(at(MONDAY, 18))
    write_log(ledger, SUNDAY, [
        {"title": "Build", "role": "engineer", "start": (9, 0), "end": (12, 0), "note": "one"},
        {"title": "Review", "start": (13, 0), "end": (14, 0), "note": "two"},
    ])
    write_log(ledger, MONDAY, [
        {"title": "Standup", "start": (9, 0), "end": (9, 15)},
        {"title": "Review", "role": "engineer", "start": (10, 0), "end": (11, 0)},
        {"title": "Write", "start": (17, 0)},
    ])
    return ledger


def timeline(day):
    return [(s.title, s.start, s.end)
            for s in sorted(quor_core.Workspace().logs.get_log(day).timeline,
                            key=lambda s: s.start)]


def test_sessions_lists_each_with_the_day_and_number_modify_takes(quor, week):
    out = quor("sessions", "--from", "yesterday").stdout.splitlines()
    assert out[0].split() == ["day", "n", "start", "end", "time", "title", "role", "note"]
    assert [line.split()[:6] for line in out[1:-1]] == [
        ["2026-12-13", "1", "09:00", "12:00", "3:00", "Build"],
        ["2026-12-13", "2", "13:00", "14:00", "1:00", "Review"],
        ["2026-12-14", "1", "09:00", "09:15", "0:15", "Standup"],
        ["2026-12-14", "2", "10:00", "11:00", "1:00", "Review"],
        ["2026-12-14", "3", "17:00", "running", "1:00", "Write"]]
    assert out[-1].split() == ["total", "6:15"]
    # A filter keeps each session's number in its day; a running one is filtered too.
    reviews = quor("sessions", "title=Review", "--from", "yesterday").stdout.splitlines()
    assert [line.split()[:2] for line in reviews[1:-1]] == [["2026-12-13", "2"], ["2026-12-14", "2"]]
    # Without a range: this week, which began today.
    assert quor("sessions", "title~writ").stdout.splitlines()[1].split()[:2] == ["2026-12-14", "3"]
    assert len(quor("sessions", "--period", "last week").stdout.splitlines()) == 4
    assert quor("sessions", "--period", "2026-11").stdout == "No sessions in this range.\n"


def test_sessions_filters_on_the_client_and_trackers_as_report_does(quor, ledger, clock):
    clock.set(at(MONDAY, 18))
    write_log(ledger, MONDAY, [
        {"title": "Standup", "start": (9, 0), "end": (9, 15)},
        {"title": "Build", "role": "acme:dev", "trackers": ["acme:PRJ-1"], "start": (10, 0),
         "end": (11, 0)},
        {"title": "Ops", "role": "globex:dev", "start": (11, 0), "end": (12, 0)},
    ])
    rows = quor("sessions", "client=acme").stdout.splitlines()
    assert [line.split()[:2] + line.split()[5:6] for line in rows[1:-1]] == [
        ["2026-12-14", "2", "Build"]]
    assert quor("sessions", "tracker=PRJ-1").stdout == quor("sessions", "client=acme").stdout
    noted = quor("sessions", "role=acme")
    assert noted.stdout == "No sessions in this range.\n"
    assert noted.stderr == "'acme' is a client, not a role: filter with client=acme\n"


def test_split_cuts_a_session_in_two(quor, week):
    assert quor("split", "yesterday", "1", "10:30").stdout == (
        "Split session 1 of 2026-12-13 into 09:00-10:30 and 10:30-12:00: "
        "Build [role engineer]\n")
    assert timeline(SUNDAY)[:2] == [("Build", at(SUNDAY, 9), at(SUNDAY, 10, 30)),
                                    ("Build", at(SUNDAY, 10, 30), at(SUNDAY, 12))]
    quor("split", "today", "3", "17:30")  # a running session: its second part runs on
    assert timeline(MONDAY)[2:] == [("Write", at(MONDAY, 17), at(MONDAY, 17, 30)),
                                    ("Write", at(MONDAY, 17, 30), None)]


def test_join_with_the_next_keeps_the_first_values_and_both_notes(quor, week):
    out = quor("join", "yesterday", "1").stdout.splitlines()
    assert out == ["Joined sessions 1 and 2 of 2026-12-13: Build [role engineer], 09:00-14:00",
                   "Session 2 was Review; the joined session keeps the values of session 1"]
    [joined] = quor_core.Workspace().logs.get_log(SUNDAY).timeline
    assert (joined.title, joined.role, joined.note) == ("Build", "engineer", "one; two")
    quor("join", "today", "2")  # with the running one: the joined session runs
    assert timeline(MONDAY)[1:] == [("Review", at(MONDAY, 10), None)]


def test_join_of_a_session_holding_the_next_keeps_the_later_end(quor, week):
    write_log(week, SUNDAY, [{"title": "Long", "start": (9, 0), "end": (12, 0)},
                             {"title": "Inside", "start": (10, 0), "end": (11, 0)}])
    quor("join", "yesterday", "1")
    assert timeline(SUNDAY) == [("Long", at(SUNDAY, 9), at(SUNDAY, 12))]


def test_move_keeps_the_length_on_the_day_or_another(quor, week):
    assert quor("move", "today", "1", "12:00").stdout == (
        "Moved Standup from 2026-12-14 09:00-09:15 to 2026-12-14 12:00-12:15\n")
    quor("move", "yesterday", "2", "23:30")  # across midnight: split into both days
    assert timeline(SUNDAY)[1:] == [("Review", at(SUNDAY, 23, 30), at(MONDAY, 0))]
    assert timeline(MONDAY)[0] == ("Review", at(MONDAY, 0), at(MONDAY, 0, 30))
    quor("move", "yesterday", "1", "2026-12-10 08:00")
    assert timeline(datetime.date(2026, 12, 10)) == [
        ("Build", at(datetime.date(2026, 12, 10), 8), at(datetime.date(2026, 12, 10), 11))]
    assert [title for title, _, _ in timeline(SUNDAY)] == ["Review"]


@pytest.mark.parametrize("args, status, message", [
    (["split", "yesterday", "1", "12:00"], 1, "12:00 is not inside session 1 of 2026-12-13 "
                                             "(09:00-12:00)"),
    (["split", "today", "9", "10:00"], 3, "2026-12-14 has no session 9: it has sessions 1 to 3"),
    (["join", "yesterday", "2"], 4,
     "Session 2 is the last of 2026-12-13: there is no next session"),
    (["move", "today", "3", "12:00"], 4, "Session 3 of 2026-12-14 is still running"),
    (["move", "today", "1", "10:30"], 4, "overlaps 'Review' (10:00-11:00) on 2026-12-14"),
    (["move", "today", "1", "17:50"], 1, "Cannot end a session in the future"),
])
def test_corrections_are_refused_like_track_and_change_nothing(quor, week, args, status,
                                                               message):
    before = (timeline(SUNDAY), timeline(MONDAY))
    assert message in quor(*args, code=status).stderr
    assert (timeline(SUNDAY), timeline(MONDAY)) == before


BEYOND_64_BITS = "99999999999999999999"


@pytest.mark.parametrize("args", [
    ["modify", "yesterday", BEYOND_64_BITS, "--title", "X"],
    ["delete", "yesterday", BEYOND_64_BITS],
    ["split", "yesterday", BEYOND_64_BITS, "10:00"],
    ["join", "yesterday", BEYOND_64_BITS],
    ["move", "yesterday", BEYOND_64_BITS, "12:00"],
    ["delete", "yesterday", str(2**63)],  # the first number past 64 bits
    ["delete", "yesterday", str(2**63 - 1)],  # the last within them
])
def test_a_row_number_of_any_size_is_refused_with_its_digits(quor, week, args):
    before = (timeline(SUNDAY), timeline(MONDAY))
    assert quor(*args, code=3).stderr == (
        f"Error: 2026-12-13 has no session {args[2]}: it has sessions 1 to 2 "
        "(see quor day 2026-12-13)\n")
    assert (timeline(SUNDAY), timeline(MONDAY)) == before


def test_move_checks_the_plans_of_the_day_it_moves_to(quor, week):
    write_log(week, SUNDAY, [{"title": "Billed", "role": "acme:engineer", "start": (9, 0),
                              "end": (10, 0)}])
    plans = quor_core.Workspace().plans
    plans.write_plan(quor_core.models.Plan("acme", datetime.date(2026, 12, 1), roles=["designer"]))
    plans.write_plan(quor_core.models.Plan("acme", SUNDAY, roles=["engineer"]))
    assert "acme:engineer" in quor("move", "yesterday", "1", "2026-12-10 9:00", code=1).stderr
    quor("move", "yesterday", "1", "2026-12-10 9:00", "--force")
    assert timeline(datetime.date(2026, 12, 10))[0][0] == "Billed"


def test_a_correction_suggests_plan_values_beyond_ascii_as_python_folds_them(quor, week):
    plans = quor_core.Workspace().plans
    plans.write_plan(quor_core.models.Plan("acme", datetime.date(2026, 12, 1),
                                           subjects=["Zürich office"]))
    assert quor("modify", "today", "1", "--subject", "ZURICH office", code=1).stderr == (
        "Error: Unknown subject 'ZURICH office' in the day's plans. "
        "Did you mean 'acme:Zürich office'?\n")
    quor("modify", "today", "1", "--subject", "Zürich office")
    assert quor_core.Workspace().logs.get_log(MONDAY).timeline[0].subject == "acme:Zürich office"
