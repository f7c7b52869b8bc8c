"""`report --amounts` through the native `quor` against the Python command,
byte for byte (as test_native_front compares the other lines): rates that
change within the period, a qualified role's own rate, time without a rate
and time of several clients, every format, and a rates file that is wrong
in each way it can be. One it cannot read as text goes to the Python
command, which words the refusal."""
import datetime
import shutil

import pytest

from cli_helpers import write_log
from test_native_front import (FAKETIME, NATIVE, NOW, both, env_for, files, handed_over,
                               on_terminal, pytestmark, python_command)

MON, TUE = datetime.date(2025, 3, 3), datetime.date(2025, 3, 4)
PLAN = 'source = "acme"\nvalid_from = "2025-01-01"\nroles = ["engineer", "reviewer"]\n'
RATES = ('currency = "EUR"\n[rate]\nacme = 90\n"acme:reviewer" = 120\nglobex = 10.01\n'
         '[rate."2025-03-04"]\nacme = 100.5\n')


@pytest.fixture
def scene(ledger, tmp_path):
    """Monday at the first rates, Tuesday at acme's new one; an hour of no
    client, half an hour of two, and a session running since 10:00."""
    def made(rates: str | None = RATES, name: str = "amounts"):
        path = tmp_path / "scenes" / name
        shutil.copytree(ledger, path)
        write_log(path, MON, [
            {"title": "Build", "role": "acme:engineer", "trackers": ["acme:PRJ-1"],
             "start": (9, 0), "end": (10, 20)},
            {"title": "Review", "role": "acme:reviewer", "start": (10, 30), "end": (11, 20)},
            {"title": "Ops", "trackers": ["globex:OPS-7"], "start": (12, 0), "end": (12, 20)},
            {"title": "Ops", "subject": "globex:infra", "start": (13, 0), "end": (13, 20)},
            {"title": "Admin", "start": (14, 0), "end": (15, 0)}])
        write_log(path, TUE, [
            {"title": "Build", "role": "acme:engineer", "start": (8, 0), "end": (9, 0)},
            {"title": "Sync", "role": "acme:engineer", "trackers": ["globex:OPS-7"],
             "start": (9, 0), "end": (9, 30)},
            {"title": "Ops", "trackers": ["globex:OPS-7"], "start": (9, 30), "end": (9, 50)},
            {"title": "Review", "role": "acme:reviewer", "start": (10, 0)}])
        (path / "plans").mkdir(exist_ok=True)
        (path / "plans" / "acme.20250101.toml").write_text(PLAN)
        if rates is not None:
            (path / "rates.toml").write_text(rates)
        return path
    return made


def same_answer(path, args, **extra):
    by_python, by_native = both(path, args, **extra)
    assert by_native == by_python
    assert not handed_over(path, args, **extra)
    return by_native


@pytest.mark.parametrize("args", [
    [], ["--by", "client", "--format", "csv"], ["--by", "day", "--format", "json"],
    ["--by", "tracker"],  # a session in two rows: the total priced once
    ["--by", "role", "client=acme", "--format", "csv"], ["--by", "client", "--running"],
    ["--period", "2025-03-04", "--by", "title", "--format", "json"], ["title=Nothing"],
])
def test_amounts_are_the_python_commands(scene, args):
    out, err, code, _ = same_answer(scene(), ["report", "--amounts", *args])
    assert code == 0 and (b"EUR" in out or b"No recorded time" in out), err


def test_the_dated_rate_prices_each_day_at_its_own(scene):
    out = same_answer(scene(), ["report", "--amounts", "--by", "day", "--format", "csv"])[0]
    # Monday: 1:20 at 90, 0:50 at 120, 0:40 at 10.01 and an hour of no client;
    # Tuesday: 1:00 at 100.5, 0:20 at 10.01, and Sync, two clients'.
    assert out.decode().splitlines()[1:] == ["2025-03-03,13800,3:50,226.67,EUR,3600",
                                             "2025-03-04,6600,1:50,103.84,EUR,1800"]


@pytest.mark.parametrize("rates, said, code", [
    (None, "No rates: write {path} with", 3),
    ("currency = \n", "{path}: not valid TOML: ", 1),
    (RATES.replace("globex = 10.01", "globex = -1"), "{path}: rate.globex must be a number of 0", 1),
    (RATES.replace("10.01", "10.0000001"), "{path}: rate.globex has more than 6 decimals", 1),
    (RATES.replace("2025-03-04", "2025-02-30"), "{path}: rate.2025-02-30 is not a date", 1),
    (RATES.replace('"acme:reviewer"', '"acme:reviewr"'),
     "{path}: rate.acme:reviewr names no client or role of this ledger: did you mean "
     "'acme:reviewer'?", 1),
    ('currency = "eur"\n', "{path}: currency must be a three-letter currency code", 1),
])
def test_a_wrong_rates_file_is_refused_alike(scene, rates, said, code):
    path = scene(rates)
    out, err, status, _ = same_answer(path, ["report", "--amounts", "--by", "client"])
    where = path.parent / "work" / "rates.toml"
    assert (out, status) == (b"", code)
    assert err.decode().startswith("Error: " + said.format(path=where)) and err.count(b"\n") == 1


@pytest.mark.parametrize("make", ["directory", "latin-1"])
def test_a_rates_file_that_is_no_text_goes_to_the_python_command(scene, make):
    path = scene(None)
    if make == "directory":
        (path / "rates.toml").mkdir()
    else:
        (path / "rates.toml").write_bytes(RATES.replace("EUR", "EUR\"\n#\xe9").encode("latin-1"))
    by_python, by_native = both(path, ["report", "--amounts"])
    assert by_native == by_python and by_native[2] != 0
    assert handed_over(path, ["report", "--amounts"])


def test_a_terminal_shows_the_same_priced_table(scene):
    path = scene()
    work = path.parent / "work"
    shown = []
    for command, more in ((python_command(["report", "--amounts", "--by", "client"]),
                           {"QUOR_NO_NATIVE": "1"}),
                          ([str(NATIVE), "report", "--amounts", "--by", "client"], {})):
        shutil.rmtree(work, ignore_errors=True)
        shutil.copytree(path, work)
        env = env_for(work, TERM="xterm-256color", **more)
        shown.append((*on_terminal([FAKETIME, "-f", NOW, *command], env), files(work)))
    assert shown[1] == shown[0] and b"EUR" in shown[0][0]

