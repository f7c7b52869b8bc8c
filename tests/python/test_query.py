"""Filter parsing and matching, and totals of session time across logs."""

import datetime
import zoneinfo

import pytest

import quor_core

Filter = quor_core.Filter
Log = quor_core.models.Log
Session = quor_core.models.Session

LONDON = zoneinfo.ZoneInfo("Europe/London")
MARCH_1 = datetime.date(2025, 3, 1)
MARCH_2 = datetime.date(2025, 3, 2)


def at(day: datetime.date, hour: int, minute: int = 0) -> datetime.datetime:
    return datetime.datetime(day.year, day.month, day.day, hour, minute, tzinfo=LONDON)


@pytest.mark.parametrize(
    ("text", "field", "operator", "value"),
    [
        ("role=engineer", "role", "=", "engineer"),
        ("Alias~Meeting", "title", "~", "Meeting"),
        ("note!=standup", "note", "!=", "standup"),
        ("objective = growth ", "impact", "=", "growth"),
        ("ACTION~deep", "mode", "~", "deep"),
        ("role=", "role", "=", ""),
    ],
)
def test_parse(text, field, operator, value):
    f = Filter.parse(text)
    assert (f.field(), f.operator(), f.value()) == (field, operator, value)


def test_text_form_and_no_constructor():
    f = Filter.parse("role=engineer")
    assert repr(f) == str(f) == "Filter(field='role', operator='=', value='engineer')"
    with pytest.raises(TypeError):
        Filter()
    assert Filter.parse.__doc__.startswith("Parse a filter from a string\n\nFormat: key=value, key~value, or key!=value")
    assert Filter.field.__doc__ == "Get the field name"
    assert quor_core.query_sessions.__doc__.startswith("Query sessions across multiple logs")


@pytest.mark.parametrize(
    ("text", "message"),
    [
        ("role:engineer", "Invalid filter format: role:engineer"),
        ("colour=red", "Invalid field: colour"),
        ("note~a=b", "Invalid field: note~a"),
    ],
)
def test_parse_failures(text, message):
    with pytest.raises(ValueError) as info:
        Filter.parse(text)
    assert str(info.value) == message


def test_parse_needs_a_str():
    with pytest.raises(TypeError, match="argument 'filter_str'"):
        Filter.parse(3)


def closed(day, hour, minutes, **fields):
    start = at(day, hour)
    return Session(start, end=start + datetime.timedelta(minutes=minutes), **fields)


def test_groups_by_the_filtered_values():
    logs = [
        Log(MARCH_1, LONDON, [
            closed(MARCH_1, 9, 90, role="engineer", subject="Q1 report"),
            Session(at(MARCH_1, 12), role="engineer", subject="Q1 report"),
            closed(MARCH_1, 13, 30, role="engineer", subject="Planning"),
            closed(MARCH_1, 14, 15, role="engineer", subject="replan REPORT"),
        ])
    ]
    filters = [Filter.parse("role=engineer"), Filter.parse("subject~report")]
    result = quor_core.query_sessions(logs, filters, None, None)
    assert result == {("engineer", "Q1 report"): 5400, ("engineer", "replan REPORT"): 900}
    assert all(type(v) is int for v in result.values())


def test_contains_never_matches_a_missing_value():
    logs = [Log(MARCH_1, LONDON, [closed(MARCH_1, 9, 10, title="Planning"), closed(MARCH_1, 10, 10)])]
    assert quor_core.query_sessions(logs, (Filter.parse("title~PLAN"),), None, None) == {("Planning",): 600}
    assert quor_core.query_sessions(logs, [], None, None) == {(): 1200}


@pytest.mark.parametrize(
    ("from_date", "to_date", "seconds"),
    [(MARCH_2, None, 120), (MARCH_2, MARCH_2, 120), (None, MARCH_1, 60), (None, None, 180)],
)
def test_date_bounds_are_inclusive(from_date, to_date, seconds):
    logs = [Log(MARCH_1, LONDON, [closed(MARCH_1, 9, 1)]), Log(MARCH_2, LONDON, [closed(MARCH_2, 9, 2)])]
    assert quor_core.query_sessions(logs, [], from_date, to_date) == {(): seconds}


@pytest.mark.parametrize(
    ("args", "name"),
    [
        (("logs", [], None, None), "logs"),
        (([1], [], None, None), "logs"),
        (([], ["role=x"], None, None), "filters"),
        (([], [], "2025-03-01", None), "from_date"),
        (([], [], None, 5), "to_date"),
    ],
)
def test_argument_types(args, name):
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        quor_core.query_sessions(*args)


def test_a_datetime_is_no_date():
    with pytest.raises(ValueError):
        quor_core.query_sessions([], [], datetime.datetime(2025, 3, 1, 9), None)


def selection_logs() -> list:
    def worked(title: str, hour: int, **values) -> Session:
        return Session(at(MARCH_1, hour), title, end=at(MARCH_1, hour, 45), **values)

    busy = Log(MARCH_1, LONDON, [worked("Build", 9, role="acme:engineer", trackers=["acme:PRJ-1"]),
                                 worked("Ops", 10, role="initech:engineer"),
                                 worked("Lunch", 12)])
    quiet = Log(MARCH_2, LONDON, [])
    return [busy, quiet]


@pytest.mark.parametrize(("filters", "titles"), [
    (["client=acme"], ["Build"]),
    (["tracker=PRJ-1"], ["Build"]),  # the bare id of the one tracker in use
    (["client!=acme", "title~o"], ["Ops"]),
    (["role=initech:engineer"], ["Ops"]),
])
def test_select_logs_keeps_the_sessions_every_filter_passes(filters, titles):
    logs = selection_logs()
    selected = quor_core.select_logs(logs, filters)
    assert [s.title for s in selected[0].timeline] == titles
    assert selected[1] is logs[1]  # a log whose sessions all pass is returned as it is


@pytest.mark.parametrize(("filters", "message"), [
    (["role=engineer"], "The role 'engineer' in the filter matches several values: "
                        "'acme:engineer', 'initech:engineer'"),
    (["client"], "Invalid filter format: client"),
    (["colour=red"], "Invalid field: colour"),
])
def test_select_logs_refuses_what_it_cannot_read(filters, message):
    with pytest.raises(ValueError) as caught:
        quor_core.select_logs(selection_logs(), filters)
    assert str(caught.value) == message
    assert caught.value.code == "invalid_input"
