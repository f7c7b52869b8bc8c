#!/usr/bin/env python3
"""Starting and reading warm from Python, on ledgers of one and ten years (8 sessions a day):

- `import quor_core` in a new interpreter, net of `python -c pass`;
- the first Workspace() of a process on an existing ledger, net of the import;
- warm, in one process: the whole ledger's totals by subject (list_logs + query_sessions) and
  one month's totals of one subject (get_logs_between + query_sessions).
Medians of repeated runs in milliseconds, CPU time (user + system, of the child processes for
the first two; the machine may be shared) and wall time. Targets: warm totals at most 8 ms for
a year and 60 ms for ten years (wall, on an idle machine); the month's cost independent of the
ledger's length.

    PYTHONPATH=build-release/pkg .venv/bin/python bench/open_bench.py [--quick]
"""
import argparse
import datetime as dt
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import quor_core

SUBJECTS = ["alpha", "beta", "gamma", "delta"]
LAST_DAY = dt.date(2025, 12, 31)
UTC = dt.timezone.utc


def medians(fn, runs):
    """(CPU ms, wall ms) medians of `runs` calls of fn; CPU time includes finished children."""
    def cpu():
        own, children = resource.getrusage(resource.RUSAGE_SELF), resource.getrusage(resource.RUSAGE_CHILDREN)
        return own.ru_utime + own.ru_stime + children.ru_utime + children.ru_stime
    cpus, walls = [], []
    for _ in range(runs):
        c0, t0 = cpu(), time.perf_counter()
        fn()
        walls.append((time.perf_counter() - t0) * 1e3)
        cpus.append((cpu() - c0) * 1e3)
    return statistics.median(cpus), statistics.median(walls)


def interpreter(code, runs):
    env = dict(os.environ)
    return medians(lambda: subprocess.run([sys.executable, "-c", code], env=env, check=True), runs)


def show(label, figures, floor=(0.0, 0.0)):
    cpu, wall = (a - b for a, b in zip(figures, floor))
    return f"{label} {cpu:.2f} ms CPU, {wall:.2f} ms wall"


def make_ledger(root, years):
    """A ledger of `years` years up to LAST_DAY, written through the module itself."""
    quor_core.FileSystemStorage.init_at(root)
    with open(os.path.join(root, "config.toml"), "w") as config:
        config.write('timezone = "UTC"\n')
    os.environ["QUOR_DIR"] = root
    logs = quor_core.Workspace().logs
    day = LAST_DAY - dt.timedelta(days=365 * years - 1)
    n = 0
    while day <= LAST_DAY:
        sessions = []
        for slot in range(8):
            start = dt.datetime(day.year, day.month, day.day, 8 + slot, tzinfo=UTC)
            subject = SUBJECTS[n % 4]
            n += 1
            sessions.append(quor_core.models.Session(
                start, title=f"{subject} work {slot}", role="engineer", mode="deep", subject=subject,
                trackers=[f"acme:{subject.upper()}-{slot}"], end=start + dt.timedelta(minutes=45)))
        logs.write_log(quor_core.models.Log(day, "UTC", sessions), {})
        day += dt.timedelta(days=1)


def year_totals(workspace):
    f = quor_core.Filter.parse("subject~")
    return quor_core.query_sessions(workspace.logs.list_logs(), [f], None, None)


def month_totals(workspace):
    first, last = dt.date(2025, 6, 1), dt.date(2025, 6, 30)
    f = quor_core.Filter.parse("subject=alpha")
    return quor_core.query_sessions(workspace.logs.get_logs_between(first, last), [f], first, last)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--quick", action="store_true", help="fewer repetitions")
    args = ap.parse_args()
    runs = 5 if args.quick else 21

    floor = interpreter("pass", runs)
    imported = interpreter("import quor_core", runs)
    print(show("import quor_core (net of python -c pass):", imported, floor))

    for years in (1, 10):
        root = tempfile.mkdtemp(prefix="quor-open-bench-")
        try:
            make_ledger(root, years)
            opened = interpreter("import quor_core; quor_core.Workspace()", runs)
            workspace = quor_core.Workspace()
            assert sum(year_totals(workspace).values()) == 365 * years * 8 * 45 * 60
            assert month_totals(workspace)
            year = medians(lambda: year_totals(workspace), max(3, runs // 3))
            month = medians(lambda: month_totals(workspace), runs)
            print(f"{years:2d} years: {show('first Workspace() (net of the import)', opened, imported)}; "
                  f"{show('whole-ledger totals', year)}; {show('one month of one subject', month)}")
        finally:
            shutil.rmtree(root)


if __name__ == "__main__":
    sys.exit(main())
