"""Periods, report --by day/week/month, week, month and gaps."""
import csv
import datetime
import io
import json

import pytest

import quor_core
from cli_helpers import write_log

DST_SUNDAY = datetime.date(2025, 3, 30)  # clocks go forward at 01:00 in London
MON, TUE = datetime.date(2025, 3, 31), datetime.date(2025, 4, 1)


@pytest.fixture
def spring(ledger):
    """Three days over a DST change, a week boundary and a month boundary."""
    write_log(ledger, DST_SUNDAY, [
        {"title": "Night shift", "role": "ops", "start": (0, 30), "end": (3, 30)}])  # 2 hours
    write_log(ledger, MON, [
        {"title": "Build", "role": "engineer", "trackers": ["acme:PRJ-1"], "start": (9, 0),
         "end": (10, 0)},
        {"title": "Review", "role": "engineer", "start": (10, 30), "end": (11, 0)},
        {"title": "Pairing", "role": "lead", "trackers": ["acme:PRJ-1", "acme:OPS-7"],
         "start": (10, 45), "end": (12, 0)},
        {"title": "Forgot", "start": (16, 0)}])
    write_log(ledger, TUE, [
        {"title": "Build", "role": "engineer", "start": (9, 0), "end": (9, 45)},
        {"title": "Build", "role": "engineer", "start": (9, 50), "end": (10, 0)}])
    return ledger


def report_csv(quor, *args):
    rows = list(csv.reader(io.StringIO(quor("report", *args, "--format", "csv").stdout)))
    return [(r[0], int(r[1])) for r in rows[1:]]


@pytest.mark.parametrize("by, expected", [
    ("day", [("2025-03-30", 7200), ("2025-03-31", 9900), ("2025-04-01", 3300)]),
    ("week", [("2025-W13", 7200), ("2025-W14", 13200)]),
    ("month", [("2025-03", 17100), ("2025-04", 3300)]),
])
def test_report_by_period_in_time_order(quor, spring, by, expected):
    assert report_csv(quor, "--by", by) == expected
    document = json.loads(quor("report", "--by", by, "--format", "json").stdout)
    assert [(g[by], g["seconds"]) for g in document["groups"]] == expected
    table = quor("report", "--by", by).stdout.splitlines()
    assert [line.split()[0] for line in table[1:-1]] == [value for value, _ in expected]


def test_report_by_day_keeps_filters(quor, spring):
    assert report_csv(quor, "--by", "day", "role=engineer") == [("2025-03-31", 5400),
                                                                ("2025-04-01", 3300)]


def period_of(quor, *args):
    document = json.loads(quor("report", *args, "--format", "json").stdout)
    return document["from"], document["to"]


def test_periods_in_words(quor, ledger):
    today = quor_core.Workspace().today()
    monday = today - datetime.timedelta(days=today.weekday())
    first_of_month = today.replace(day=1)
    last_month_end = first_of_month - datetime.timedelta(days=1)
    day = datetime.timedelta(days=1)
    cases = {
        "today": (today, today),
        "Yesterday": (today - day, today - day),
        "this week": (monday, monday + 6 * day),
        "last  week": (monday - 7 * day, monday - day),
        "this month": (first_of_month, (first_of_month + 31 * day).replace(day=1) - day),
        "last month": (last_month_end.replace(day=1), last_month_end),
        "2024-02": (datetime.date(2024, 2, 1), datetime.date(2024, 2, 29)),
        "2023": (datetime.date(2023, 1, 1), datetime.date(2023, 12, 31)),
        "2025-03-04": (datetime.date(2025, 3, 4), datetime.date(2025, 3, 4)),
    }
    for words, (first, last) in cases.items():
        assert period_of(quor, "--period", words) == (first.isoformat(), last.isoformat()), words
    assert period_of(quor, "--from", "2025-03-04") == ("2025-03-04", today.isoformat())


@pytest.mark.parametrize("args, message", [
    (("--period", "fortnight"), "'fortnight' is not a period"),
    (("--period", "2025-13"), "has no month 13"),
    (("--period", "today", "--from", "2025-03-01"), "--period cannot be combined"),
])
def test_range_mistakes_are_usage_errors(quor, ledger, args, message):
    assert message in " ".join(quor("report", *args, code=2).stderr.split())


def test_export_takes_a_period_or_a_lone_from(quor, spring):
    march = quor("export", "--period", "2025-03", "--format", "csv").stdout
    assert [r["date"] for r in csv.DictReader(io.StringIO(march))] == ["2025-03-30"] + [
        "2025-03-31"] * 4
    since = quor("export", "--from", "2025-04-01", "--format", "json").stdout
    assert [s["date"] for s in json.loads(since)] == ["2025-04-01"] * 2
    assert "Missing option '--from'" in quor("export", "--format", "csv", code=2).stderr


def test_week_shows_every_day_with_its_total(quor, spring):
    lines = quor("week", "2025-04-01").stdout.splitlines()
    assert lines[0] == "Week 14: 2025-03-31 to 2025-04-06"
    assert lines[1].split() == ["day", "total"]
    assert [line.split() for line in lines[2:4]] == [["Mon", "2025-03-31", "2:45"],
                                                     ["Tue", "2025-04-01", "0:55"]]
    assert len(lines) == 2 + 7 + 1 and lines[-1].split() == ["total", "3:40"]
    assert quor("week", "2025-03-30").stdout.splitlines()[1 + 7].split() == ["Sun", "2025-03-30",
                                                                             "2:00"]


def test_week_by_a_field(quor, spring):
    lines = quor("week", "2025-03-31", "--by", "tracker").stdout.splitlines()
    assert lines[1].split() == ["day", "acme:PRJ-1", "(no", "tracker)", "acme:OPS-7", "total"]
    assert lines[2].split() == ["Mon", "2025-03-31", "2:15", "0:30", "1:15", "2:45"]
    assert lines[3].split() == ["Tue", "2025-04-01", "0:55", "0:55"]
    assert lines[-1].split() == ["total", "2:15", "1:25", "1:15", "3:40"]


def test_week_folds_many_values_into_other(quor, ledger):
    write_log(ledger, MON, [{"title": f"t{n}", "start": (8 + n, 0), "end": (8 + n, 5 * (n + 1))}
                            for n in range(7)])
    header = quor("week", "2025-03-31", "--by", "title").stdout.splitlines()[1].split()
    assert header == ["day", "t6", "t5", "t4", "t3", "(other)", "total"]
    monday = quor("week", "2025-03-31", "--by", "title").stdout.splitlines()[2].split()
    assert monday[-2:] == ["0:30", "2:20"]  # t0 to t2 fold: 5 + 10 + 15 minutes


def test_month(quor, spring):
    lines = quor("month", "2025-03", "--by", "role").stdout.splitlines()
    assert lines[0] == "March 2025" and len(lines) == 2 + 31 + 1
    assert lines[1].split() == ["day", "ops", "engineer", "lead", "total"]
    assert lines[-3].split() == ["Sun", "2025-03-30", "2:00", "2:00"]
    assert lines[-2].split() == ["Mon", "2025-03-31", "1:30", "1:15", "2:45"]
    assert lines[-1].split() == ["total", "2:00", "1:30", "1:15", "4:45"]


def test_gaps_between_first_start_and_last_end(quor, spring):
    lines = quor("gaps", "--from", "2025-03-30", "--to", "2025-04-01").stdout.splitlines()
    assert [line.split() for line in lines] == [
        ["day", "from", "to", "gap"],
        ["Mon", "2025-03-31", "10:00", "10:30", "0:30"],
        ["Mon", "2025-03-31", "12:00", "16:00", "4:00"],  # the open session covers the rest
        ["Tue", "2025-04-01", "09:45", "09:50", "0:05"],
        ["total", "4:35"]]
    longer = quor("gaps", "--period", "2025-03", "--min", "30").stdout.splitlines()
    assert [line.split()[-1] for line in longer] == ["gap", "0:30", "4:00", "4:30"]
    assert quor("gaps", "--period", "2025-03-30").stdout == "No gaps in this range.\n"
