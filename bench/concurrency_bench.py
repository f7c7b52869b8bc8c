"""Lost updates when several processes change one day at once, and what the
ledger lock costs a start.

Each case starts worker processes on a fresh ledger (QUOR_DIR), lets them go
at the same moment and counts the sessions the day keeps. Run it over two
builds of the module to compare, e.g. before and after a change:

    PYTHONPATH=<dir holding quor_core> python bench/concurrency_bench.py

QUOR_BENCH_CLI=1 adds `quor start` from two shells (needs cli/ on the path);
there "refused" also counts the sessions `quor start` replaced on purpose (a
start in the same minute as the running session replaces it).
The per-start cost is the median of 300 starts in one process.
"""
from __future__ import annotations

import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

import quor_core

WORKER = r"""
import os, sys, time
import quor_core
count, go, tag, mode = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
ws = quor_core.Workspace()
while not os.path.exists(go):
    time.sleep(0.001)
failed = 0
for i in range(count):
    try:
        if mode == "start":
            ws.logs.start_session(title=f"{tag}-{i}")
        else:  # read the day, add a session, write it back
            log = ws.logs.get_log(ws.today())
            ws.logs.write_log(log.append_session(
                quor_core.models.Session(ws.now(), title=f"{tag}-{i}")), {})
    except ValueError:
        failed += 1  # refused (e.g. the day changed since it was read): not lost, reported
print(failed)
"""

# One `quor start` process per session, as from a shell.
CLI_WORKER = r"""
import os, subprocess, sys, time
count, go, tag = int(sys.argv[1]), sys.argv[2], sys.argv[3]
while not os.path.exists(go):
    time.sleep(0.001)
failed = 0
for i in range(count):
    run = subprocess.run([sys.executable, "-m", "quor_cli", "start", f"{tag}-{i}"],
                         capture_output=True, text=True)
    # A start in the same minute as the running session replaces it on
    # purpose: counted with the refusals, not as lost.
    failed += run.returncode != 0 or "Replaced" in run.stdout
print(failed)
"""


def fresh_ledger(tmp: pathlib.Path) -> pathlib.Path:
    path = pathlib.Path(tempfile.mkdtemp(dir=tmp))
    quor_core.FileSystemStorage.init_at(str(path / "ledger"))
    return path / "ledger"


def run_case(tmp: pathlib.Path, workers: list[tuple[str, str, int]], script: str = WORKER):
    ledger = fresh_ledger(tmp)
    go = ledger.parent / "go"
    env = dict(os.environ, QUOR_DIR=str(ledger), PYTHONPATH=os.pathsep.join(sys.path))
    procs = [
        subprocess.Popen([sys.executable, "-c", script, str(n), str(go), tag, mode],
                         env=env, stdout=subprocess.PIPE, text=True)
        for tag, mode, n in workers
    ]
    time.sleep(0.5)
    go.touch()
    refused = sum(int(p.communicate()[0].strip() or 0) for p in procs)
    os.environ["QUOR_DIR"] = str(ledger)
    ws = quor_core.Workspace()
    titles = {s.title for s in ws.logs.get_log(ws.today()).timeline}
    attempted = sum(n for _, _, n in workers)
    kept = len(titles)
    return attempted, refused, kept


def start_cost(tmp: pathlib.Path, n: int = 300) -> float:
    os.environ["QUOR_DIR"] = str(fresh_ledger(tmp))
    ws = quor_core.Workspace()
    times = []
    for i in range(n):
        t0 = time.perf_counter()
        ws.logs.start_session(title=f"s{i}")
        times.append(time.perf_counter() - t0)
    return statistics.median(times) * 1000


def main() -> None:
    cases = [
        ("2 processes x 300 starts", [("a", "start", 300), ("b", "start", 300)]),
        ("3 processes x 300 starts", [(t, "start", 300) for t in "abc"]),
        ("300 starts beside 300 write_log", [("a", "start", 300), ("w", "write_log", 300)]),
    ]
    with tempfile.TemporaryDirectory() as tmp_name:
        tmp = pathlib.Path(tmp_name)
        print(f"module: {quor_core.__file__}")
        print(f"{'case':36} {'attempted':>9} {'refused':>8} {'kept':>6} {'lost':>6}")
        for name, workers in cases:
            attempted, refused, kept = run_case(tmp, workers)
            lost = attempted - refused - kept
            print(f"{name:36} {attempted:9} {refused:8} {kept:6} {lost:6}")
        if os.environ.get("QUOR_BENCH_CLI"):
            attempted, refused, kept = run_case(
                tmp, [("a", "cli", 150), ("b", "cli", 150)], CLI_WORKER)
            name = "quor start, 2 shells x 150"
            print(f"{name:36} {attempted:9} {refused:8} {kept:6} {attempted - refused - kept:6}")
        print(f"median start_session on disk: {start_cost(tmp):.3f} ms")


if __name__ == "__main__":
    main()
