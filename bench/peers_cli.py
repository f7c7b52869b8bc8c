#!/usr/bin/env python3
"""The `quor` command beside Timewarrior, cold (a new process per run), on the
shared harness's data: 1 and 10 years of eight sessions a day.

    VENV/bin/python bench/peers_cli.py OUT_DIR [--quor VENV/bin/quor] [--wheel WHEEL]
        [--harness-out DIR] [--gen PATH/TO/gen.py] [--runs N] [--warmup N] [--years 1 10]
        [--select REGEX] [--pythonpath DIR:DIR]

Times `quor status` (also --json and -q), `quor day`, `quor report` for one month and for the whole
ledger by subject (also priced with --amounts), `quor --help`, `quor report --help`, and
`quor start` / `quor stop` pairs, with `python -c pass` as the floor and Timewarrior's
`timew`, `timew summary`, `timew export` and start/stop pairs as the peers;
`quor day`, `week`, `month`, a month's `report` and `gaps` beside `timew
summary` of the same days, a month's `sessions` beside `timew export` of the
month, the whole ledger's `report` beside `timew export`, and `quor export` of
five years (json, ical, timewarrior, watson) beside `timew export` of the same
years; `quor plans` of a day alone.
`status`, `start` and `stop` run both as installed and with QUOR_NO_NATIVE=1;
`status`, `day` and the month's report run on the ledger and on a copy with
history. The runs are interleaved: each round runs every command once, so a
busy machine weighs on all alike; the first WARMUP rounds are not counted.
Every run is on one core (--all-cores lets them move). Each run's wall time
and CPU time (user + system, from the child's rusage) are taken; tables give
medians. `quor` is the command as installed from the wheel (by default the one
beside this interpreter: run this with the venv's Python); the help cache
lives in a temporary XDG_CACHE_HOME.

Writes OUT_DIR/cli.md (every command, net of the floor) and
OUT_DIR/targets.md (each target, with the month query read from the
harness's hyperfine files in --harness-out, the wheel's size and the
module's import from bench/module_import_bench.py), and prints both.
"""
from __future__ import annotations

import argparse
import datetime
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import peers_targets
from peers_targets import (EXPORT_5Y, GAPS_MONTH, HISTORY, NO_NATIVE, PEER_EXPORTS_5Y,
                           SESSIONS_MONTH, TIMEW_5Y, TIMEW_MONTH)

DEFAULT_GEN = pathlib.Path(__file__).resolve().parents[2] / "shared" / "perf" / "gen.py"
if not DEFAULT_GEN.exists():
    DEFAULT_GEN = pathlib.Path("/work/shared/perf/gen.py")

# What `quor status` asks of the module, without the command: its floor.
MODULE_ONLY = ("import quor_core; ws = quor_core.Workspace(); "
               "ws.logs.get_log(ws.today()).active_session()")
# Rates for `report --amounts`: the generated trackers are acme's; a dated
# rate changes within the data.
RATES = 'currency = "EUR"\n[rate]\nacme = 90\n[rate."2025-06-16"]\nacme = 95.5\n'
# git for the ledger with history: its own author, no user's configuration.
GIT_ENV = {"GIT_CONFIG_GLOBAL": os.devnull, "GIT_CONFIG_NOSYSTEM": "1",
           "GIT_AUTHOR_NAME": "Bench", "GIT_AUTHOR_EMAIL": "bench@example.org",
           "GIT_COMMITTER_NAME": "Bench", "GIT_COMMITTER_EMAIL": "bench@example.org"}


def run_once(argv: list[str], env: dict[str, str], codes=(0,)) -> tuple[float, float]:
    """Wall and CPU (user + system) milliseconds of one run; a failure stops the bench."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    try:
        start = time.perf_counter()
        pid = os.posix_spawnp(argv[0], argv, env, file_actions=[
            (os.POSIX_SPAWN_DUP2, devnull, 1)])
        _, status, usage = os.wait4(pid, 0)
        wall = (time.perf_counter() - start) * 1000
    finally:
        os.close(devnull)
    if os.waitstatus_to_exitcode(status) not in codes:
        raise SystemExit(f"failed: {' '.join(argv)}")
    return wall, (usage.ru_utime + usage.ru_stime) * 1000


class Step:
    """One command of a round: its label, its argv (or a function of the round
    that gives it), its environment and the exit statuses it may end with."""

    __slots__ = ("label", "argv", "env", "codes")

    def __init__(self, label: str, argv, env: dict[str, str], codes=(0,)) -> None:
        self.label, self.argv, self.env, self.codes = label, argv, env, codes

    def run(self, round_: int) -> tuple[float, float]:
        argv = self.argv(round_) if callable(self.argv) else self.argv
        return run_once(argv, self.env, self.codes)


def rounds(steps: list[Step], runs: int, warmup: int) -> dict[str, tuple[float, float]]:
    """Median wall and CPU ms of each step over `runs` rounds of every step in
    turn, after `warmup` rounds not counted."""
    samples: dict[str, list[tuple[float, float]]] = {step.label: [] for step in steps}
    for i in range(warmup + runs):
        for step in steps:
            sample = step.run(i)
            if i >= warmup:
                samples[step.label].append(sample)
    return {label: (statistics.median(s[0] for s in found), statistics.median(s[1] for s in found))
            for label, found in samples.items()}


def stamp(seconds_ago: int) -> str:
    moment = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(seconds=seconds_ago)
    return moment.strftime("%Y%m%dT%H%M%SZ")


# The views beside `timew summary` of the same days (the generated data ends
# on 2025-12-31, a Wednesday).
VIEWS = [("quor day 2025-12-31", "timew summary (day)", ["2025-12-31", "-", "2026-01-01"]),
         ("quor week 2025-12-31", "timew summary (week)", ["2025-12-29", "-", "2026-01-05"]),
         ("quor month 2025-12", "timew summary (month)", ["2025-12-01", "-", "2026-01-01"])]
READS = [("quor status", ["status"]), ("quor day 2025-12-31", ["day", "2025-12-31"]),
         ("quor report --period 2025-06", ["report", "--period", "2025-06"])]
OTHERS = [("quor report --period 2025-06 --by subject subject=alpha",
           ["report", "--period", "2025-06", "--by", "subject", "subject=alpha"]),
          ("quor report --by subject (whole ledger)", ["report", "--by", "subject"]),
          ("quor report --period 2025-12", ["report", "--period", "2025-12"]),
          ("quor report --period 2025-06 --by subject --amounts",
           ["report", "--period", "2025-06", "--by", "subject", "--amounts"]),
          ("quor report --by subject --amounts (whole ledger)",
           ["report", "--by", "subject", "--amounts"]),
          (EXPORT_5Y, ["export", "--format", "json", "--from", "2021-01-01", "--to",
                       "2025-12-31"]),
          *[(label, ["export", "--format", label.split()[3], "--from", "2021-01-01", "--to",
                     "2025-12-31"]) for label in PEER_EXPORTS_5Y],
          (SESSIONS_MONTH, ["sessions", "--period", "2025-12"]),
          (GAPS_MONTH, ["gaps", "--period", "2025-12"]),
          ("quor plans 2025-12-31", ["plans", "2025-12-31"]),
          ("quor --help", ["--help"]), ("quor report --help", ["report", "--help"])]


def quor_steps(quor: str, env: dict[str, str], history: str) -> list[Step]:
    """Our commands: reads on the ledger and on its copy with history, the
    running-session commands also with QUOR_NO_NATIVE=1, start/stop pairs last
    (so that every status finds nothing running)."""
    python = dict(env, QUOR_NO_NATIVE="1")
    kept = dict(env, QUOR_DIR=history)
    steps = [Step("python -c pass", [sys.executable, "-c", "pass"], env),
             Step("python: quor_core, workspace, today's log",
                  [sys.executable, "-c", MODULE_ONLY], env)]
    for label, argv in READS:
        steps += [Step(label, [quor, *argv], env), Step(label + HISTORY, [quor, *argv], kept)]
        if argv == ["status"]:
            steps.append(Step(label + NO_NATIVE, [quor, *argv], python))
            steps += [Step(f"quor status {form}", [quor, "status", form], env, codes)
                      for form, codes in (("--json", (0,)), ("-q", (1,)))]
    steps += [Step(label, [quor, *argv], env) for label, argv in OTHERS]
    steps += [Step(label, [quor, *label.split()[1:]], env) for label, _, _ in VIEWS
              if label not in dict(READS)]
    for suffix, run_env in (("", env), (NO_NATIVE, python)):
        steps += [Step("quor start" + suffix, [quor, "start", "Bench", "-s", "alpha"], run_env),
                  Step("quor stop" + suffix, [quor, "stop"], run_env)]
    return steps


def timew_steps(timew: str, env: dict[str, str], first: str, count: int) -> list[Step]:
    """Timewarrior's: status (1: nothing is tracked), the month's summary, the
    whole export, and start/stop pairs. Timewarrior refuses a stop in its
    start's second: times a second apart, in the past, later each round."""
    return [Step("timew (status)", [timew], env, (1,)),
            Step("timew summary 2025-06 alpha",
                 [timew, "summary", "2025-06-01", "-", "2025-07-01", "alpha"], env),
            Step("timew export (whole ledger)", [timew, "export", first, "-", "2026-01-01"], env),
            *[Step(label, [timew, "summary", *period], env) for _, label, period in VIEWS],
            Step(TIMEW_5Y, [timew, "export", "2021-01-01", "-", "2026-01-01"], env),
            Step(TIMEW_MONTH, [timew, "export", "2025-12-01", "-", "2026-01-01"], env),
            Step("timew start", lambda i: [timew, "start", stamp(3 * (count - i) + 2), "alpha",
                                           ":quiet"], env),
            Step("timew stop", lambda i: [timew, "stop", stamp(3 * (count - i) + 1), ":quiet"],
                 env)]


def ledgers(quor: str, generated: pathlib.Path, env: dict[str, str]
            ) -> tuple[pathlib.Path, pathlib.Path]:
    """Two copies of the generated ledger, made alike, the second with its
    history on (by the command itself): a difference between two folders
    written differently (a few ms of wall time here) is not counted as the
    history's."""
    plain, kept = (generated.with_name(generated.name + end) for end in ("-plain", "-history"))
    for copy in (plain, kept):
        shutil.copytree(generated, copy)
        (copy / "rates.toml").write_text(RATES)
    subprocess.run([quor, "history", "enable"], env=dict(env, QUOR_DIR=str(kept)), check=True,
                   stdout=subprocess.DEVNULL)
    return plain, kept


def import_net(runs: int) -> float:
    """`import quor_core` over `python -c pass`, wall ms, by the module's own bench."""
    import module_import_bench

    medians = module_import_bench.timed(runs)
    return medians["import"][0] - medians["floor"][0]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", type=pathlib.Path)
    parser.add_argument("--quor", type=pathlib.Path,
                        default=pathlib.Path(sys.executable).parent / "quor")
    parser.add_argument("--wheel", type=pathlib.Path)
    parser.add_argument("--harness-out", type=pathlib.Path)
    parser.add_argument("--gen", type=pathlib.Path, default=DEFAULT_GEN)
    parser.add_argument("--runs", type=int, default=int(os.environ.get("RUNS", 15)))
    parser.add_argument("--warmup", type=int, default=int(os.environ.get("WARMUP", 3)))
    parser.add_argument("--years", type=int, nargs="+", default=[1, 10])
    parser.add_argument("--select", metavar="REGEX",
                        help="time only the steps whose label matches (and the floor)")
    parser.add_argument("--pythonpath", metavar="PATH",
                        help="PYTHONPATH for an in-tree `quor` (build/native/quor), whose "
                             "Python command is not installed")
    parser.add_argument("--all-cores", action="store_true",
                        help="let runs move between cores (by default all run on one)")
    args = parser.parse_args()
    if not args.quor.exists():
        raise SystemExit(f"no quor at {args.quor}: install the wheel in a venv and run this "
                         "with its Python (make bench-peers does)")
    quor = str(args.quor)
    with open(quor, "rb") as script:
        native = script.read(4) == b"\x7fELF"
    # Every command, ours and the peers alike, runs on one core: on a small
    # shared machine a run that moves between cores varies by several ms,
    # more than some of the differences measured here.
    pinned = None
    if not args.all_cores and hasattr(os, "sched_setaffinity"):
        pinned = max(os.sched_getaffinity(0))
        os.sched_setaffinity(0, {pinned})
    timew = shutil.which("timew")
    medians: peers_targets.Medians = {}
    load_before = os.getloadavg()
    with tempfile.TemporaryDirectory(prefix="quor-peers-cli-") as tmp:
        base = pathlib.Path(tmp)
        (base / "home").mkdir()
        env = dict(os.environ, TZ="UTC", XDG_CACHE_HOME=str(base / "cache"), COLUMNS="80",
                   HOME=str(base / "home"), **GIT_ENV)
        for name in ("NO_COLOR", "QUOR_NO_FAST", "QUOR_NO_NATIVE", "PYTHONDONTWRITEBYTECODE",
                     "PYTHONUNBUFFERED", "PYTHONPATH"):
            env.pop(name, None)
        if args.pythonpath:
            env["PYTHONPATH"] = args.pythonpath
        for years in args.years:
            size, data = f"{years}y", base / f"{years}y"
            subprocess.run([sys.executable, str(args.gen), str(data), "--years", str(years)],
                           check=True, stdout=subprocess.DEVNULL)
            plain, kept = ledgers(quor, data / "ledger", env)
            env.update(QUOR_DIR=str(plain), TIMEWARRIORDB=str(data / "timew"))
            steps = quor_steps(quor, env, str(kept))
            if timew:
                (data / "timew" / "timewarrior.cfg").touch()
                subprocess.run([timew, "tags"], env=env, stdout=subprocess.DEVNULL, check=True)
                steps += timew_steps(timew, env, f"{2026 - years}-01-01",
                                     args.runs + args.warmup)
            if args.select:
                import re

                steps = [step for step in steps if step.label == "python -c pass"
                         or re.search(args.select, step.label)]
            for label, found in rounds(steps, args.runs, args.warmup).items():
                medians[(size, label)] = found
                print(f"{size}  {label}: {found[0]:.1f} ms wall, {found[1]:.1f} ms cpu",
                      flush=True)
    # (a selection times the commands only; the module's import is its own bench)
    net_import = None if args.select else import_net(2 * args.runs + 1)
    load_after = os.getloadavg()
    heading = [
        f"Cold runs, interleaved, median of {args.runs} rounds after {args.warmup} warm-up "
        f"rounds; {os.cpu_count()} cores"
        f"{'' if pinned is None else f', every run on core {pinned}'},"
        f" load average {load_before[0]:.1f} before and {load_after[0]:.1f} after.",
        f"Python {sys.version.split()[0]}; quor as installed from the wheel ({quor}, "
        f"{'a native executable' if native else 'a Python script'}); times in ms.",
        "",
    ]
    floor = {size: found for (size, label), found in medians.items() if label == "python -c pass"}
    detail = ["| data | command | wall ms | net wall | cpu ms | net cpu |",
              "| --- | --- | ---: | ---: | ---: | ---: |"]
    for (size, label), (wall, cpu) in medians.items():
        fw, fc = floor[size]
        detail.append(f"| {size} | {label} | {wall:.1f} | {wall - fw:+.1f} | {cpu:.1f} | "
                      f"{cpu - fc:+.1f} |")
    targets = peers_targets.table(medians, args.harness_out or args.out, args.wheel, net_import)
    args.out.mkdir(parents=True, exist_ok=True)
    (args.out / "cli.md").write_text("\n".join(heading + detail) + "\n")
    (args.out / "targets.md").write_text("\n".join(heading + targets) + "\n")
    print("\n".join(heading + detail + [""] + targets))


if __name__ == "__main__":
    main()
