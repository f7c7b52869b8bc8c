"""The Python Session class."""
import datetime
import inspect
import re
import zoneinfo

import pytest

from quor_core import models

LONDON = zoneinfo.ZoneInfo("Europe/London")
UTC = datetime.timezone.utc
DAY = datetime.date(2025, 3, 4)


def at(hour: int, minute: int = 0, tz: datetime.tzinfo = LONDON) -> datetime.datetime:
    return datetime.datetime(2025, 3, 4, hour, minute, tzinfo=tz)


def test_class_shape_and_signatures() -> None:
    assert models.Session.__doc__ == "The Python-visible Session class"
    assert models.Session.__module__ == "builtins"
    assert str(inspect.signature(models.Session)).startswith("(start, title=None, role=None")
    assert models.Session.from_dict_with_tz.__text_signature__ == "($cls, dict, date, tz)"
    assert models.Session.with_reflection.__text_signature__ == "($self, score, reflection)"
    assert models.Session.elapsed.__doc__ == (
        "Get elapsed time for an open session\n\n"
        "For open sessions, returns time elapsed since start.\n"
        "Raises ValueError if session is already closed (use duration property instead).")


def test_session_from_start_alone() -> None:
    session = models.Session(at(9))
    assert session.trackers == []
    assert session.end is None and session.reflection_score is None and session.title is None
    with pytest.raises(ValueError, match="^Cannot compute duration: session has no end time$"):
        session.duration
    assert session.elapsed(at(9)) == datetime.timedelta(0)
    assert session.elapsed(at(8, 59)) == datetime.timedelta(minutes=-1)
    assert session.as_dict() == {"start": at(9)}
    assert list(session.as_dict()) == ["start"]


def test_constructor_fields_and_argument_types() -> None:
    session = models.Session(at(9), title="T", role="R", impact="I", mode="M", subject="S",
                             trackers=("b:2", "a:1"), end=at(10, 30), note="")
    assert (session.title, session.role, session.impact, session.mode, session.subject,
            session.note) == ("T", "R", "I", "M", "S", "")
    assert session.trackers == ["b:2", "a:1"]
    assert session.duration == datetime.timedelta(hours=1, minutes=30)
    with pytest.raises(TypeError, match="argument 'trackers'"):
        models.Session(at(9), trackers="abc")
    with pytest.raises(TypeError, match="argument 'start'"):
        models.Session("09:00")
    with pytest.raises(TypeError, match="argument 'title'"):
        models.Session(at(9), title=5)
    with pytest.raises(TypeError, match="argument 'end'"):
        models.Session(at(9), end=DAY)


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((), {}, "Session() missing 1 required positional argument: 'start'"),
        ((), {"title": "T"}, "Session() missing 1 required positional argument: 'start'"),
        (tuple(range(10)), {}, "Session() takes 9 positional arguments but 10 were given"),
        ((at(9),), {"bogus": 1}, "Session() got an unexpected keyword argument 'bogus'"),
        ((at(9), "T"), {"title": "U"}, "Session() got multiple values for argument 'title'"),
    ],
)
def test_constructor_argument_matching_errors(args: tuple, kwargs: dict, message: str) -> None:
    with pytest.raises(TypeError, match=f"^{re.escape(message)}$"):
        models.Session(*args, **kwargs)


def test_constructor_matches_positions_and_names_of_any_origin() -> None:
    # Names built at run time are equal to the parameters' but not the same objects.
    built = {"".join(["mo", "de"]): "M", "".join(["no", "te"]): "N"}
    a = models.Session(at(9), "T", "R", **built)
    assert (a.title, a.role, a.mode, a.note, a.end) == ("T", "R", "M", "N", None)
    assert a == models.Session(start=at(9), note="N", role="R", title="T", mode="M")

    class Named(models.Session):
        def __init__(self, *args: object, **kwargs: object) -> None:
            super().__init__(*args, **kwargs)
            self.extra = 1

    named = Named(at(9), "T")
    assert (named.extra, named.title) == (1, "T")
    with pytest.raises(TypeError, match="takes 9 positional arguments but 10 were given"):
        Named(*range(10))
    # A second __init__ leaves the object as it was made.
    a.__init__(at(10), title="other")
    assert (a.start, a.title) == (at(9), "T")


def test_duration_refuses_an_end_before_the_start() -> None:
    session = models.Session(at(9), end=at(9) - datetime.timedelta(seconds=1))
    with pytest.raises(ValueError,
                       match="^Cannot compute duration: end time is before start time$"):
        session.duration
    assert models.Session(at(9), end=at(9)).duration == datetime.timedelta(0)


def test_duration_and_elapsed_across_centuries() -> None:
    # Five centuries are more nanoseconds than 64 bits hold.
    early = datetime.datetime(1700, 1, 1, tzinfo=UTC)
    late = datetime.datetime(2250, 1, 1, 0, 0, 0, 1, tzinfo=UTC)
    span = late - early
    assert models.Session(early, end=late).duration == span
    assert models.Session(early).elapsed(late) == span
    assert models.Session(late).elapsed(early) == -span


def test_from_dict_with_tz_reads_wall_clock_texts() -> None:
    session = models.Session.from_dict_with_tz(
        {"alias": "Standup", "trackers": ["x:1"], "start": "9:00", "end": "09:15",
         "reflection_score": 3}, DAY, LONDON)
    assert session.title == "Standup"
    assert session.start == at(9) and session.end == at(9, 15)
    assert session.reflection_score == 3
    running = models.Session.from_dict_with_tz({"start": "09:00"}, DAY, "Europe/London")
    assert running.end is None


@pytest.mark.parametrize(
    "data, date, tz, error, message",
    [
        ({"start": "09:00", "end": None}, DAY, LONDON, ValueError, "Unsupported type for key 'end'"),
        ({"start": "09:00", "x": 1.5}, DAY, LONDON, ValueError, "Unsupported type for key 'x'"),
        ({"start": "09:00", "x": ("a",)}, DAY, LONDON, ValueError, "Unsupported type for key 'x'"),
        ({"start": "09:00+01:00"}, DAY, LONDON, ValueError,
         "Fixed-offset time strings like '09:00+01:00' are not allowed. Use HH:MM format."),
        ({"start": "09:00:00"}, DAY, LONDON, ValueError, "Invalid time format: 09:00:00"),
        ({"start": "01:30"}, datetime.date(2025, 3, 30), LONDON, ValueError,
         "Ambiguous or nonexistent time for 2025-03-30 01:30:00 in Europe/London"),
        ({"title": "x"}, DAY, LONDON, ValueError, "Missing 'start' field in session dict"),
        ({"start": "09:00"}, datetime.datetime(2025, 3, 4), LONDON, ValueError, "trailing input"),
        ({"start": "09:00"}, DAY, "Mars/Olympus", ValueError,
         "'Mars/Olympus' is not a valid timezone"),
        ({"start": "09:00", 5: "x"}, DAY, LONDON, TypeError, None),
        ({"start": "09:00", "trackers": ["a", 1]}, DAY, LONDON, TypeError, None),
        ({"start": "09:00", "reflection_score": 2**31}, DAY, LONDON, OverflowError, None),
    ],
)
def test_from_dict_with_tz_errors(data: dict, date: datetime.date, tz: object,
                                  error: type[Exception], message: str | None) -> None:
    with pytest.raises(error, match=None if message is None else f"^{re.escape(message)}$"):
        models.Session.from_dict_with_tz(data, date, tz)


def test_from_dict_with_tz_requires_a_dict() -> None:
    with pytest.raises(TypeError):
        models.Session.from_dict_with_tz([("start", "09:00")], DAY, LONDON)


def test_with_end_and_with_reflection_return_new_sessions() -> None:
    session = models.Session(at(9), title="T", trackers=["a"])
    closed = session.with_end(at(10))
    assert session.end is None and closed.end == at(10)
    with pytest.raises(TypeError, match="argument 'end'"):
        session.with_end(None)
    reflected = closed.with_reflection(5, "good")
    assert (reflected.reflection_score, reflected.reflection) == (5, "good")
    assert (reflected.title, reflected.trackers, reflected.end) == ("T", ["a"], at(10))
    cleared = reflected.with_reflection(None, None)
    assert cleared.reflection_score is None and cleared.reflection is None
    assert cleared == closed
    with pytest.raises(OverflowError):
        closed.with_reflection(2**31, None)
    with pytest.raises(TypeError, match="argument 'reflection'"):
        closed.with_reflection(1, 2)


def test_elapsed_checks_type_then_closed_session() -> None:
    closed = models.Session(at(9), end=at(10))
    with pytest.raises(TypeError, match="argument 'now'"):
        closed.elapsed("now")
    with pytest.raises(ValueError,
                       match="^elapsed\\(\\) called on closed session - use duration property instead$"):
        closed.elapsed(at(11))


def test_as_dict_and_getstate_order_and_forms() -> None:
    session = models.Session(at(9), title="T", subject="S", trackers=["a"], end=at(10),
                             note="n").with_reflection(-2, "r")
    assert list(session.as_dict()) == ["title", "subject", "trackers", "start", "end", "note",
                                       "reflection_score", "reflection"]
    assert session.as_dict()["end"] == at(10)
    state = session.__getstate__()
    assert state["start"] == "2025-03-04T09:00:00+00:00"
    assert state["end"] == "2025-03-04T10:00:00+00:00"
    summer = models.Session(datetime.datetime(2025, 7, 4, 9, 0, 0, 500000, tzinfo=LONDON))
    assert summer.__getstate__() == {"start": "2025-07-04T09:00:00.500+01:00"}
    assert models.Session(at(9, tz=UTC)).__getstate__()["start"] == "2025-03-04T09:00:00+00:00"


def test_times_text_are_the_local_times_with_their_offsets() -> None:
    """The texts name the same instants as start and end, in the session's zone."""
    summer = models.Session(datetime.datetime(2025, 7, 4, 23, 30, tzinfo=LONDON),
                            end=datetime.datetime(2025, 7, 5, 0, 15, tzinfo=LONDON))
    assert summer.times_text() == ("2025-07-04T23:30:00+01:00", "2025-07-05T00:15:00+01:00")
    for session in (summer, models.Session(at(9))):
        start, end = session.times_text()
        assert datetime.datetime.fromisoformat(start) == session.start
        assert end is None if session.end is None else datetime.datetime.fromisoformat(end) == session.end
    # The second 01:30 of a night the clocks go back keeps its own offset.
    second = datetime.datetime(2025, 10, 26, 1, 30, fold=1, tzinfo=LONDON)
    assert models.Session(second).times_text() == ("2025-10-26T01:30:00+00:00", None)


def test_equality_by_instant_without_hash_or_order() -> None:
    in_utc = models.Session(datetime.datetime(2025, 7, 4, 8, 0, tzinfo=UTC))
    in_london = models.Session(datetime.datetime(2025, 7, 4, 9, 0, tzinfo=LONDON))
    assert in_utc == in_london and not (in_utc != in_london)
    assert in_utc != in_london.with_end(datetime.datetime(2025, 7, 4, 10, 0, tzinfo=LONDON))
    assert models.Session(at(9), note="") != models.Session(at(9))
    assert (in_utc == "x") is False and in_utc != 5
    with pytest.raises(TypeError):
        in_utc < in_london  # noqa: B015
    with pytest.raises(TypeError):
        hash(in_utc)


def test_text_form_shows_wall_clock_with_zone_abbreviation() -> None:
    session = models.Session(at(9, 30), title="Standup")
    expected = ('Session(title=Some("Standup"), role=None, start=2025-03-04T09:30:00GMT, '
                'end=None, note=None)')
    assert str(session) == repr(session) == expected
    closed = models.Session(at(9), role='say "hi"\\\n', note="x",
                            end=datetime.datetime(2025, 7, 4, 9, 0, 0, 250000, tzinfo=LONDON))
    assert str(closed) == ('Session(title=None, role=Some("say \\"hi\\"\\\\\\n"), '
                           'start=2025-03-04T09:00:00GMT, end=Some(2025-07-04T09:00:00.250BST), '
                           'note=Some("x"))')
    # C0, DEL and C1 control characters are escaped; other non-ASCII text is kept.
    controlled = models.Session(at(9), title="a\x1b\x7f\x85\x9fé")
    assert str(controlled).startswith('Session(title=Some("a\\u{1b}\\u{7f}\\u{85}\\u{9f}é"), ')


def test_start_keeps_its_zone_across_many_zones_and_tzinfo_kinds():
    # Zones of tzinfo objects are remembered by identity: each datetime must
    # still read back in its own zone, past any number of zones seen.
    names = sorted(zoneinfo.available_timezones() & {
        "Europe/London", "Europe/Paris", "America/New_York", "Asia/Tokyo", "Australia/Sydney",
        "America/Chicago", "Europe/Berlin", "Asia/Kolkata", "Africa/Cairo", "America/Sao_Paulo",
        "Pacific/Auckland", "Europe/Madrid", "Asia/Shanghai", "America/Denver", "Europe/Rome",
        "Asia/Dubai", "America/Toronto", "Europe/Oslo", "UTC"})
    for _ in range(2):
        for name in names:
            for tz in (zoneinfo.ZoneInfo(name), zoneinfo.ZoneInfo.no_cache(name)):
                start = datetime.datetime(2025, 7, 1, 9, 30, tzinfo=tz)
                session = models.Session(start)
                assert session.start == start
                assert session.start.tzinfo.key == name
    utc = models.Session(datetime.datetime(2025, 7, 1, 9, 30, tzinfo=datetime.timezone.utc))
    assert utc.start.tzinfo.key == "UTC"
    with pytest.raises(ValueError):
        models.Session(datetime.datetime(2025, 7, 1, 9, 30, tzinfo=datetime.timezone(datetime.timedelta(hours=1))))
