"""Bare plan values in filters, values settled by the plan the others name, --force for trackers."""
import csv
import datetime
import io

import pytest

import quor_core
from cli_helpers import write_log
from quor_core import models

DAY = datetime.date(2025, 3, 4)


@pytest.fixture
def two_clients(ledger):
    """Two plans in force today that both offer the role engineer."""
    ws = quor_core.Workspace()
    since = ws.today() - datetime.timedelta(days=1)
    ws.plans.write_plan(models.Plan("acme", since, roles=["engineer"], subjects=["checkout"],
                                    trackers={"PRJ-1": "Checkout"}))
    ws.plans.write_plan(models.Plan("globex", since, roles=["engineer", "lead"],
                                    subjects=["billing"], trackers={"OPS-7": "Ops"}))
    return ledger


def started():
    ws = quor_core.Workspace()
    return ws.logs.get_log(ws.today()).timeline[-1]


@pytest.mark.parametrize("args, role", [
    (["--role", "engineer", "--subject", "billing"], "globex:engineer"),
    (["--role", "engineer", "--subject", "acme:checkout"], "acme:engineer"),
    (["--role", "engineer", "-t", "PRJ-1"], "acme:engineer"),
])
def test_an_ambiguous_value_is_settled_by_the_other_values(quor, two_clients, args, role):
    quor("start", "Work", *args)
    assert started().role == role


def test_an_ambiguous_value_alone_is_refused(quor, two_clients):
    assert quor("start", "Work", "--role", "engineer", code=1).stderr == (
        "Error: The role 'engineer' is offered by several plans: 'acme:engineer', "
        "'globex:engineer'\n")


def test_force_records_a_tracker_the_plans_lack(quor, two_clients):
    miss = quor("start", "Work", "-t", "NEW-1", code=1).stderr
    assert "Unknown tracker 'NEW-1'" in miss and "--force" in miss
    quor("start", "Work", "-t", "PRJ-1", "-t", "NEW-1", "--force", "--note", "kept")
    session = started()
    assert session.trackers == ["acme:PRJ-1", "NEW-1"]
    assert session.end is None and session.note == "kept"


def test_filters_take_bare_values(quor, ledger):
    write_log(ledger, DAY, [
        {"title": "a", "role": "acme:engineer", "start": (9, 0), "end": (10, 0)},
        {"title": "b", "role": "lead", "start": (10, 0), "end": (10, 30)},
        {"title": "c", "role": "globex:designer", "start": (11, 0), "end": (11, 15)},
        {"title": "d", "role": "acme:designer", "start": (12, 0), "end": (12, 45)}])

    def titles(*filters):
        text = quor("report", *filters, "--format", "csv").stdout
        return sorted(row[0] for row in list(csv.reader(io.StringIO(text)))[1:])
    assert titles("role=engineer") == ["a"]
    assert titles("role!=engineer") == ["b", "c", "d"]
    assert titles("role=acme:designer") == ["d"]
    assert titles("role~engineer") == ["a"]
    ambiguous = quor("report", "role=designer", code=2).stderr
    assert "matches several values: 'acme:designer', 'globex:designer'" in ambiguous


HAND_WRITTEN = '''\
# Acme: kept by hand, reviewed every month
source = "acme"
valid_from = "2025-03-01"

roles = [
    "dev",       # the default
    "qa",
    'dev-lead',
]
subjects = ["dev"]  # not a role: stays

[trackers]
PRJ-12 = "Checkout redesign"
'''


def test_rename_keeps_a_hand_written_plan_as_written(quor, ledger):
    plan = ledger / "plans" / "acme.20250301.toml"
    plan.write_text(HAND_WRITTEN)
    out = quor("rename", "role", "acme:dev", "acme:engineer", "--plans").stdout
    assert out.splitlines()[-1] == "Renamed role 'acme:dev' to 'acme:engineer' in 0 sessions of " \
                                   "0 logs and 1 plan."
    assert plan.read_text() == HAND_WRITTEN.replace('"dev",', '"engineer",')
    assert quor_core.Workspace().plans.get_roles(DAY) == [
        "acme:dev-lead", "acme:engineer", "acme:qa"]
    quor("rename", "role", "dev-lead", "lead", "--plans")
    assert "    'dev-lead',\n" not in plan.read_text() and '    "lead",\n' in plan.read_text()
