#!/usr/bin/env python3
"""What the binding adds to the core, measured from Python.

    python3 bench/python_bench.py [--quick]

- Session(...) against an equivalent Python dataclass;
- log.timeline on a log of 8 sessions (first access and later ones);
- query_sessions over 3,650 Log objects of 8 sessions with two filters (the
  core's BM_QueryTenYears on the same data), and the same loop in plain
  Python over dataclasses;
- the resident memory of those 3,650 logs.
Times are CPU times, the best of repeated runs, in microseconds or milliseconds.
"""
import argparse
import dataclasses
import datetime as dt
import resource
import sys
import time
import zoneinfo

import quor_core

LONDON = zoneinfo.ZoneInfo("Europe/London")
ROLES = ["engineer", "manager", "reviewer"]
SUBJECTS = ["quarterly report", "release", "hiring", "budget"]


@dataclasses.dataclass
class PySession:
    start: dt.datetime
    title: str | None = None
    role: str | None = None
    impact: str | None = None
    mode: str | None = None
    subject: str | None = None
    trackers: list = dataclasses.field(default_factory=list)
    end: dt.datetime | None = None
    note: str | None = None


def best_time(fn, repeat, number):
    """CPU seconds of one call of fn: the best of `repeat` runs of `number` calls (the least
    disturbed by other work on the machine)."""
    runs = []
    for _ in range(repeat):
        t0 = time.process_time()
        for _ in range(number):
            fn()
        runs.append((time.process_time() - t0) / number)
    return min(runs)


def day_fields(day, i):
    start = dt.datetime.combine(day, dt.time(8 + i), LONDON)
    return dict(start=start, title=f"Task number {i}", role=ROLES[i % 3], impact="delivery",
                mode="focus", subject=SUBJECTS[i % 4], trackers=[f"acme:PRJ-{i}", "acme:OPS-7"],
                end=start + dt.timedelta(minutes=50), note="worked on it")


def ten_years():
    first = dt.date(2015, 1, 1)
    days = [first + dt.timedelta(days=n) for n in range(3650)]
    return [(day, [day_fields(day, i) for i in range(8)]) for day in days]


def python_query(days, role, subject_part):
    totals = {}
    for _, sessions in days:
        for s in sessions:
            if s.end is None or s.end < s.start or s.role is None or s.subject is None:
                continue
            if s.role == role and subject_part in s.subject.lower():
                key = (s.role, s.subject)
                totals[key] = totals.get(key, dt.timedelta()) + (s.end - s.start)
    return totals


def rss_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--quick", action="store_true", help="fewer repetitions")
    args = ap.parse_args()
    repeat = 5 if args.quick else 15
    fields = day_fields(dt.date(2025, 3, 4), 1)

    ours = best_time(lambda: quor_core.models.Session(**fields), repeat, 2000)
    theirs = best_time(lambda: PySession(**fields), repeat, 2000)
    print(f"Session(...) {ours * 1e6:.2f} us, dataclass {theirs * 1e6:.2f} us: {ours / theirs:.2f}x "
          "(target: at most 2x)")

    data = ten_years()
    rss_before = rss_mb()
    logs = [quor_core.models.Log(day, LONDON, [quor_core.models.Session(**f) for f in fs]) for day, fs in data]
    print(f"3,650 logs of 8 sessions: {rss_mb() - rss_before:.1f} MB more resident "
          f"(peak {rss_mb():.1f} MB)")

    log = logs[0]
    first = best_time(lambda: quor_core.models.Log(log.date, LONDON, list(log.timeline)).timeline,
                        repeat, 200)
    later = best_time(lambda: log.timeline, repeat, 2000)
    print(f"log.timeline: {later * 1e6:.2f} us per access (new log, first access: {first * 1e6:.2f} us)")

    filters = [quor_core.Filter.parse("role=engineer"), quor_core.Filter.parse("subject~REPORT")]
    query = best_time(lambda: quor_core.query_sessions(logs, filters, None, None), repeat, 5)
    py_days = [(day, [PySession(**f) for f in fs]) for day, fs in data]
    plain = best_time(lambda: python_query(py_days, "engineer", "report"), repeat, 5)
    print(f"query_sessions, 3,650 logs, two filters: {query * 1e3:.2f} ms "
          f"(plain Python over dataclasses {plain * 1e3:.2f} ms)")


if __name__ == "__main__":
    sys.exit(main())
