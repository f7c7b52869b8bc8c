"""The Python Log class: construction, file text, hashing, totals, summary,
and every log text we write read back by Python's own TOML reader."""

import datetime
import pathlib
import tomllib
import zoneinfo

import hypothesis
import pytest
from hypothesis import strategies as st

import quor_core

Log = quor_core.models.Log
Session = quor_core.models.Session

LONDON = zoneinfo.ZoneInfo("Europe/London")
DAY = datetime.date(2025, 3, 4)
FIXTURE = pathlib.Path(__file__).parent.parent / "data" / "logs" / "worked_example.toml"


def at(hour: int, minute: int = 0, day: datetime.date = DAY, tz: zoneinfo.ZoneInfo = LONDON):
    return datetime.datetime(day.year, day.month, day.day, hour, minute, tzinfo=tz)


def worked_example() -> "quor_core.models.Log":
    first = Session(
        at(9), title="Write report", role="engineer", impact="delivery", mode="focus",
        subject="quarterly report", trackers=["acme:PRJ-1"], end=at(10, 30), note="first draft",
    ).with_reflection(4, "went well")
    second = Session(at(10, 30), title="Standup", role="engineer",
                     trackers=["acme:PRJ-1", "acme:OPS-7"])
    return Log(DAY, "Europe/London", [first, second])


TRACKERS = {"acme:PRJ-1": "Project One"}


def test_new_log_is_empty_and_closed():
    log = Log(DAY, LONDON)
    assert log.date == DAY
    assert log.timezone == LONDON and isinstance(log.timezone, zoneinfo.ZoneInfo)
    assert log.timeline == []
    assert log.is_closed() is True
    assert log.active_session() is None
    assert log.total_recorded_time() == datetime.timedelta(0)
    assert str(log) == repr(log) == "Log(date=2025-03-04, timezone=Europe/London, timeline=[0 sessions])"


def test_constructor_refuses_bad_arguments():
    with pytest.raises(ValueError, match=r"^Invalid timezone: 'Mars/Olympus' is not a valid timezone$"):
        Log(DAY, "Mars/Olympus")
    with pytest.raises(ValueError, match="^trailing input$"):
        Log(datetime.datetime(2025, 3, 4, 9), "UTC")
    with pytest.raises(TypeError, match="argument 'date'"):
        Log("2025-03-04", "UTC")
    with pytest.raises(TypeError, match="argument 'timeline'"):
        Log(DAY, "UTC", "not sessions")
    with pytest.raises(TypeError, match="argument 'timeline'"):
        Log(DAY, "UTC", [1])


def test_timeline_is_a_copy_in_order():
    log = worked_example()
    timeline = log.timeline
    assert [s.title for s in timeline] == ["Write report", "Standup"]
    timeline.clear()
    assert len(log.timeline) == 2
    assert str(log) == "Log(date=2025-03-04, timezone=Europe/London, timeline=[2 sessions])"
    # No equality of its own: identity only, and hashable.
    assert log == log and log != worked_example()
    assert len({log, log}) == 1


def test_writes_the_worked_example_and_hashes_it():
    log = worked_example()
    text = log.to_log_file(TRACKERS)
    assert text == FIXTURE.read_text(encoding="utf-8")
    assert log.hash(TRACKERS) == Log.calculate_hash(text)
    assert log.hash({}) != log.hash(TRACKERS)
    assert Log.calculate_hash("") == "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"


def test_refuses_a_session_off_the_logs_date():
    # 23:30 UTC on 1 July is 00:30 on 2 July in London: written as "00:30" it
    # would read back a day early.
    late = Session(datetime.datetime(2025, 7, 1, 23, 30, tzinfo=datetime.timezone.utc))
    log = Log(datetime.date(2025, 7, 1), "Europe/London", [late])
    message = ("Cannot write log for 2025-07-01: session start 2025-07-02 00:30 in Europe/London "
               "is not on the log's date")
    with pytest.raises(ValueError) as error:
        log.to_log_file({})
    assert str(error.value) == message
    with pytest.raises(ValueError, match="^Cannot write log for 2025-07-01"):
        log.hash({})


def test_refuses_a_session_that_ends_before_it_starts(tmp_path, monkeypatch):
    backwards = Session(datetime.datetime(2026, 1, 1, 10, tzinfo=zoneinfo.ZoneInfo("UTC")),
                        title="Work",
                        end=datetime.datetime(2026, 1, 1, 9, tzinfo=zoneinfo.ZoneInfo("UTC")))
    log = Log(datetime.date(2026, 1, 1), "UTC", [backwards])
    message = ("^Cannot write log for 2026-01-01: session end 2026-01-01 09:00:00 in UTC is before "
               "its start 2026-01-01 10:00:00$")
    with pytest.raises(ValueError, match=message):
        log.to_log_file({})
    quor_core.FileSystemStorage.init_at(str(tmp_path))
    monkeypatch.setenv("QUOR_DIR", str(tmp_path))
    with pytest.raises(ValueError, match=message):
        quor_core.Workspace().logs.write_log(log, {})
    assert not list((tmp_path / "logs").iterdir())


def test_tracker_dict_must_hold_strings():
    log = worked_example()
    with pytest.raises(TypeError, match="argument 'trackers'"):
        log.to_log_file([("acme:PRJ-1", "x")])
    with pytest.raises(ValueError, match="^Invalid trackers dict: "):
        log.to_log_file({"acme:PRJ-1": 5})
    with pytest.raises(ValueError, match="^Invalid trackers dict: "):
        log.hash({3: "x"})


def test_from_dict_builds_sessions_from_wall_clock_texts():
    entry = {"title": "a", "start": "09:00", "end": "10:30", "note": None, "score": 1.5,
             "trackers": ["x:1"], "reflection_score": 3}
    log = Log.from_dict({"date": "2025-03-04", "timezone": "Europe/London", "timeline": [entry]})
    (session,) = log.timeline
    assert session.note is None
    assert session.start == at(9) and session.end == at(10, 30)
    assert session.trackers == ["x:1"] and session.reflection_score == 3
    with pytest.raises(ValueError):
        Session.from_dict_with_tz(entry, DAY, "Europe/London")
    assert Log.from_dict({"date": "2025-03-04", "timezone": "UTC", "timeline": {"a": 1}}).timeline == []
    assert Log.from_dict({"date": "2025-03-04", "timezone": "UTC"}).timeline == []


@pytest.mark.parametrize(
    ("data", "error", "message"),
    [
        ({"timezone": "UTC"}, KeyError, None),
        ({"date": "2025-03-04"}, KeyError, None),
        ({"date": DAY, "timezone": "UTC"}, TypeError, None),
        ({"date": "2025-3-4", "timezone": "UTC"}, ValueError, None),
        ({"date": "2025-03-04", "timezone": "Mars/Olympus"}, ValueError,
         "^Invalid timezone: 'Mars/Olympus' is not a valid timezone$"),
        ({"date": "2025-03-04", "timezone": "UTC", "timeline": [{"title": "x"}]}, ValueError,
         "^Missing 'start' field in session dict$"),
        ({"date": "2025-03-04", "timezone": "UTC", "timeline": [{"start": "9:00+01:00"}]},
         ValueError, "^Fixed-offset time strings"),
        ({"date": "2025-03-04", "timezone": "UTC", "timeline": ["09:00"]}, TypeError, None),
    ],
)
def test_from_dict_failures(data, error, message):
    with pytest.raises(error, match=message):
        Log.from_dict(data)


def test_from_dict_needs_a_dict():
    with pytest.raises(TypeError, match="argument 'data'"):
        Log.from_dict([("date", "2025-03-04")])


def test_append_and_stop_return_new_logs():
    running = Log(DAY, LONDON, [Session(at(10), title="open")])
    appended = running.append_session(Session(at(9), title="earlier"))
    assert running.timeline[0].end is None
    assert appended.timeline[0].end == at(9)
    assert appended.active_session() == Session(at(9), title="earlier")
    with pytest.raises(TypeError, match="argument 'session'"):
        running.append_session("x")

    closed = Log(DAY, LONDON, [Session(at(9), end=at(10))])
    assert closed.stop_active_session(at(11)).timeline[0].end == at(11)
    with pytest.raises(ValueError, match=r"^No timeline entries to stop\.$"):
        Log(DAY, LONDON).stop_active_session(at(11))
    with pytest.raises(TypeError, match="argument 'stop_time'"):
        closed.stop_active_session(DAY)
    with pytest.raises(ValueError, match="^Expected timezone-aware datetime$"):
        closed.stop_active_session(datetime.datetime(2025, 3, 4, 11))


def test_is_closed_looks_at_every_session():
    log = Log(DAY, LONDON, [Session(at(9)), Session(at(10), end=at(11))])
    assert log.is_closed() is False
    assert log.active_session() is None


def test_total_recorded_time_counts_open_sessions_to_the_days_end():
    past = datetime.date(2020, 1, 6)
    log = Log(past, "UTC", [Session(at(9, day=past, tz=zoneinfo.ZoneInfo("UTC")),
                                    end=at(10, 30, day=past, tz=zoneinfo.ZoneInfo("UTC"))),
                            Session(at(23, day=past, tz=zoneinfo.ZoneInfo("UTC")))])
    assert log.total_recorded_time() == datetime.timedelta(hours=1, minutes=30, seconds=59 * 60 + 59)


def test_total_recorded_time_fails_when_the_days_end_is_repeated():
    santiago = zoneinfo.ZoneInfo("America/Santiago")
    day = datetime.date(2025, 4, 5)
    log = Log(day, santiago, [Session(at(9, day=day, tz=santiago))])
    with pytest.raises(ValueError, match=r"^Failed to calculate total time: Ambiguous datetime during "
                                         r"DST transition: 2025-04-05 23:59:59 in America/Santiago$"):
        log.total_recorded_time()


def test_summary():
    session = Session(at(9), title="Write report", trackers=["jira:X-1"], end=at(10, 30))
    log = Log(DAY, LONDON, [session.with_reflection(4, None)])
    summary = log.summary(at(12))
    assert summary == {
        "total_minutes": 90,
        "by_title": {"Write report": 90},
        "by_tracker": {"jira:X-1": 90},
        "by_tracker_source": {"jira": 90},
        "mean_reflection_score": 4.0,
    }
    assert list(summary) == ["total_minutes", "by_title", "by_tracker", "by_tracker_source",
                             "mean_reflection_score"]
    assert Log(DAY, LONDON, [session]).summary(at(12))["mean_reflection_score"] is None
    with pytest.raises(TypeError, match="argument 'now'"):
        log.summary(DAY)


# ---- every text we write is valid TOML for an independent reader ----

ZONES = ["Europe/London", "America/New_York", "Asia/Kolkata", "UTC", "America/Santiago",
         "Australia/Lord_Howe"]
# Days around daylight-saving changes as well as ordinary ones.
DAYS = [datetime.date(2025, 3, 30), datetime.date(2025, 10, 26), datetime.date(2025, 3, 9),
        datetime.date(2025, 4, 5), datetime.date(2025, 7, 1), datetime.date(2024, 2, 29)]
texts = st.text(st.characters(codec="utf-8", exclude_categories=("Cs",)), max_size=12) | st.sampled_from(
    ["a=b", "--x = 1", 'say "hi"', "back\\slash", "line\nbreak", "\x00\x1f\x7f", "# hash", "[[session]]"])
optional_texts = st.none() | texts


@st.composite
def sessions(draw, day, tz):
    start = datetime.datetime(day.year, day.month, day.day, tzinfo=datetime.timezone.utc)
    start += datetime.timedelta(minutes=draw(st.integers(0, 24 * 60 - 1)))
    end = None
    if draw(st.booleans()):
        end = start + datetime.timedelta(minutes=draw(st.integers(0, 600)))
        end = end.astimezone(zoneinfo.ZoneInfo("UTC"))
    session = Session(
        start.astimezone(zoneinfo.ZoneInfo("UTC")), title=draw(optional_texts), role=draw(optional_texts),
        impact=draw(optional_texts), mode=draw(optional_texts), subject=draw(optional_texts),
        trackers=draw(st.lists(texts, max_size=3)), end=end, note=draw(optional_texts))
    return session.with_reflection(draw(st.none() | st.integers(-(2**31), 2**31 - 1)),
                                   draw(optional_texts))


@st.composite
def logs(draw):
    tz = draw(st.sampled_from(ZONES))
    day = draw(st.sampled_from(DAYS))
    timeline = draw(st.lists(sessions(day, tz), max_size=4))
    names = draw(st.dictionaries(texts, texts, max_size=3))
    for session in timeline:
        for tracker in session.trackers:
            if draw(st.booleans()):
                names[tracker] = draw(texts)
    return Log(day, tz, timeline), names


@hypothesis.settings(max_examples=150, deadline=None)
@hypothesis.given(logs())
def test_every_written_log_parses_with_tomllib(case):
    log, names = case
    times = [t for s in log.timeline for t in (s.start, s.end) if t is not None]
    if any(t.astimezone(log.timezone).date() != log.date for t in times):
        # The file names times on its own date only: anything else is refused.
        with pytest.raises(ValueError, match="^Cannot write log for .* is not on the log's date$"):
            log.to_log_file(names)
        return
    text = log.to_log_file(names)
    document = tomllib.loads(text)
    assert document["date"] == log.date.isoformat()
    assert document["timezone"] == str(log.timezone)
    ordered = sorted(log.timeline, key=lambda s: s.start)
    written = document.get("session", [])
    assert len(written) == len(ordered)
    for table, session in zip(written, ordered):
        for field in ("title", "role", "impact", "mode", "subject"):
            assert table.get(field) == getattr(session, field)
        for field in ("note", "reflection"):
            assert table.get(field) == (getattr(session, field) or None)
        assert table.get("reflection_score") == session.reflection_score
        trackers = table.get("trackers", [])
        assert (trackers if isinstance(trackers, list) else [trackers]) == session.trackers
        assert ("end" in table) == (session.end is not None)



def test_a_session_may_end_at_the_next_midnight():
    midnight = datetime.datetime(2025, 3, 5, tzinfo=LONDON)
    log = Log(DAY, "Europe/London", [Session(at(22), title="late", end=midnight)])
    assert 'end      = "24:00"\n# duration = "2 hours"' in log.to_log_file({})
    read = Log.from_dict({"date": "2025-03-04", "timezone": "Europe/London",
                          "timeline": [{"start": "22:00", "end": "24:00"}]})
    assert read.timeline[0].end == midnight
    with pytest.raises(ValueError, match="^Invalid time format: 24:00$"):
        Log.from_dict({"date": "2025-03-04", "timezone": "UTC", "timeline": [{"start": "24:00"}]})
