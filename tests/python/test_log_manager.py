"""The Python LogManager (Workspace.logs): day files, starting and stopping
sessions, listing, and the bulk field operations, on a real ledger."""

import collections
import datetime
import gc
import zoneinfo

import pytest

import quor_core
from quor_core import Workspace

Log = quor_core.models.Log
Session = quor_core.models.Session
LONDON = zoneinfo.ZoneInfo("Europe/London")
MARCH = [datetime.date(2025, 3, d) for d in (1, 2, 3)]


@pytest.fixture
def ws(ledger):
    (ledger / "config.toml").write_text('timezone = "Europe/London"\n')
    return Workspace()


def at(day: datetime.date, hour: int, minute: int = 0) -> datetime.datetime:
    return datetime.datetime(day.year, day.month, day.day, hour, minute, tzinfo=LONDON)


def day_log(day: datetime.date, *titles_and_roles: tuple[str, str | None]) -> "quor_core.models.Log":
    timeline = [Session(at(day, 9 + i), title=title, role=role, end=at(day, 9 + i, 30))
                for i, (title, role) in enumerate(titles_and_roles)]
    return Log(day, "Europe/London", timeline)


def test_logs_is_a_new_handle_on_the_same_ledger(ws):
    first, second = ws.logs, ws.logs
    assert first is not second
    assert isinstance(first, quor_core.managers.LogManager)
    first.write_log(day_log(MARCH[0], ("a", None)), {})
    assert second.log_exists(MARCH[0])
    assert first.timezone() == LONDON
    assert first.log_file_path(MARCH[0]).endswith("logs/2025-03-01.toml")
    with pytest.raises(TypeError):
        quor_core.managers.LogManager()


def test_missing_days(ws, ledger):
    logs = ws.logs
    past = datetime.date(2020, 1, 1)
    log = logs.get_log(past)
    assert (log.date, log.timeline, str(log.timezone)) == (past, [], "Europe/London")
    assert not logs.log_exists(past)
    assert not (ledger / "logs" / "2020-01-01.toml").exists()
    with pytest.raises(FileNotFoundError) as error:
        logs.read_log_raw(past)
    assert str(error.value) == "Failed to read log file for 2020-01-01"
    with pytest.raises(FileNotFoundError) as error:
        logs.delete_log(past)
    assert str(error.value) == "Log for 2020-01-01 does not exist"
    with pytest.raises(ValueError):
        logs.get_log(datetime.datetime(2020, 1, 1, 9, 0))


@pytest.mark.parametrize("make, code", [
    (lambda path: path.mkdir(), "io"),
    (lambda path: path.write_bytes(b"title = \"\xff\"\n"), "invalid_input"),
])
def test_a_day_file_that_is_there_but_unreadable_is_not_reported_missing(ws, ledger, make, code):
    make(ledger / "logs" / "2020-01-01.toml")
    with pytest.raises(ValueError) as error:
        ws.logs.read_log_raw(datetime.date(2020, 1, 1))
    assert (str(error.value), error.value.code) == ("Failed to read log file for 2020-01-01", code)


def test_raw_text_round_trips_and_delete_removes(ws):
    logs = ws.logs
    logs.write_log_raw(MARCH[0], "date = \"2025-03-01\"\ntimezone = \"UTC\"\n")
    assert logs.read_log_raw(MARCH[0]) == "date = \"2025-03-01\"\ntimezone = \"UTC\"\n"
    assert str(logs.get_log(MARCH[0]).timezone) == "UTC"
    logs.delete_log(MARCH[0])
    assert not logs.log_exists(MARCH[0])


def test_start_and_stop_at_now(ws):
    logs = ws.logs
    before = ws.now().replace(second=0, microsecond=0)
    logs.start_session()
    logs.start_session(title="Second", trackers=[])
    today = logs.get_log(ws.today())
    first, second = today.timeline[-2:]
    assert first.title is None and first.start >= before
    assert first.end == second.start  # stopped at the new start
    assert today.active_session().title == "Second"
    logs.stop_current_session()
    assert logs.get_log(ws.today()).is_closed()
    with pytest.raises(ValueError, match="^No active session to stop$"):
        logs.stop_current_session()


def test_start_session_argument_errors_touch_nothing(ws, ledger):
    logs = ws.logs
    with pytest.raises(ValueError):
        logs.start_session(title="x", start_time=datetime.datetime(2025, 3, 1, 9, 0))
    with pytest.raises(TypeError, match="argument 'trackers'"):
        logs.start_session(trackers="acme:PRJ-1")
    with pytest.raises(TypeError, match="argument 'title'"):
        logs.start_session(title=3)
    future = ws.now() + datetime.timedelta(hours=1)
    with pytest.raises(ValueError, match="^Cannot start session in the future: "):
        logs.start_session(start_time=future)
    with pytest.raises(ValueError, match="^Tracker nope:X not found in today's plan$"):
        logs.start_session(trackers=["nope:X"], start_time=ws.now())
    assert list((ledger / "logs").iterdir()) == []


def test_start_session_takes_trackers_from_any_sequence(ws, ledger):
    (ledger / "plans" / "acme.20250101.toml").write_text(
        'source = "acme"\nvalid_from = "2025-01-01"\n[trackers]\nPRJ-1 = "Project One"\n')
    ws.logs.start_session(trackers=collections.UserList(["acme:PRJ-1"]))
    assert ws.logs.get_log(ws.today()).active_session().trackers == ["acme:PRJ-1"]


def test_listing_all_and_recent(ws):
    logs = ws.logs
    for day in reversed(MARCH):
        logs.write_log(day_log(day, ("a", None)), {})
    assert logs.list_log_dates() == MARCH
    assert [log.date for log in logs.list_logs()] == MARCH
    assert [log.date for log in logs.list_logs_recent(2)] == MARCH[1:]
    assert [log.date for log in logs.list_logs_recent(10)] == MARCH
    assert logs.list_logs_recent(0) == []
    between = logs.get_logs_between
    assert [log.date for log in between(MARCH[1], datetime.date(2025, 3, 31))] == MARCH[1:]
    assert [log.date for log in between(last=MARCH[0])] == MARCH[:1]
    assert [log.date for log in between()] == MARCH
    assert between(MARCH[2], MARCH[0]) == []
    with pytest.raises(TypeError):
        between("2025-03-01")
    with pytest.raises(OverflowError):
        logs.list_logs_recent(-1)
    logs.write_log_raw(datetime.date(2025, 3, 4), "broken [")
    with pytest.raises(ValueError) as raised:
        logs.list_logs()
    assert str(raised.value) == "Failed to parse log file for 2025-03-04"


def test_a_day_file_holding_another_date_is_refused(ws, ledger):
    ws.logs.write_log(day_log(datetime.date(1999, 1, 1), ("old", None)), {})
    misdated = ledger / "logs" / "2026-12-12.toml"
    (ledger / "logs" / "1999-01-01.toml").rename(misdated)
    refused = "^logs/2026-12-12.toml holds the date 1999-01-01$"
    for read in (lambda: ws.logs.get_log(datetime.date(2026, 12, 12)), ws.logs.list_logs,
                 lambda: ws.logs.get_field_usage_stats("role")):
        with pytest.raises(ValueError, match=refused):
            read()


@pytest.mark.parametrize("day", [datetime.date(1600, 1, 1), datetime.date(1677, 12, 31),
                                 datetime.date(2262, 1, 1), datetime.date(9999, 12, 31)])
def test_a_day_outside_the_supported_range_is_never_written(ws, ledger, day):
    # Nothing could read it back.
    message = f"^Date {day.isoformat()} is outside the supported range 1678-01-01 to 2261-12-31$"
    with pytest.raises(ValueError, match=message):
        ws.logs.write_log(Log(day, "UTC"), {})
    with pytest.raises(ValueError, match=message):
        ws.logs.write_log_raw(day, f'date = "{day.isoformat()}"\ntimezone = "UTC"\n')
    assert list((ledger / "logs").iterdir()) == []


def test_an_end_of_day_past_the_supported_range_names_it(ws):
    # 24:00 on the last supported day is the first unsupported one.
    last = datetime.date(2261, 12, 31)
    message = "Date 2262-01-01 is outside the supported range 1678-01-01 to 2261-12-31"
    with pytest.raises(ValueError, match=f"^{message}$"):
        Session.from_dict_with_tz({"title": "x", "start": "23:00", "end": "24:00"}, last,
                                  zoneinfo.ZoneInfo("UTC"))
    ws.logs.write_log_raw(last, 'date = "2261-12-31"\ntimezone = "UTC"\n[[session]]\n'
                                'title = "x"\nstart = "23:00"\nend = "24:00"\n')
    with pytest.raises(ValueError) as raised:
        ws.logs.get_log(last)
    assert raised.value.__notes__[-1] == message


def test_write_log_checks_its_arguments(ws):
    logs = ws.logs
    with pytest.raises(TypeError, match="argument 'trackers'"):
        logs.write_log(day_log(MARCH[0]), [("a", "b")])
    with pytest.raises(TypeError, match="argument 'trackers'"):
        logs.write_log(day_log(MARCH[0]), {"a": 1})
    with pytest.raises(TypeError, match="argument 'log'"):
        logs.write_log("log", {})
    # A session held in UTC that falls on the next day in the log's zone.
    late = Session(datetime.datetime(2025, 7, 1, 23, 30, tzinfo=datetime.timezone.utc))
    with pytest.raises(ValueError, match="^Cannot write log for 2025-07-01: session start "):
        logs.write_log(Log(datetime.date(2025, 7, 1), "Europe/London", [late]), {})
    assert not logs.log_exists(datetime.date(2025, 7, 1))


def test_field_statistics_and_renaming(ws, ledger):
    logs = ws.logs
    assert logs.get_field_usage_stats("title") == ({}, {})
    logs.write_log(day_log(MARCH[0], ("a", "dev"), ("b", "Dev")), {})
    logs.write_log(day_log(MARCH[1], ("c", "dev")), {})
    counts, dates = logs.get_field_usage_stats("role")
    assert counts == {"dev": 2, "Dev": 1}
    assert sorted(dates["dev"]) == MARCH[:2] and dates["Dev"] == [MARCH[0]]
    with pytest.raises(ValueError, match="^Unsupported field: title$"):
        logs.get_field_usage_stats("title")

    second_day = ledger / "logs" / "2025-03-02.toml"
    before = second_day.read_text()
    assert logs.replace_field_in_all_logs("mode", "x", "y", {}) == (0, 0)
    assert logs.replace_field_in_all_logs("role", "Dev", "engineer", {}) == (1, 1)
    assert second_day.read_text() == before
    assert [s.role for s in logs.get_log(MARCH[0]).timeline] == ["dev", "engineer"]


def test_the_handle_keeps_its_workspace_alive(ledger):
    (ledger / "config.toml").write_text('timezone = "Europe/London"\n')
    logs = Workspace().logs
    gc.collect()
    logs.start_session(title="still here")
    assert logs.get_log(Workspace().today()).active_session().title == "still here"


def test_a_fixed_clock_carries_a_session_over_at_24_00(ledger):
    (ledger / "config.toml").write_text('timezone = "Europe/London"\n')
    day = datetime.date(2025, 3, 3)
    evening = Workspace(now=at(day, 21, 0))
    assert evening.now() == at(day, 21, 0) and evening.today() == day
    evening.logs.start_session(title="Late push", start_time=at(day, 16, 0))
    morning = Workspace(now=at(day, 21, 0) + datetime.timedelta(hours=12))
    (carried,) = morning.logs.get_log(datetime.date(2025, 3, 4)).timeline
    midnight = at(datetime.date(2025, 3, 4), 0)
    assert carried.start == midnight and carried.end is None
    assert morning.logs.get_log(day).timeline[0].end == midnight
    assert 'end      = "24:00"' in (ledger / "logs" / "2025-03-03.toml").read_text()


def test_files_ending_the_day_at_23_59_read_as_before(ws, ledger):
    log = Log(MARCH[0], "Europe/London",
              [Session(at(MARCH[0], 22), end=at(MARCH[0], 23, 59))])
    ws.logs.write_log(log, {})
    text = (ledger / "logs" / "2025-03-01.toml").read_text()
    assert 'end      = "23:59"' in text
    assert ws.logs.get_log(MARCH[0]).timeline[0].end == at(MARCH[0], 23, 59)
