#!/usr/bin/env python3
"""Wall time of `quor status` and `quor report` over one year of logs, beside `timew summary`.

    bench/cli_bench.py [--runs N] [--gen PATH/TO/gen.py] [--quor "CMD ..."]

Generates one year of sessions (eight a day) as a quor ledger and a Timewarrior
database with the same data (the generator of the shared perf tools), then
times each command as a new process per run and prints a table of median and
minimum wall times. Timewarrior is timed only when `timew` is installed.
`--quor` names how to run the command (default: the `quor` beside this
interpreter when installed, else `python -m quor_cli` from this tree).
"""
from __future__ import annotations

import argparse
import os
import pathlib
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
DEFAULT_GEN = pathlib.Path("/work/shared/perf/gen.py")


def quor_command(given: str | None) -> tuple[list[str], dict[str, str]]:
    env = dict(os.environ)
    if given:
        return shlex.split(given), env
    installed = shutil.which("quor", path=os.path.dirname(sys.executable))
    if installed:
        return [installed], env
    env["PYTHONPATH"] = os.pathsep.join([str(ROOT / "bindings-python"), str(ROOT / "cli")])
    return [sys.executable, "-m", "quor_cli"], env


def timed(command: list[str], env: dict[str, str], runs: int) -> tuple[float, float]:
    """Median and minimum wall time in ms, after one warm-up run whose failure stops the bench."""
    subprocess.run(command, env=env, check=True, stdout=subprocess.DEVNULL)
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, env=env, check=True, stdout=subprocess.DEVNULL)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times), min(times)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--gen", type=pathlib.Path, default=DEFAULT_GEN)
    parser.add_argument("--quor")
    args = parser.parse_args()
    if not args.gen.exists():
        sys.exit(f"the data generator {args.gen} is missing; pass --gen")
    quor, env = quor_command(args.quor)
    with tempfile.TemporaryDirectory(prefix="quor-cli-bench-") as tmp:
        data = pathlib.Path(tmp)
        subprocess.run([sys.executable, str(args.gen), str(data), "--years", "1"], check=True,
                       stdout=subprocess.DEVNULL)
        env.update(QUOR_DIR=str(data / "ledger"), TIMEWARRIORDB=str(data / "timew"), TZ="UTC")
        env.pop("NO_COLOR", None)
        cases = [
            ("quor status", quor + ["status"]),
            ("quor report (by title, whole year)", quor + ["report"]),
            ("quor report --by subject (whole year)", quor + ["report", "--by", "subject"]),
            ("quor report --by subject, one month", quor + ["report", "--by", "subject", "--from",
                                                           "2025-06-01", "--to", "2025-06-30"]),
            ("python -c 'import quor_core'", [sys.executable, "-c", "import quor_core"]),
        ]
        if shutil.which("timew"):
            subprocess.run(["timew", "tags"], env=env, stdout=subprocess.DEVNULL, check=False)
            cases += [("timew summary (whole year)", ["timew", "summary", "2025-01-01", "-",
                                                      "2026-01-01"]),
                      ("timew summary, one month", ["timew", "summary", "2025-06-01", "-",
                                                    "2025-07-01"])]
        else:
            print("timew is not installed: Timewarrior is not timed", file=sys.stderr)
        print(f"| command | median ms | min ms |  ({args.runs} runs, one process each)")
        print("| --- | ---: | ---: |")
        for label, command in cases:
            median, best = timed(command, env, args.runs)
            print(f"| {label} | {median:.0f} | {best:.0f} |", flush=True)


if __name__ == "__main__":
    main()
