"""Clients, client and tracker filters, amounts at the rates of rates.toml, overlaps."""
import csv
import datetime
import io
import json
import zoneinfo

import pytest

from cli_helpers import write_log

MON, TUE = datetime.date(2025, 3, 3), datetime.date(2025, 3, 4)
RATES = 'currency = "EUR"\n[rate]\nacme = 90\n"acme:reviewer" = 120\nglobex = 10.01\ninitech = 0.3\n'


@pytest.fixture
def clients(ledger):
    """Two days of acme (two roles), globex (three 20-minute sessions), a
    half-cent initech session, one session of no client and one of two."""
    write_log(ledger, MON, [
        {"title": "Build", "role": "acme:engineer", "trackers": ["acme:PRJ-1"],
         "start": (9, 0), "end": (10, 20)},
        {"title": "Review", "role": "acme:reviewer", "start": (10, 30), "end": (11, 20)},
        {"title": "Ops", "trackers": ["globex:OPS-7"], "start": (12, 0), "end": (12, 20)},
        {"title": "Ops", "subject": "globex:infra", "start": (13, 0), "end": (13, 20)},
        {"title": "Admin", "start": (14, 0), "end": (15, 0)}])
    write_log(ledger, TUE, [
        {"title": "Ops", "trackers": ["globex:OPS-7"], "start": (9, 0), "end": (9, 20)},
        {"title": "Sync", "role": "acme:engineer", "trackers": ["globex:OPS-7"],
         "start": (10, 0), "end": (10, 30)},
        {"title": "Call", "role": "initech:advisor", "start": (11, 0), "end": (11, 5)}])
    (ledger / "rates.toml").write_text(RATES)
    return ledger


def rows(quor, *args, code=0):
    result = quor("report", *args, "--format", "csv", code=code)
    return list(csv.reader(io.StringIO(result.stdout)))


def test_amounts_by_client_to_the_cent(quor, clients):
    """Each row is priced once: globex's three sessions of 3.34 each make
    10.01, not 10.02; initech's 0.025 rounds half up; no rate is never 0."""
    assert rows(quor, "--by", "client", "--amounts") == [
        ["client", "seconds", "time", "amount", "currency", "no_rate_seconds"],
        ["acme", "7800", "2:10", "220.00", "EUR", "0"],
        ["globex", "3600", "1:00", "10.01", "EUR", "0"],
        ["", "3600", "1:00", "no rate", "EUR", "3600"],
        ["(several: acme, globex)", "1800", "0:30", "no rate", "EUR", "1800"],
        ["initech", "300", "0:05", "0.03", "EUR", "0"],
    ]
    document = json.loads(quor("report", "--by", "client", "--amounts", "--format", "json").stdout)
    assert document["currency"] == "EUR"
    assert document["total"] == {"amount": "230.04", "no_rate_seconds": 5400}
    assert document["groups"][2] == {"client": None, "seconds": 3600, "amount": None,
                                     "no_rate_seconds": 3600}
    table = quor("report", "--by", "client", "--amounts").stdout.splitlines()
    assert table[0].split() == ["client", "time", "share", "EUR"]
    assert table[-1].split() == ["total", "4:45", "230.04", "+", "1:30", "no", "rate"]


def test_amounts_of_other_rows_mix_rates(quor, clients):
    # Build (acme 90) and Review (acme:reviewer 120) in one row by day.
    assert rows(quor, "--by", "day", "--amounts", "client=acme")[1:] == [
        ["2025-03-03", "7800", "2:10", "220.00", "EUR", "0"]]
    by_tracker = rows(quor, "--by", "tracker", "--amounts")
    assert by_tracker[1][:5] == ["", "8100", "2:15", "103.36", "EUR"]
    assert by_tracker[1][5] == "3600"


@pytest.mark.parametrize("text, message", [
    ('currency = "EUR"\n[rate]\nacme = "ninety"\n', "rate.acme must be a number"),
    ('currency = "EUR"\n[rate]\nacme = -1\n', "rate.acme must be a number of 0 or more"),
    ('currency = "euro"\n', "currency must be a three-letter currency code"),
    ('currency = "EUR"\nrates = {}\n', "rates is not a key of the rates file"),
    ('currency = "EUR"\nrate = 90\n', "rate must be a table"),
    ('currency = "EUR"\n[rate]\n"acme:" = 1\n', "rate.'acme:' must name a client"),
    ("currency = \n", "not valid TOML"),
])
def test_a_bad_rates_file_is_one_line_naming_the_key(quor, clients, text, message):
    (clients / "rates.toml").write_text(text)
    error = quor("report", "--amounts", code=1).stderr
    assert error.startswith(f"Error: {clients / 'rates.toml'}: ") and message in error
    assert error.count("\n") == 1


@pytest.mark.parametrize("rate, message", [
    ("0.0000001", "rate.acme has more than 6 decimals; a rate is kept to the millionth"),
    ('"1e-7"', "rate.acme has more than 6 decimals; a rate is kept to the millionth"),
    ("1000000000000", "rate.acme must be less than 1000000000000"),
    ('"1e400"', "rate.acme must be less than 1000000000000"),
    ("inf", "rate.acme must be a number of 0 or more"),
    ('"NaN"', "rate.acme must be a number of 0 or more"),
    ('"-0.5"', "rate.acme must be a number of 0 or more"),
    ("true", "rate.acme must be a number of the currency per hour"),
    ("[90]", "rate.acme must be a number of the currency per hour"),
    ('"9 0"', "rate.acme must be a number of the currency per hour, not '9 0'"),
    ('"1__0"', "rate.acme must be a number of the currency per hour, not '1__0'"),
    ('"90."', None), ('".5"', None),
])
def test_a_rate_is_a_decimal_kept_to_the_millionth(quor, clients, rate, message):
    """A rate finer than a millionth or of a trillion or more is refused,
    never rounded; texts read as decimals do."""
    (clients / "rates.toml").write_text(RATES.replace("acme = 90", f"acme = {rate}"))
    if message is None:
        quor("report", "--amounts")
        return
    error = quor("report", "--amounts", code=1).stderr
    assert error == f"Error: {clients / 'rates.toml'}: {message}\n"


@pytest.mark.parametrize("rate, amount", [
    ('"90.000000"', "120.83"), ('" 1_0.5 "', "14.83"), ('"1e1"', "14.17"), ("90.1", "120.97"),
    ("0.000001", "0.83"), ('"999999999999.999999"', "1333333333334.17"),
])
def test_rates_read_exactly_as_written(quor, clients, rate, amount):
    """acme: 1:20 at the client's rate beside 0:50 at 1, rounded once; a
    TOML float means the decimal it is written as, not its binary value."""
    (clients / "rates.toml").write_text(
        RATES.replace("acme = 90", f"acme = {rate}").replace('"acme:reviewer" = 120', '"acme:reviewer" = 1'))
    assert rows(quor, "--by", "client", "--amounts")[1][3] == amount


def test_amounts_without_a_rates_file(quor, clients):
    (clients / "rates.toml").unlink()
    assert "No rates: write" in quor("report", "--amounts", code=3).stderr
    assert rows(quor, "--by", "client")[0] == ["client", "seconds", "time"]


@pytest.mark.parametrize("currency, amount", [("JPY", "220"), ("KWD", "220.000")])
def test_amounts_round_to_the_currency_minor_unit(quor, clients, currency, amount):
    (clients / "rates.toml").write_text(RATES.replace("EUR", currency))
    assert rows(quor, "--by", "client", "--amounts")[1][3] == amount


@pytest.mark.parametrize("filters, expected", [
    (["tracker=acme:PRJ-1"], [["Build", "4800"]]),
    (["tracker=PRJ-1"], [["Build", "4800"]]),
    (["tracker~ops"], [["Ops", "2400"], ["Sync", "1800"]]),
    (["client=globex"], [["Ops", "3600"]]),
    (["client!=acme", "title!=Ops"], [["Call", "300"]]),
    (["client~ACM", "role~review"], [["Review", "3000"]]),
])
def test_client_and_tracker_filters(quor, clients, filters, expected):
    assert [r[:2] for r in rows(quor, *filters)[1:]] == expected


def test_a_filter_on_a_role_named_like_a_client_says_why(quor, clients):
    result = quor("report", "role=acme")
    assert result.stdout == "No recorded time in this range.\n"
    assert "'acme' is a client, not a role: filter with client=acme" in result.stderr
    assert quor("report", "tracker=PRJ-9").stderr == ""


def test_week_and_month_by_client(quor, clients):
    week = quor("week", "2025-03-03", "--by", "client").stdout.splitlines()
    assert week[1].split() == ["day", "acme", "(no", "client)", "globex",
                               "(several:", "acme,", "globex)", "initech", "total"]
    assert week[2].split() == ["Mon", "2025-03-03", "2:10", "1:00", "0:40", "3:50"]
    month = quor("month", "2025-03", "--by", "client").stdout
    assert "acme" in month.splitlines()[1]


@pytest.fixture
def overlapping(ledger):
    write_log(ledger, MON, [
        {"title": "Build", "start": (9, 0), "end": (10, 0)},
        {"title": "Review", "start": (9, 30), "end": (10, 30)},
        {"title": "Build", "start": (9, 0), "end": (10, 0)},
        {"title": "Lunch", "start": (12, 0), "end": (13, 0)}])
    write_log(ledger, TUE, [{"title": "Alone", "start": (9, 0), "end": (10, 0)}])
    return ledger


LINE = "2025-03-03: 3 sessions overlap, 1:30 counted twice; quor day 2025-03-03\n"


@pytest.mark.parametrize("command", [["report"], ["report", "--by", "day"],
                                     ["week", "2025-03-03"], ["month", "2025-03"]])
def test_overlaps_are_named_where_time_is_counted(quor, overlapping, command):
    assert quor(*command).stderr == LINE


def test_overlaps_only_of_what_a_report_counts(quor, overlapping):
    assert quor("report", "title!=Review").stderr == (
        "2025-03-03: 2 sessions overlap, 1:00 counted twice; quor day 2025-03-03\n")
    assert quor("report", "title=Lunch").stderr == ""


def test_day_marks_overlapping_rows_and_check_lists_them(quor, overlapping):
    result = quor("day", "2025-03-03")
    lines = result.stdout.splitlines()
    assert lines[1].split()[-1] == "overlaps"
    assert [line.split()[5:] for line in lines[2:6]] == [
        ["09:00,", "09:30"], ["09:00,", "09:30"], ["09:00,", "09:00"], []]
    assert result.stderr == "2025-03-03: 3 sessions overlap, 1:30 counted twice\n"
    assert "overlaps" not in quor("day", "2025-03-04").stdout
    check = quor("check", code=1).stdout
    assert check == ("logs/2025-03-03.toml: 3 sessions overlap, 1:30 counted twice; "
                     "quor day 2025-03-03\n")


@pytest.mark.parametrize("spans, overlap", [
    ([("2025-03-03T09:00+00:00", "2025-03-03T10:00+00:00"),
      ("2025-03-03T10:00+00:00", "2025-03-03T11:00+00:00")], False),
    ([("2025-03-03T11:00+00:00", "2025-03-03T12:00+00:00"),
      ("2025-03-03T09:00+00:00", "2025-03-03T11:30+00:00")], True),
    ([("2025-03-03T09:00+00:00", "2025-03-03T17:00+00:00"),
      ("2025-03-03T10:00+00:00", "2025-03-03T10:30+00:00"),
      ("2025-03-03T16:00+00:00", "2025-03-03T18:00+00:00")], True),
    # The night the clocks go back: by their wall times these two follow each
    # other, by their instants the second (00:30-01:15 UTC) overlaps the first.
    ([("2026-10-25T02:10+01:00", "2026-10-25T02:20+01:00"),
      ("2026-10-25T02:30+02:00", "2026-10-25T02:15+01:00")], True),
    ([("2025-03-03T09:00+00:00", "2025-03-03T09:00+00:00"),
      ("2025-03-03T08:00+00:00", "2025-03-03T10:00+00:00")], False),
    ([("2025-03-03T09:00+00:00", "2025-03-03T10:00+00:00"),
      ("2025-03-03T09:50+00:00", "2025-03-03T09:20+00:00")], False),
])
def test_a_day_overlaps_by_the_instants_of_its_sessions(spans, overlap):
    """The report's search and quor day's marks read one rule, by instants."""
    import quor_core
    from quor_core import models

    berlin = zoneinfo.ZoneInfo("Europe/Berlin")

    def moment(text: str) -> datetime.datetime:
        return datetime.datetime.fromisoformat(text).astimezone(berlin)

    sessions = [models.Session(moment(start), "t", end=moment(end)) for start, end in spans]
    log = models.Log(sessions[0].start.date(), berlin, sessions)
    assert quor_core._report.overlapping_days([log], []) == ([0] if overlap else [])
    assert bool(quor_core.quor_core._front.overlap_pairs(log.timeline)) == overlap


@pytest.mark.parametrize("line, name, closest", [
    ('"acme:reviewr" = 1', "rate.acme:reviewr", "acme:reviewer"),
    ('"acme:Reviewer" = 1', "rate.acme:Reviewer", "acme:reviewer"),
    ("reviewer = 1", "rate.reviewer", "acme:reviewer"),
    ('[rate."2025-03-04"]\nacmee = 1', "rate.2025-03-04.acmee", "acme"),
])
def test_a_rates_key_naming_no_client_or_role_is_refused(quor, clients, line, name, closest):
    """A typo would price that time at the client's rate: every amount and
    check refuse it, naming the key and the closest known name."""
    text = RATES + line + "\n" if line.startswith("[") else RATES.replace(
        "[rate]\n", f"[rate]\n{line}\n")
    (clients / "rates.toml").write_text(text)
    said = f"{name} names no client or role of this ledger: did you mean '{closest}'?"
    error = quor("report", "--amounts", code=1).stderr
    assert said in error and error.count("\n") == 1
    assert f"rates.toml: {said}" in quor("check", code=1).stdout.splitlines()
    (clients / "rates.toml").write_text(RATES)
    assert quor("check").stdout == "No problems found.\n"


@pytest.mark.parametrize("dated, monday", [
    ('[rate."2025-03-04"]\nacme = 1000\n', "220.00"),  # from Tuesday: Monday keeps 90
    ('[rate."2025-03-03"]\n"acme:reviewer" = 150\n', "245.00"),  # 50 minutes at 150
    ('[rate."2025-03-01"]\nacme = 60\n[rate."2025-03-03"]\nacme = 30\n', "140.00"),
])
def test_a_dated_rate_prices_the_days_from_its_date(quor, clients, dated, monday):
    (clients / "rates.toml").write_text(RATES + dated)
    assert rows(quor, "--by", "day", "--amounts", "client=acme")[1][3] == monday


@pytest.mark.parametrize("dated, message", [
    ('[rate."2025-13-01"]\nacme = 1\n', "rate.2025-13-01 is not a date"),
    ('[rate."0000-01-01"]\nacme = 1\n', "rate.0000-01-01 is not a date"),
    ('[rate."2025-03-04"]\nacme = "x"\n', "rate.2025-03-04.acme must be a number"),
])
def test_a_bad_dated_rate_is_named(quor, clients, dated, message):
    (clients / "rates.toml").write_text(RATES + dated)
    assert message in quor("report", "--amounts", code=1).stderr
