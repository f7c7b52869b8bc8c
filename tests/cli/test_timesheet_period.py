"""Timesheets of a period: compile/sign/submit over days, staleness per audience,
unresolved days refused, and `timesheet send` through the outbox example."""
import datetime
import json

import pytest

from cli_helpers import EXAMPLES, LONDON, install_example_plugins, write_log

pytestmark = pytest.mark.skipif(not EXAMPLES.is_dir(), reason="no example plugins in this tree")

MON, TUE, WED, THU = (datetime.date(2025, 3, d) for d in (3, 4, 5, 6))
ACME = {"title": "Build", "role": "acme:engineer"}
GLOBEX = {"title": "Ops", "trackers": ["globex:OPS-7"]}


def session(kind, start, end, **more):
    return {**kind, "start": start, "end": end, **more}


@pytest.fixture
def week(quor, ledger, clock):
    """Outbox audiences for acme ("outbox") and globex; Wednesday has only
    globex work, Thursday none logged. Today is the next Monday."""
    install_example_plugins(ledger)
    (ledger / "remotes" / "globex.toml").write_text(
        'id = "globex"\nplugin = "outbox"\n\n[connection]\nplan = "globex"\n')
    for day in (MON, TUE):
        write_log(ledger, day, [session(ACME, (9, 0), (12, 0)), session(GLOBEX, (13, 0), (14, 0))])
    write_log(ledger, WED, [session(GLOBEX, (9, 0), (10, 30))])
    clock.set(datetime.datetime(2025, 3, 10, 9, 0, tzinfo=LONDON))
    return ledger


def outbox(ledger, audience="outbox"):
    folder = ledger / "plugin_state" / audience / "outbox"
    return sorted(p.name for p in folder.glob("*.json")) if folder.is_dir() else []


def test_compile_a_week_skips_and_says_empty_days(quor, week):
    result = quor("timesheet", "compile", "--period", "last week", "-a", "outbox")
    assert result.stdout.splitlines() == [
        "Compiled outbox for 2025-03-03: 1 session", "Compiled outbox for 2025-03-04: 1 session",
        "2025-03-05: no outbox sessions", *[f"2025-03-{d:02d}: no log" for d in (6, 7, 8, 9)]]
    assert not (week / "timesheets" / "outbox" / "2025-03-05.json").exists()
    assert quor("timesheet", "compile", "2025-03-05", "-a", "outbox", "--allow-empty").stdout == (
        "Compiled outbox for 2025-03-05: 0 sessions\n")
    both = quor("timesheet", "compile", "--from", "2025-03-05", "--to", "2025-03-05").stdout
    assert sorted(both.splitlines()) == ["2025-03-05: no outbox sessions",
                                         "Compiled globex for 2025-03-05: 1 session"]
    quor("identity", "create", "alice")
    signed = quor("timesheet", "sign", "--from", "2025-03-03", "--to", "2025-03-06", "-a", "globex",
                  "-i", "alice").stdout.splitlines()
    assert signed == ["2025-03-03: no globex timesheet", "2025-03-04: no globex timesheet",
                      "Signed globex for 2025-03-05 as alice", "2025-03-06: no globex timesheet"]
    assert quor("timesheet", "submit", "--period", "last week", "-a", "globex").stdout.count(
        "Submitted") == 1
    assert outbox(week, "globex") == ["2025-03-05.json"]


@pytest.mark.parametrize("args", [["2025-03-03", "--period", "last week"], ["--to", "2025-03-03"]])
def test_a_day_and_a_period_do_not_mix(quor, week, args):
    assert "Error:" in quor("timesheet", "compile", *args, code=2).stderr


def test_a_stale_timesheet_is_refused_and_staleness_is_per_audience(quor, week):
    quor("timesheet", "compile", "2025-03-03")
    delivered = week / "plugin_state" / "outbox" / "outbox" / "2025-03-03.json"
    # Another client's change leaves acme's timesheet current.
    write_log(week, MON, [session(ACME, (9, 0), (12, 0)), session(GLOBEX, (13, 0), (15, 0))])
    assert quor("timesheet", "stale").stdout.splitlines()[1].split()[:2] == ["2025-03-03", "globex"]
    assert len(quor("timesheet", "stale").stdout.splitlines()) == 2
    quor("timesheet", "submit", "2025-03-03", "-a", "outbox")
    first = delivered.read_bytes()
    # Its own change makes it stale: submit refuses and sends nothing.
    write_log(week, MON, [session(ACME, (9, 0), (12, 30)), session(GLOBEX, (13, 0), (15, 0))])
    result = quor("timesheet", "submit", "2025-03-03", "-a", "outbox", code=1)
    assert result.stderr == (
        "Error: outbox: not submitted: its sessions of 2025-03-03 changed since it was compiled: "
        "recompile with quor timesheet compile 2025-03-03 -a outbox, or pass --force\n")
    assert delivered.read_bytes() == first
    quor("timesheet", "compile", "2025-03-03", "-a", "outbox")
    quor("timesheet", "submit", "2025-03-03", "-a", "outbox")
    assert json.loads(delivered.read_bytes())["timeline"][0]["end"] == "2025-03-03T12:30:00+00:00"
    assert quor("check", code=1).stdout.count("stale") == 1  # globex's only


@pytest.mark.parametrize("sessions, named", [
    ([session(ACME, (9, 0), (10, 0), note="late [other title: Checkout redesign QA]")],
     "09:00-10:00 'Build' holds a merge note \"late [other title: Checkout redesign QA]\""),
    ([session(ACME, (9, 0), (10, 0)), session(ACME, (9, 0), (10, 0))],
     "09:00-10:00 'Build' and 09:00-10:00 'Build' overlap"),
])
def test_an_unresolved_day_is_not_compiled(quor, week, sessions, named):
    write_log(week, THU, [*sessions, session(GLOBEX, (13, 0), (14, 0))])
    result = quor("timesheet", "compile", "2025-03-06", "-a", "outbox", code=1)
    assert result.stderr == (f"Error: outbox: 2025-03-06 not compiled: {named}: "
                             "resolve them with quor edit 2025-03-06, or pass --force\n")
    assert not (week / "timesheets" / "outbox" / "2025-03-06.json").exists()
    quor("timesheet", "compile", "2025-03-06", "-a", "globex")  # its own sessions are resolved
    quor("timesheet", "compile", "2025-03-06", "-a", "outbox", "--force")
    assert "Error: outbox: 2025-03-06" in quor("timesheet", "send", "2025-03-06", "-a", "outbox",
                                               "--yes", code=1).stderr


LUNCH = {"title": "Lunch"}  # no client


@pytest.mark.parametrize("other, named", [
    (session(GLOBEX, (13, 0), (17, 0)),
     "13:00-17:00 'Ops' (globex) and 15:00-16:00 'Build' (acme) overlap: that time is billed to both"),
    (session(LUNCH, (15, 30), (16, 30)),
     "15:00-16:00 'Build' (acme) and 15:30-16:30 'Lunch' (no client) overlap: that time is billed "
     "to both"),
])
def test_an_hour_billed_to_two_clients_is_not_sent(quor, week, other, named):
    """acme's 15:00-16:00 inside another client's session, or one without a
    client: each audience holds one session, and together they bill that
    hour twice. check and report --amounts name the pair too."""
    write_log(week, THU, [session(ACME, (15, 0), (16, 0)), other])
    result = quor("timesheet", "send", "2025-03-06", "-a", "outbox", "-a", "globex", "--yes",
                  code=1)
    lines = result.stderr.splitlines()
    assert f"Error: outbox: 2025-03-06: {named}" in lines
    if other["title"] == "Ops":
        assert f"Error: globex: 2025-03-06: {named}" in lines
    assert lines[-1] == ("Error: nothing sent: resolve these days, or pass --force to send them "
                         "as they are")
    assert outbox(week) == [] and outbox(week, "globex") == []
    assert not (week / "timesheets").joinpath("outbox", "2025-03-06.json").exists()
    assert named in quor("check", code=1).stdout
    (week / "rates.toml").write_text('currency = "EUR"\n[rate]\nacme = 90\nglobex = 80\n')
    report = quor("report", "--period", "2025-03-06", "client=acme", "--amounts")
    assert f"2025-03-06: {named}; quor day 2025-03-06" in report.stderr
    # compile refuses it too, unless forced; send sends it when forced
    assert named in quor("timesheet", "compile", "2025-03-06", "-a", "outbox", code=1).stderr
    quor("timesheet", "compile", "2025-03-06", "-a", "outbox", "--force")
    quor("timesheet", "send", "2025-03-06", "-a", "outbox", "--yes", "--force")
    assert outbox(week) == ["2025-03-06.json"]


def test_apart_or_without_clients_nothing_is_billed_twice(quor, week):
    write_log(week, THU, [session(ACME, (15, 0), (16, 0)), session(GLOBEX, (16, 0), (17, 0)),
                          session(LUNCH, (12, 0), (13, 0)), session(LUNCH, (12, 30), (13, 30))])
    quor("timesheet", "send", "2025-03-06", "-a", "outbox", "-a", "globex", "--yes")
    assert outbox(week) == ["2025-03-06.json"] and outbox(week, "globex") == ["2025-03-06.json"]
    (week / "rates.toml").write_text('currency = "EUR"\n[rate]\nacme = 90\n')
    assert "billed to both" not in quor("report", "--period", "2025-03-06", "--amounts").stderr
    assert "billed to both" not in quor("check", code=1).stdout  # the two lunches overlap


def test_send_a_week_through_the_outbox(quor, week):
    quor("identity", "create", "alice")
    declined = quor("timesheet", "send", "last week", "-a", "outbox", "-i", "alice",
                    input="n\n", code=1)
    assert declined.stdout.splitlines()[-1] == "Send 2 timesheets to outbox? [y/N]: n"
    assert outbox(week) == [] and not (week / "timesheets" / "outbox").exists()
    result = quor("timesheet", "send", "last week", "-a", "outbox", "-i", "alice", input="y\n")
    lines = result.stdout.splitlines()
    assert lines[:5] == ["2025-03-05: no outbox sessions",
                         *[f"2025-03-{d:02d}: no log" for d in (6, 7, 8, 9)]]
    assert lines[6].split() == ["Mon", "2025-03-03", "outbox", "09:00", "12:00", "Build", "3:00"]
    assert lines[8].split() == ["total", "2", "sessions", "6:00"]
    assert lines[-2:] == ["Submitted outbox for 2025-03-03", "Submitted outbox for 2025-03-04"]
    assert outbox(week) == ["2025-03-03.json", "2025-03-04.json"]
    document = json.loads((week / "plugin_state" / "outbox" / "outbox" / "2025-03-03.json")
                          .read_bytes())
    assert list(document["signatures"]) == ["alice"]
    assert [s["title"] for s in document["timeline"]] == ["Build"]
    again = quor("timesheet", "send", "last week", "-a", "outbox", "--yes").stdout
    assert again.splitlines()[:2] == ["2025-03-03: outbox already sent",
                                      "2025-03-04: outbox already sent"]
    assert again.endswith("Nothing to send.\n")
    # A changed day is compiled again and sent; the other is left alone.
    write_log(week, TUE, [session(ACME, (9, 0), (11, 0))])
    unsigned = quor("timesheet", "send", "last week", "-a", "outbox", "--yes", code=1)
    assert unsigned.stderr.startswith(
        "Error: outbox: 2025-03-04 went out signed by alice: add -i NAME\n")
    changed = quor("timesheet", "send", "last week", "-a", "outbox", "-i", "alice", "--yes")
    assert changed.stdout.splitlines()[-1] == "Submitted outbox for 2025-03-04"
    assert "Submitted outbox for 2025-03-03" not in changed.stdout


def test_send_asks_for_what_the_remote_requires_before_anything(quor, week):
    remote = week / "remotes" / "outbox.toml"
    remote.write_text('require_signatures = ["alice"]\n' + remote.read_text())
    result = quor("timesheet", "send", "last week", "-a", "outbox", "--yes", code=1)
    assert result.stderr == ("Error: outbox: the remote asks for signatures by alice: add -i alice\n"
                             "Error: nothing sent\n")
    assert outbox(week) == []
    assert "No identity 'bob'" in quor("timesheet", "send", "last week", "-a", "outbox", "-i",
                                       "bob", code=3).stderr


def test_summary_prices_each_audience_at_the_rate_of_each_day(quor, week):
    """acme's Monday at 90, its Tuesday at the 100 in force from then on;
    globex has no rate: its time is a row of its own, never priced at 0."""
    (week / "rates.toml").write_text('currency = "EUR"\n[rate]\nacme = 90\n'
                                     '[rate."2025-03-04"]\nacme = 100\n')
    args = ["timesheet", "summary", "--period", "last week", "-a", "outbox", "-a", "globex"]
    assert quor(*args, "--format", "csv").stdout.splitlines() == [
        "audience,days,seconds,hours,rate,amount,currency",
        "globex,3,12600,3:30,no rate,,EUR",
        "outbox,1,10800,3:00,90,270.00,EUR",
        "outbox,1,10800,3:00,100,300.00,EUR"]
    document = json.loads(quor(*args, "--format", "json").stdout)
    assert (document["from"], document["to"], document["total"]) == (
        "2025-03-03", "2025-03-09", "570.00")
    assert document["rows"][1] == {"audience": "outbox", "days": 1, "seconds": 10800,
                                   "rate": "90", "amount": "270.00"}
    table = quor(*args).stdout.splitlines()
    assert table[-1].split() == ["total", "9:30", "570.00"]
    # send shows each session's amount at its day's rate, and the sum.
    sent = quor("timesheet", "send", "last week", "-a", "outbox", "--yes").stdout.splitlines()
    assert sent[6].split()[-2:] == ["3:00", "270.00"] and sent[7].split()[-2:] == ["3:00", "300.00"]
    assert sent[8].split()[-2:] == ["6:00", "570.00"]
    # A typo in a key is refused here too.
    (week / "rates.toml").write_text('currency = "EUR"\n[rate]\nacmee = 90\n')
    assert "rate.acmee names no client" in quor(*args, code=1).stderr


def test_each_sent_line_says_its_amount_and_the_document_holds_none(quor, week):
    """The rate in force on each day prices its line; what the client
    receives is the same document as without rates."""
    (week / "rates.toml").write_text('currency = "EUR"\n[rate]\nacme = 90\n'
                                     '[rate."2025-03-04"]\nacme = 100.5\n')
    lines = quor("timesheet", "send", "last week", "-a", "outbox", "--yes").stdout.splitlines()
    assert lines[-2:] == ["Submitted outbox for 2025-03-03: 3:00, 270.00 EUR",
                          "Submitted outbox for 2025-03-04: 3:00, 301.50 EUR"]
    for day in ("2025-03-03", "2025-03-04"):
        text = (week / "plugin_state" / "outbox" / "outbox" / f"{day}.json").read_text()
        assert not {"270.00", "301.50", "EUR", "rate", "amount"} & set(
            json.dumps(json.loads(text)).replace('"', " ").replace(",", " ").split())
