"""Plan files checked as the core reads them, and one broken file never
blocking the rest: a client's broken plan, a day that does not read."""
import datetime

import pytest

import quor_core
from cli_helpers import at, write_log

DAY = datetime.date(2026, 12, 1)
GOOD = 'source = "beta"\nvalid_from = "2026-12-01"\nroles = ["dev"]\n'


def plan(ledger, name, text):
    (ledger / "plans").mkdir(exist_ok=True)
    (ledger / "plans" / name).write_text(text)


# ---- quor check ----

@pytest.mark.parametrize("name, text, finding", [
    ("acme.20261201.toml", 'source = "acme"\nvalid_from = "2026-12-01"\nroles = "designer"\n',
     "line 3: roles: invalid type: string, expected a sequence"),
    ("acme.20261201.toml", 'source = "acme"\nvalid_from = "2026-31-12"\n',
     "line 2: valid_from: '2026-31-12' is not a date YYYY-MM-DD: input is out of range"),
    ("acme.20261201.toml", 'source = "acme"\nvalid_from = "2026-12-01"\n[[hints]]\n'
                           'title = "Design"\nrole = 5\n',
     "line 5: hints[1].role: invalid type: integer, expected a string"),
    ("acme.20261201.toml", 'source = "corvid"\nvalid_from = "2026-12-01"\n',
     "source = 'corvid' is not the file's name source 'acme'"),
    ("acme.20261201.toml", 'source = "acme"\nvalid_from = "2026-12-05"\n',
     "valid_from = '2026-12-05' is not the file's date 2026-12-01"),
    ("acme.20261201.toml", 'source = "acme"\nvalid_from = "2026-12-01"\nroles = ["designer"]\n'
                           '[[hints]]\ntitle = "Design"\nrole = "acme:designr"\n',
     "hints[1] 'Design': role 'acme:designr' is not in the plans of 2026-12-01, so a session "
     "started from it is refused. Did you mean 'acme:designer'?"),
    ("acme.2026-12-01.toml", GOOD, "is not named <source>.<YYYYMMDD>.toml"),
])
def test_check_names_each_plan_mistake(quor, ledger, name, text, finding):
    plan(ledger, "beta.20261201.toml", GOOD)
    plan(ledger, name, text)
    result = quor("check", code=1)
    out = result.stdout
    assert out.splitlines() == [line for line in out.splitlines() if line.startswith(
        f"plans/{name}: ")]
    assert finding in out and result.stderr == ""


def test_check_names_two_files_of_one_source_starting_together(quor, ledger):
    plan(ledger, "beta.20261201.toml", GOOD)
    plan(ledger, "beta-old.20261201.toml", GOOD)
    assert quor("check", code=1).stdout == (
        "plans/beta-old.20261201.toml: source = 'beta' is not the file's name source "
        "'beta-old': its plan stands in for beta's plans\n"
        "plans/beta.20261201.toml: starts on 2026-12-01 like plans/beta-old.20261201.toml, "
        "both of source 'beta': only one of them is used\n")


def test_check_passes_sound_plans(quor, ledger):
    plan(ledger, "beta.20261201.toml", GOOD + '[[hints]]\ntitle = "Dev"\nrole = "dev"\n')
    assert quor("check").stdout == "No problems found.\n"


# ---- a broken plan of one client ----

def test_a_broken_plan_leaves_the_other_clients_working(quor, ledger, clock):
    clock.set(at(DAY, 12, 0))
    plan(ledger, "acme.20261201.toml", 'source = "acme"\nvalid_from = "2026-12-01"\nroles = "x"\n')
    plan(ledger, "beta.20261201.toml", GOOD)
    warning = ("plans/acme.20261201.toml does not read and was left out: line 3: roles: "
               "invalid type: string, expected a sequence\n")
    result = quor("start", "Fix", "--role", "dev")
    assert result.stderr == warning
    result = quor("track", "9:00", "10:00", "Call", "--role", "beta:dev")
    assert result.stderr == warning
    roles = [s.role for s in quor_core.Workspace().logs.get_log(DAY).timeline]
    assert roles == ["beta:dev", "beta:dev"]
    # A value only the broken plan could offer is refused, with the file named.
    result = quor("start", "Design", "--role", "acme:x", code=1)
    assert "Unknown role 'acme:x'" in result.stderr and warning in result.stderr


# ---- a day that does not read ----

@pytest.fixture
def broken_day(ledger, clock):
    clock.set(at(DAY + datetime.timedelta(days=6), 12, 0))
    for offset in (0, 2):
        write_log(ledger, DAY + datetime.timedelta(days=offset),
                  [{"title": "Work", "start": (9, 0), "end": (10, 0)}])
    (ledger / "logs" / "2026-12-02.toml").write_text('version = "1.2"\ndate = "2026-12-02"\nx y\n')
    return ledger


@pytest.mark.parametrize("argv, shown", [
    (["report", "--from", "2026-12-01", "--to", "2026-12-03", "--by", "day"], "2:00"),
    (["week", "2026-12-01"], "2:00"),
    (["export", "--from", "2026-12-01", "--to", "2026-12-03", "--format", "csv"], "2026-12-03"),
    (["sessions", "--from", "2026-12-01", "--to", "2026-12-03"], "2026-12-03"),
])
def test_a_day_that_does_not_read_is_named_and_the_rest_shown(quor, broken_day, argv, shown):
    result = quor(*argv, code=1)
    assert shown in result.stdout and "2026-12-01" in result.stdout
    error = result.stderr.splitlines()[-1]
    assert error.startswith("Error: left out 1 day that does not read, so the above is "
                            "incomplete: 2026-12-02 (")
