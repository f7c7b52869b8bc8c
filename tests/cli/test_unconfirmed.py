"""A stop forgotten: a session the next start closed after it ran longer
than long_session_hours is flagged by every view, named by check, and not
billed until it is confirmed or given its real end."""
import datetime

import pytest

from cli_helpers import LONDON, install_example_plugins

MON, TUE = datetime.date(2025, 3, 3), datetime.date(2025, 3, 4)
MARK = "[unconfirmed: closed by the next start]"
FLAG_TUE = ("2025-03-04 session 1, 00:00-09:00 'Build', is unconfirmed: the next start closed "
            "it, and it is not billed until confirmed (quor confirm 2025-03-04 1)")


def moment(day, hour, minute=0):
    return datetime.datetime(day.year, day.month, day.day, hour, minute, tzinfo=LONDON)


@pytest.fixture
def forgot(quor, ledger, clock):
    """acme's Build started on Monday at 16:00 and left running; Tuesday's
    start of Mail at 09:00 closed it after 17 hours; Mail stopped at 10:00.
    Now is Wednesday morning."""
    install_example_plugins(ledger)
    clock.set(moment(MON, 16))
    quor("start", "Build", "-r", "acme:engineer", "-f")
    clock.set(moment(TUE, 9))
    started = quor("start", "Mail")
    clock.set(moment(TUE, 10))
    quor("stop")
    clock.set(moment(TUE + datetime.timedelta(days=1), 9))
    return started


def notes(ledger, day):
    from quor_core import Workspace

    return [s.note for s in Workspace().logs.get_log(day).timeline]


def test_start_marks_the_session_and_says_how_to_settle_it(forgot, ledger):
    assert forgot.stdout.splitlines()[0] == "Stopped Build [role acme:engineer] after 17:00"
    assert forgot.stderr.splitlines()[-1] == (
        "'Build' is not billed until confirmed: keep it as it is with quor confirm 2025-03-04 1, "
        "or give its end with the quor stop --at above")
    assert notes(ledger, MON) == [MARK] and notes(ledger, TUE) == [MARK, None]
    # The mark is a note to any reader of the file: the day reads as before.
    assert f'note     = "{MARK}"' in (ledger / "logs" / "2025-03-04.toml").read_text()


@pytest.mark.parametrize("argv, code, where", [
    (["day", "2025-03-04"], 0, "stderr"),
    (["week", "2025-03-04"], 0, "stderr"),
    (["report", "--from", "2025-03-03", "--to", "2025-03-04"], 0, "stderr"),
    (["check"], 1, "stdout"),
])
def test_every_view_flags_it_and_check_names_the_fix(quor, forgot, argv, code, where):
    said = getattr(quor(*argv, code=code), where)
    if argv[0] == "check":
        assert ("logs/2025-03-04.toml: 2025-03-04 session 1, 00:00-09:00 'Build', was closed by "
                "the next start: not billed until confirmed. Give its end (quor modify 2025-03-04 "
                "1 --end HH:MM, or quor stop --at 'DAY HH:MM' for one carried past midnight) or "
                "keep it (quor confirm 2025-03-04 1)") in said.splitlines()
        assert "logs/2025-03-03.toml: 2025-03-03 session 1, 16:00-24:00 'Build'" in said
    else:
        assert FLAG_TUE in said.splitlines()
    if argv[0] in ("week", "report"):
        assert "2025-03-03 session 1, 16:00-24:00 'Build', is unconfirmed" in said


def test_the_day_shows_the_flag_in_its_own_column(quor, forgot):
    out = quor("day", "2025-03-04").stdout.splitlines()
    assert out[1].split()[-1] == "unconfirmed"
    assert out[2].split()[-1] == "yes" and "yes" not in out[3]
    assert MARK not in "".join(out)


@pytest.mark.parametrize("fix, sent, refused", [
    # Kept as it is: both days' parts go, 17 hours.
    (["confirm", "2025-03-04", "1"], ["2025-03-03.json", "2025-03-04.json"], None),
    # Given its real end: the part after it is dropped, and the mark with it.
    (["stop", "--at", "2025-03-03 18:00"], ["2025-03-03.json"], None),
    # One day's part given an end: the other day's part is still not billed.
    (["modify", "2025-03-03", "1", "--end", "18:00"], [], "2025-03-04"),
])
def test_send_refuses_its_days_until_settled(quor, forgot, ledger, fix, sent, refused):
    folder = ledger / "plugin_state" / "outbox" / "outbox"
    period = ["this week", "-a", "outbox", "--yes"]
    # --force sends what merely overlaps; a forgotten stop is never sent so.
    err = quor("timesheet", "send", *period, "--force", code=1).stderr.splitlines()
    assert [line.split(":")[1:3] for line in err[:-1]] == [[" outbox", " 2025-03-03"],
                                                           [" outbox", " 2025-03-04"]]
    assert "quor confirm 2025-03-03 1" in err[0] and err[-1] == "Error: nothing sent"
    compiled = quor("timesheet", "compile", "2025-03-04", "-a", "outbox", "--force", code=1)
    assert "2025-03-04 not compiled: 2025-03-04 session 1, 00:00-09:00 'Build'" in compiled.stderr
    assert not folder.exists() or not list(folder.iterdir())
    quor(*fix)
    if refused is None:
        quor("timesheet", "send", *period)
        assert sorted(p.name for p in folder.glob("*.json")) == sent
        assert MARK not in "".join(str(n) for day in (MON, TUE) for n in notes(ledger, day))
    else:
        err = quor("timesheet", "send", *period, code=1).stderr
        assert f"outbox: {refused}: {refused} session 1" in err and "2025-03-03:" not in err


def test_confirm_refuses_a_session_no_start_closed(quor, forgot):
    err = quor("confirm", "2025-03-04", "2", code=1).stderr
    assert err == ("Error: Session 2 of 2025-03-04 was not closed by a start after running long: "
                   "nothing to confirm\n")
