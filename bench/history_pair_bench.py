#!/usr/bin/env python3
"""A start+stop pair on a ledger with ten years of history, against the same
pair without history and Timewarrior's pair, interleaved in one run.

    PYTHONPATH=bindings-python:cli bench/history_pair_bench.py [--quor PATH] [--years N] [--runs N]

`quor` is the native executable (build/native/quor by default), which
records the change in history itself. Each round runs `quor start Bench;
quor stop` on the ledger with history, the same on its copy without, and
`timew start ... Bench; timew stop ...` (TIMEWARRIORDB in a temporary
folder holding the same sessions as the ledger, one data file a month, so
each side starts from the same ten years; its times a second apart in the
past, as Timewarrior refuses a stop in its start's second). CPU is user + system time of the processes, from
the children's resource usage; medians of the rounds, in ms. Target: the
pair with history at or under Timewarrior's.

`--where DIR` builds the three databases in DIR (default: the system's
temporary folder), to compare file systems. Both sides replace files by a
temporary and a rename: Timewarrior three a command (the month's data,
undo.data, tags.data), quor one a command without history and seven with
(the day, the blob, two trees, the commit, the index's and the branch's
lock files). On ext4 without a journal each new inode is found by stepping
over every inode of its group freed in the last minutes
(`recently_deleted`), so there a pair's cost grows with the file churn
before it, the bench's own earlier runs included; run it after a quiet
minute.
"""
from __future__ import annotations

import argparse
import datetime
import os
import pathlib
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path[:0] = [str(ROOT / "bench")]


def child_cpu() -> float:
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    return used.ru_utime + used.ru_stime


def pair_cpu(commands: list[list[str]], env: dict[str, str]) -> float:
    """CPU ms of running `commands` one after the other; each must succeed."""
    before = child_cpu()
    for command in commands:
        subprocess.run(command, env=env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    return (child_cpu() - before) * 1000


def stamp(seconds_ago: int) -> str:
    moment = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(seconds=seconds_ago)
    return moment.strftime("%Y%m%dT%H%M%SZ")


def write_timew(db: pathlib.Path, ledger: pathlib.Path) -> None:
    """A Timewarrior database of the ledger's closed sessions, tagged with their titles."""
    import quor_core

    (db / "data").mkdir(parents=True)
    (db / "timewarrior.cfg").touch()
    months: dict[str, list[str]] = {}
    logs = quor_core.FileSystemStorage.at_path(str(ledger))
    workspace = quor_core.Workspace(logs)
    for log in workspace.logs.get_logs_between(None, None):
        for session in log.timeline:
            start = session.start.astimezone(datetime.timezone.utc)
            end = session.end.astimezone(datetime.timezone.utc)
            months.setdefault(f"{start:%Y-%m}", []).append(
                f'inc {start:%Y%m%dT%H%M%SZ} - {end:%Y%m%dT%H%M%SZ} # "{session.title}"\n')
    for month, lines in months.items():
        (db / "data" / f"{month}.data").write_text("".join(lines))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quor", type=pathlib.Path, default=ROOT / "build" / "native" / "quor")
    parser.add_argument("--years", type=int, default=10)
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--where", type=pathlib.Path, default=None)
    args = parser.parse_args()
    timew = shutil.which("timew")
    if timew is None:
        raise SystemExit("timew is not installed (scripts/setup-deps)")
    import history_bench

    with tempfile.TemporaryDirectory(prefix="quor-pair-bench-", dir=args.where) as tmp:
        base = pathlib.Path(tmp)
        (base / "home").mkdir()
        # The commands' cache (XDG_CACHE_HOME) is the run's own too, under its home.
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QUOR_", "GIT_")) and k != "XDG_CACHE_HOME"}
        env.update(history_bench.AUTHOR, HOME=str(base / "home"), GIT_CONFIG_NOSYSTEM="1",
                   GIT_CONFIG_GLOBAL=os.devnull, TZ="UTC", TIMEWARRIORDB=str(base / "timew"))
        os.environ.update(env)
        kept = base / "kept"
        days = history_bench.build_ledger(kept, args.years)
        plain = base / "plain"
        shutil.copytree(kept, plain, ignore=shutil.ignore_patterns(".git"))
        copied = time.monotonic()
        write_timew(base / "timew", kept)
        subprocess.run([timew, "tags"], env=env, stdout=subprocess.DEVNULL, check=True)
        # A real ledger's past days were written long ago, and the forgotten-session
        # check keeps a day's answer only once its file is 2 s old: the warm-up
        # round starts after that, as it would on a ledger in use.
        time.sleep(max(0.0, 2.1 - (time.monotonic() - copied)))
        quor = str(args.quor)
        pair = [[quor, "start", "Bench"], [quor, "stop"]]
        found: dict[str, list[float]] = {"history": [], "no history": [], "timew": []}
        for i in range(args.runs + 1):
            results = {
                "history": pair_cpu(pair, dict(env, QUOR_DIR=str(kept))),
                "no history": pair_cpu(pair, dict(env, QUOR_DIR=str(plain))),
                "timew": pair_cpu([[timew, "start", stamp(3 * (args.runs - i) + 2), "Bench",
                                    ":quiet"],
                                   [timew, "stop", stamp(3 * (args.runs - i) + 1), ":quiet"]],
                                  env),
            }
            if i == 0:
                continue  # warm-up
            for name, value in results.items():
                found[name].append(value)
        commits = subprocess.run(["git", "-C", str(kept), "rev-list", "--count", "HEAD"],
                                 env=env, capture_output=True, text=True).stdout.strip()
    medians = {name: statistics.median(values) for name, values in found.items()}
    print(f"start+stop pair, CPU ms (median of {args.runs}; ledger of {days} days, "
          f"{commits} commits at the end):")
    for name, value in medians.items():
        print(f"  {name:<11} {value:6.2f}")
    print(f"  history over no history: {medians['history'] - medians['no history']:+.2f} ms; "
          f"over timew: {medians['history'] - medians['timew']:+.2f} ms")


if __name__ == "__main__":
    main()
