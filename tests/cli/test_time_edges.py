"""Times and ranges at their edges: ISO weeks, a start on another day in the
future, a wall-clock time the clocks show twice, the month so far, and
cancelling a start made on an earlier day."""
import datetime

import pytest

import quor_core

from cli_helpers import at, write_log

MONDAY = datetime.date(2026, 12, 14)
FRIDAY = datetime.date(2026, 12, 11)
BACK = datetime.date(2026, 10, 25)  # London's clocks go back at 02:00 to 01:00
UTC = datetime.timezone.utc


@pytest.fixture
def monday(ledger, clock):
    clock.set(at(MONDAY, 10))
    return ledger


def first_session(day):
    return sorted(quor_core.Workspace().logs.get_log(day).timeline, key=lambda s: s.start)[0]


def test_iso_weeks_wherever_a_week_is_asked_for(quor, monday):
    write_log(monday, datetime.date(2026, 12, 9), [
        {"title": "Build", "start": (9, 0), "end": (10, 30)}])
    week = quor("week", "2026-W50").stdout
    assert week.startswith("Week 50: 2026-12-07 to 2026-12-13")
    assert "Wed 2026-12-09 1:30" in " ".join(week.split())
    for period in ("2026-W50", "2026-w50"):
        assert "Build" in quor("report", "--period", period).stdout
    assert "Build" not in quor("report", "--period", "2026-W49").stdout
    assert quor("week", "2026-W53").stdout.startswith("Week 53: 2026-12-28 to 2027-01-03")
    error = quor("report", "--period", "2025-W53", code=2).stderr
    assert "'2025-W53' is not a week: 2025 has weeks W01 to W52" in error


def test_a_start_in_the_future_names_its_date_when_not_today(quor, monday):
    assert quor("start", "Standup", "--at", "tomorrow 9:00", code=1).stderr == (
        "Error: Cannot start a session in the future: 2026-12-15 09:00 is after now, 10:00\n")
    assert quor("start", "Standup", "--at", "11:00", code=1).stderr == (
        "Error: Cannot start a session in the future: 11:00 is after now, 10:00\n")


@pytest.mark.parametrize("later, utc_hour, said", [
    ([], 0, "2026-10-25 01:15 happens twice in Europe/London: took the first, at UTC+01:00; "
            "add --later for the second\n"),
    (["--later"], 1, "2026-10-25 01:15 happens twice in Europe/London: took the second, "
                     "at UTC+00:00\n"),
])
def test_a_time_the_clocks_show_twice_says_which_it_took(quor, monday, later, utc_hour, said):
    result = quor("track", "2026-10-25 01:15", "2026-10-25 03:00", "Night", *later)
    assert result.stderr == said
    assert first_session(BACK).start.astimezone(UTC) == datetime.datetime(
        2026, 10, 25, utc_hour, 15, tzinfo=UTC)
    quor("delete", "2026-10-25", "1")
    quor("start", "Night", "--at", "2026-10-25 01:15", *later)
    assert first_session(BACK).start.astimezone(UTC).hour == utc_hour
    quor("cancel")
    # A time shown once needs no word.
    assert quor("track", "2026-10-25 03:30", "2026-10-25 04:00", "Day").stderr == ""


@pytest.mark.parametrize("text", ["1:15", "2026-10-25 01:15"])
@pytest.mark.parametrize("later, utc_hour, took", [
    ([], 0, "the first, at UTC+01:00; add --later for the second"),
    (["--later"], 1, "the second, at UTC+00:00"),
])
def test_stop_at_a_time_shown_twice_on_that_very_night(quor, ledger, clock, text, later,
                                                       utc_hour, took):
    clock.set(datetime.datetime(2026, 10, 25, 3, 0, tzinfo=UTC))
    write_log(ledger, BACK, [{"title": "Night", "start": (0, 30)}])
    result = quor("stop", "--at", text, *later)
    assert result.stderr == f"2026-10-25 01:15 happens twice in Europe/London: took {took}\n"
    assert first_session(BACK).end.astimezone(UTC) == datetime.datetime(
        2026, 10, 25, utc_hour, 15, tzinfo=UTC)


def test_month_stops_at_today_in_the_current_month(quor, monday):
    rows = quor("month").stdout.splitlines()
    assert rows[-2].startswith("Mon 2026-12-14") and "2026-12-15" not in "".join(rows)
    assert sum(line[:3] in ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")
               for line in quor("month", "2026-11").stdout.splitlines()) == 30


def test_cancel_takes_back_a_start_made_on_an_earlier_day(quor, monday):
    write_log(monday, FRIDAY, [{"title": "Design", "start": (13, 30)}])
    quor("start", "Wrap-up", "--at", "2026-12-11 18:00")
    assert quor("cancel").stdout == "Cancelled Wrap-up on 2026-12-11, running since 18:00\n"
    [design] = quor_core.Workspace().logs.get_log(FRIDAY).timeline
    assert (design.title, design.end) == ("Design", at(FRIDAY, 18))
    assert quor("cancel", code=4).stderr == "Error: No active session to cancel\n"
