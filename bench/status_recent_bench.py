#!/usr/bin/env python3
"""Wall time of `quor status` and `quor day` when every one of the last 92 days has a log.

    bench/status_recent_bench.py [--runs N] [--days N] [--quor "CMD ..."]

These commands look back over the recent days for sessions left open, so
their cost grows with the number of recent day files (up to 92 read). The
ledger is made here: eight closed sessions a day up to yesterday, in UTC.
"""
from __future__ import annotations

import argparse
import datetime
import os
import pathlib
import shlex
import sys
import tempfile

from cli_bench import timed  # the same cold-run timing as the other command benchmarks

ROOT = pathlib.Path(__file__).resolve().parent.parent


def make_ledger(path: pathlib.Path, days: int) -> None:
    import quor_core
    from quor_core import models

    quor_core.FileSystemStorage.init_at(str(path))
    (path / "config.toml").write_text('timezone = "UTC"\nrole = []\n')
    utc = datetime.timezone.utc
    today = datetime.datetime.now(utc).date()
    for back in range(1, days + 1):
        day = today - datetime.timedelta(days=back)
        sessions = []
        for i in range(8):
            start = datetime.datetime(day.year, day.month, day.day, 9 + i, tzinfo=utc)
            sessions.append(models.Session(start, title=f"Task {i}", role="engineer",
                                           end=start + datetime.timedelta(minutes=50)))
        text = models.Log(day, "UTC", sessions).to_log_file({})
        (path / "logs" / f"{day.isoformat()}.toml").write_text(text)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--days", type=int, default=92)
    parser.add_argument("--quor")
    args = parser.parse_args()
    env = dict(os.environ, TZ="UTC")
    env.pop("NO_COLOR", None)
    if args.quor:
        quor = shlex.split(args.quor)
    else:
        env["PYTHONPATH"] = os.pathsep.join([str(ROOT / "bindings-python"), str(ROOT / "cli")])
        quor = [sys.executable, "-m", "quor_cli"]
    with tempfile.TemporaryDirectory(prefix="quor-status-bench-") as tmp:
        ledger = pathlib.Path(tmp) / "ledger"
        make_ledger(ledger, args.days)
        env["QUOR_DIR"] = str(ledger)
        print(f"| command | median ms | min ms |  ({args.runs} runs, {args.days} recent days)")
        print("| --- | ---: | ---: |")
        for label, command in [("quor status", quor + ["status"]),
                               ("quor day", quor + ["day"])]:
            median, best = timed(command, env, args.runs)
            print(f"| {label} | {median:.0f} | {best:.0f} |", flush=True)


if __name__ == "__main__":
    main()
