"""A day or a time typed to any command reads one way: ISO dates and words
alike, and a numeric date whose day and month could swap refused with the
same line by every command, before anything is written."""
import datetime
import pathlib
import shutil

import pytest

from cli_helpers import at, write_log

FRIDAY = datetime.date(2026, 4, 3)

# Each command that takes a day or a time; {d} is the typed day.
COMMANDS = {
    "day": ["day", "{d}"],
    "week": ["week", "{d}"],
    "report --period": ["report", "--period", "{d}"],
    "sessions --from": ["sessions", "--from", "{d}"],
    "track": ["track", "{d} 07:00", "{d} 08:00", "Standup"],
    "track, its end": ["track", "yesterday 07:00", "{d} 08:00", "Standup"],
    "start --at": ["start", "Lunch", "--at", "{d} 12:00"],
    "stop --at": ["stop", "--at", "{d} 17:00"],
    "modify --start": ["modify", "2026-04-03", "1", "--start", "{d} 08:30"],
    "move": ["move", "2026-04-03", "1", "{d} 07:00"],
}


def line(*args: str, d: str) -> list[str]:
    return [a.replace("{d}", d) for a in args]


@pytest.fixture
def saturday(ledger, clock):
    """Saturday noon; Friday's Write 09:00-10:00 and Review, left open at 10:00."""
    clock.set(at(FRIDAY + datetime.timedelta(days=1), 12))
    write_log(ledger, FRIDAY, [{"title": "Write", "start": (9, 0), "end": (10, 0)},
                               {"title": "Review", "start": (10, 0)}])
    return ledger


def files(ledger: pathlib.Path) -> dict[str, bytes]:
    return {str(p.relative_to(ledger)): p.read_bytes() for p in sorted(ledger.rglob("*"))
            if p.is_file()}


@pytest.mark.parametrize("typed, readings", [
    ("03/04/2026", "2026-04-03 (3 April) or 2026-03-04 (4 March)"),
    ("03-04-2026", "2026-04-03 (3 April) or 2026-03-04 (4 March)"),
    ("3/4/26", "2026-04-03 (3 April) or 2026-03-04 (4 March)"),
    ("12.01.2026", "2026-01-12 (12 January) or 2026-12-01 (1 December)"),
])
@pytest.mark.parametrize("command", COMMANDS)
def test_an_ambiguous_numeric_date_is_refused_alike_and_nothing_is_written(
        quor, saturday, command, typed, readings):
    before = files(saturday)
    result = quor(*line(*COMMANDS[command], d=typed), code=1)
    assert result.stderr == (f"Error: '{typed}' is ambiguous: write the date as YYYY-MM-DD, "
                             f"here {readings}\n")
    assert result.stdout == ""
    assert files(saturday) == before


READING = ("day", "week", "report --period", "sessions --from")


@pytest.mark.parametrize("command", COMMANDS)
def test_an_iso_date_its_words_and_yesterday_read_alike(quor, saturday, tmp_path, command):
    """Each form runs on a fresh copy of the same ledger: what is shown and
    what is written must not differ, and Friday is what they name."""
    pristine = tmp_path / "pristine"
    shutil.copytree(saturday, pristine)
    outcomes = []
    for typed in ("2026-04-03", "3 April", "yesterday"):
        shutil.rmtree(saturday)
        shutil.copytree(pristine, saturday)
        refused = command == "start --at"  # Review runs on, carried into today: a conflict
        result = quor(*line(*COMMANDS[command], d=typed), code=4 if refused else 0)
        outcomes.append((result.stdout, result.stderr, files(saturday)))
    assert outcomes[0] == outcomes[1] == outcomes[2]
    out, err, written = outcomes[0]
    if command in READING:
        assert "2026-04-03" in out or "Write" in out, out
    elif refused:
        assert "starting a session on 2026-04-03" in err
    else:
        assert written["logs/2026-04-03.toml"] != files(pristine)["logs/2026-04-03.toml"]


@pytest.mark.parametrize("typed, iso", [("13/04/2026", "2026-04-13"), ("31.01.26", "2026-01-31"),
                                        ("3/3/2026", "2026-03-03")])
def test_a_numeric_date_only_one_order_reads_is_taken_as_written(quor, saturday, typed, iso):
    assert quor("day", typed).stdout == quor("day", iso).stdout


def test_a_month_first_date_names_the_day_to_write(quor, saturday):
    assert quor("sessions", "--from", "04/13/2026", code=1).stderr == (
        "Error: '04/13/2026' has no month 13: write the date as YYYY-MM-DD, here 2026-04-13 "
        "(13 April)\n")
