"""Log manager from Python on ten years of day files (3,650 files, 8 sessions a
day with trackers): list_log_dates, list_logs_recent(30) and list_logs.

Run with the module importable, e.g.
    PYTHONPATH=bindings-python .venv/bin/python bench/log_manager_bench.py
"""
import datetime
import os
import shutil
import tempfile
import time
import zoneinfo

import quor_core

DAYS = 3650
LONDON = zoneinfo.ZoneInfo("Europe/London")


def typical_day(day: datetime.date) -> "quor_core.models.Log":
    timeline = []
    for i in range(8):
        start = datetime.datetime(day.year, day.month, day.day, 8 + i, tzinfo=LONDON)
        timeline.append(quor_core.models.Session(
            start, title=f"Task number {i}", role="acme:engineer", mode="focus",
            trackers=[f"acme:PRJ-{i}", "acme:OPS-7"], end=start + datetime.timedelta(minutes=50),
            note="worked on it"))
    return quor_core.models.Log(day, "Europe/London", timeline)


def best_of(runs: int, action) -> float:
    best = float("inf")
    for _ in range(runs):
        began = time.perf_counter()
        action()
        best = min(best, time.perf_counter() - began)
    return best


def main() -> None:
    root = tempfile.mkdtemp(prefix="quor-bench-")
    try:
        quor_core.FileSystemStorage.init_at(root)
        with open(os.path.join(root, "config.toml"), "w") as config:
            config.write('timezone = "Europe/London"\n')
        os.environ["QUOR_DIR"] = root
        logs = quor_core.Workspace().logs
        names = {f"acme:PRJ-{i}": f"Project {i}" for i in range(8)}
        last = datetime.date(2026, 12, 12)
        for back in range(DAYS):
            logs.write_log(typical_day(last - datetime.timedelta(days=back)), names)
        assert len(logs.list_log_dates()) == DAYS
        print(f"{DAYS} day files")
        print(f"list_log_dates       {best_of(20, logs.list_log_dates) * 1e3:8.2f} ms")
        print(f"list_logs_recent(30) {best_of(20, lambda: logs.list_logs_recent(30)) * 1e3:8.2f} ms")
        print(f"list_logs            {best_of(3, logs.list_logs) * 1e3:8.2f} ms")
    finally:
        shutil.rmtree(root)


if __name__ == "__main__":
    main()
