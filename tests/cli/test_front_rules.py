"""A start is run by the core; where the core hands the line back, the Python
command's own code runs it. Both must say and write exactly the same, now or
at an --at time, on a day whose plans resolve, refuse and hint."""
import datetime
import shutil

import pytest

import quor_core
from cli_helpers import at, write_log
from quor_core import models

TODAY = datetime.date(2026, 12, 15)
NOW = at(TODAY, 12, 0)


@pytest.fixture
def planned(ledger, clock):
    clock.set(NOW)
    ws = quor_core.Workspace(now=NOW)
    since = TODAY - datetime.timedelta(days=1)
    acme = models.Plan("acme", since, roles=["engineer"], subjects=["api"],
                       trackers={"PRJ-1": "Checkout"})
    ws.plans.write_plan(acme.with_hints([{"title": "Standup", "mode": None,
                                          "trackers": ["PRJ-1"]}]))
    ws.plans.write_plan(models.Plan("beta", since, roles=["engineer", "tester"]))
    return ledger


class HandsBack:
    """The core's commands with every start handed back to the Python command."""

    def __init__(self, core):
        self._core = core

    def __getattr__(self, name):
        return getattr(self._core, name)

    def start(self, *args):
        return [], [], [], None, True


def outcome(quor, ledger, args, code):
    shutil.rmtree(ledger / "logs", ignore_errors=True)
    (ledger / "logs").mkdir()
    write_log(ledger, TODAY, [{"title": "Mail", "start": (11, 0)}])
    result = quor("start", *args, code=code)
    logs = {p.name: p.read_bytes() for p in sorted((ledger / "logs").iterdir())}
    return result.stdout, result.stderr, logs


@pytest.mark.parametrize("args, code", [
    (["Write", "-r", "engineer", "-s", "api"], 0),      # settled by the plan the subject names
    (["Write", "-r", "engineer"], 1),                   # offered by two plans
    (["Write", "-r", "enginer"], 1),                    # did you mean
    (["Write", "-r", "nothing-like-it"], 1),            # --force to record it
    (["Write", "-t", "PRJ-9"], 1),
    (["Ops", "-t", "OPS-7", "-t", "PRJ-1", "--force"], 0),  # a tracker no plan offers
    (["standup"], 0),                                   # the hint's trackers
    (["Stand-up call"], 0),                             # close to the hint, books nothing
    (["Stand-up call", "-r", "tester"], 0),             # booked to beta: no hint named
    (["Write", "--at", "11:40"], 0),                    # stops Mail at 11:40
    (["Write", "--at", "11:00"], 0),                    # replaces Mail, same minute
    (["Late", "--at", "yesterday 17:00"], 1),           # Mail runs today
])
def test_the_core_and_the_python_command_start_alike(quor, planned, monkeypatch, args, code):
    from quor_cli import front

    by_core = outcome(quor, planned, args, code)
    core = front.core()
    monkeypatch.setattr(front, "core", lambda: HandsBack(core))
    by_python = outcome(quor, planned, args, code)
    assert by_core == by_python
