#!/usr/bin/env python3
"""Wall time of `quor import timewarrior` over ten years of Timewarrior data.

    bench/import_bench.py [--years N] [--runs N] [--gen PATH/TO/gen.py] [--quor "CMD ..."]

Generates the years of sessions (eight a day) as a Timewarrior database with
the generator of the shared perf tools, then imports them into a new, empty
ledger as a new process per run, and once more into the full ledger (which
adds nothing). Each run's output is checked: every interval must be new on
the first import and already there on the second. The target is under 5 s
for ten years.
"""
from __future__ import annotations

import argparse
import pathlib
import re
import resource
import statistics
import subprocess
import sys
import tempfile
import time

from cli_bench import DEFAULT_GEN, quor_command


def new_ledger(path: pathlib.Path) -> None:
    for name in ("logs", "plans", "timesheets", "remotes", "keys", "plugins", "plugin_state"):
        (path / name).mkdir(parents=True, exist_ok=True)
    (path / "config.toml").write_text('timezone = "UTC"\nrole = []\n')


def run_import(quor: list[str], env: dict[str, str], db: pathlib.Path
               ) -> tuple[float, float, str]:
    """Wall seconds, CPU seconds (user and system) and the output of one import."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    done = subprocess.run(quor + ["import", "timewarrior", str(db)], env=env, check=True,
                          capture_output=True, text=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime
    return wall, cpu, done.stdout.strip()


def counts(line: str) -> tuple[int, int]:
    found = re.search(r"(\d+) new, (\d+) already", line)
    if not found:
        sys.exit(f"unexpected output: {line!r}")
    return int(found.group(1)), int(found.group(2))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--years", type=int, default=10)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--gen", type=pathlib.Path, default=DEFAULT_GEN)
    parser.add_argument("--quor")
    args = parser.parse_args()
    if not args.gen.exists():
        sys.exit(f"the data generator {args.gen} is missing; pass --gen")
    quor, env = quor_command(args.quor)
    env["TZ"] = "UTC"
    with tempfile.TemporaryDirectory(prefix="quor-import-bench-") as tmp:
        data = pathlib.Path(tmp)
        made = subprocess.run([sys.executable, str(args.gen), str(data), "--years",
                               str(args.years)], check=True, capture_output=True, text=True)
        sessions = int(re.search(r"(\d+) sessions", made.stdout).group(1))
        first, again = [], []  # (wall, cpu) per run
        for run in range(args.runs):
            ledger = data / f"ledger-{run}"
            new_ledger(ledger)
            env["QUOR_DIR"] = str(ledger)
            *seconds, out = run_import(quor, env, data / "timew")
            if counts(out) != (sessions, 0):
                sys.exit(f"first import: {out!r}, expected {sessions} new")
            first.append(seconds)
            *seconds, out = run_import(quor, env, data / "timew")
            if counts(out) != (0, sessions):
                sys.exit(f"second import: {out!r}, expected {sessions} already")
            again.append(seconds)
        print(f"| import of {args.years} years ({sessions} intervals) | median wall s | "
              f"min wall s | median CPU s |  ({args.runs} runs, one process each)")
        print("| --- | ---: | ---: | ---: |")
        for label, runs in (("into an empty ledger", first), ("again (nothing new)", again)):
            walls, cpus = [w for w, _ in runs], [c for _, c in runs]
            print(f"| {label} | {statistics.median(walls):.2f} | {min(walls):.2f} | "
                  f"{statistics.median(cpus):.2f} |")


if __name__ == "__main__":
    main()
