"""How long another Python thread stalls while the module runs a long read.

A ticker thread wakes every 0.2 ms and keeps the longest gap between two of
its wakings while the main thread runs each operation over a 1,000-day ledger
on the file system (four sessions a day). A call that holds the interpreter
lock for its whole run stalls the ticker for that long; target: at most 5 ms
for every operation. Each operation runs 5 times: "worst" is the longest stall
of all runs, "median" the median of each run's longest, "call" the median
time of the call itself; "idle" is the ticker alone (the machine's own noise:
on a busy machine the ticker is descheduled for milliseconds whatever the
module does). Run it over two builds of the module to compare:

    PYTHONPATH=<dir holding quor_core> python bench/gil_stall_bench.py
"""
from __future__ import annotations

import datetime
import itertools
import os
import tempfile
import threading
import time
import zoneinfo
from typing import Callable

import quor_core
from quor_core import models

DAYS = 1000
RUNS = 5
FIRST = datetime.date(2023, 1, 1)
TARGET_MS = 5.0
LONDON = zoneinfo.ZoneInfo("Europe/London")


def day_text(day: datetime.date) -> str:
    sessions = []
    for hour in (9, 11, 14, 16):
        start = datetime.datetime.combine(day, datetime.time(hour), LONDON)
        sessions.append(models.Session(start, title=f"Work {hour}", role="dev", mode="focus",
                                       end=start + datetime.timedelta(minutes=90),
                                       note="a note of some length " * 3))
    return models.Log(day, "Europe/London", sessions).to_log_file({})


def make_ledger(path: str) -> quor_core.Workspace:
    quor_core.FileSystemStorage.init_at(path)
    logs = os.path.join(path, "logs")
    for i in range(DAYS):
        day = FIRST + datetime.timedelta(days=i)
        with open(os.path.join(logs, f"{day.isoformat()}.toml"), "w", encoding="utf-8") as f:
            f.write(day_text(day))
    return quor_core.Workspace(quor_core.FileSystemStorage.at_path(path))


def longest_stall(work: Callable[[], object]) -> tuple[float, float]:
    """(the ticker's longest gap, the work's own time), in ms."""
    stop = threading.Event()
    worst = [0.0]

    def tick() -> None:
        last = time.perf_counter()
        while not stop.is_set():
            time.sleep(0.0002)
            now = time.perf_counter()
            worst[0] = max(worst[0], now - last)
            last = now

    ticker = threading.Thread(target=tick)
    ticker.start()
    time.sleep(0.01)  # the ticker is running before the work starts
    began = time.perf_counter()
    work()
    took = time.perf_counter() - began
    stop.set()
    ticker.join()
    return worst[0] * 1000, took * 1000


def main() -> None:
    with tempfile.TemporaryDirectory() as tmp:
        ws = make_ledger(os.path.join(tmp, "ledger"))
        logs = ws.logs
        last = FIRST + datetime.timedelta(days=DAYS - 1)
        big = "x = 1\n" * (5 * 1024 * 1024 // 6)
        renames = itertools.cycle([("focus", "deep"), ("deep", "focus")])
        cases: list[tuple[str, Callable[[], object]]] = [
            ("idle", lambda: time.sleep(0.03)),
            ("list_logs", logs.list_logs),
            ("get_logs_between (all)", lambda: logs.get_logs_between(FIRST, last)),
            ("get_field_usage_stats", lambda: logs.get_field_usage_stats("role")),
            # Rewrites every day: back and forth over the runs.
            ("replace_field_in_all_logs", lambda: logs.replace_field_in_all_logs(
                "mode", *next(renames), {})),
            ("Log.calculate_hash (5 MB)", lambda: models.Log.calculate_hash(big)),
        ]
        print(f"{'operation (ms)':<28}{'worst':>8}{'median':>8}{'call':>9}")
        for name, work in cases:
            runs = [longest_stall(work) for _ in range(RUNS)]
            stalls = sorted(r[0] for r in runs)
            took = sorted(r[1] for r in runs)[RUNS // 2]
            flag = "" if stalls[-1] <= TARGET_MS or name == "idle" else "  over target"
            print(f"{name:<28}{stalls[-1]:>8.2f}{stalls[RUNS // 2]:>8.2f}{took:>9.2f}{flag}")


if __name__ == "__main__":
    main()
