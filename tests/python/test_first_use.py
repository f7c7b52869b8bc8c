"""Threads that make the module's first use of a time zone together (which
imports zoneinfo) do not hang: each case runs in fresh interpreters."""
import os
import pathlib
import subprocess
import sys

import pytest


RUNS = 20
THREADS = 4

# Opens the ledger, checks that nothing has yet imported what the first uses
# import, then releases THREADS threads at once on the first use.
RACE = r"""
import datetime, sys, threading
import quor_core
from quor_core import models
case, threads = sys.argv[1], int(sys.argv[2])
ws = quor_core.Workspace()
logs = ws.logs
uses = {
    "log": lambda: models.Log(datetime.date(2025, 3, 4), "Europe/London").timezone,
    "workspace": lambda: ws.timezone(),
    "now": lambda: ws.now(),
    "logs": lambda: logs.timezone(),
}
if "zoneinfo" in sys.modules:
    sys.exit(3)
barrier = threading.Barrier(threads)
def run():
    barrier.wait()
    uses[case]()
workers = [threading.Thread(target=run) for _ in range(threads)]
for w in workers:
    w.start()
for w in workers:
    w.join()
"""


def hangs(case: str, env: dict[str, str], runs: int) -> int:
    """How many of `runs` fresh interpreters racing on `case` did not finish."""
    stuck = 0
    for _ in range(runs):
        proc = subprocess.Popen([sys.executable, "-c", RACE, case, str(THREADS)], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            _, err = proc.communicate(timeout=15)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
            stuck += 1
            continue
        assert proc.returncode == 0, err.decode()
    return stuck


@pytest.mark.parametrize("case", ["log", "workspace", "now", "logs"])
def test_first_use_from_several_threads_at_once_does_not_hang(
        case: str, ledger: pathlib.Path) -> None:
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    assert hangs(case, env, RUNS) == 0
