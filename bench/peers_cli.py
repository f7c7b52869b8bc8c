#!/usr/bin/env python3
"""The `quor` command beside Timewarrior, cold (a new process per run), on the
shared harness's data: 1 and 10 years of eight sessions a day.

    bench/peers_cli.py OUT_DIR [--gen PATH/TO/gen.py] [--runs N] [--warmup N]

Times `quor status`, `quor day`, `quor report` for one month and for the whole
ledger by subject, `quor --help`, `quor report --help`, and `quor start` /
`quor stop` pairs, with `python -c pass` as the floor and Timewarrior's
`timew`, `timew summary`, `timew export` and start/stop pairs as the peers.
Every run is on one core (--all-cores lets them move). Each run's wall time
and CPU time (user + system, from the child's rusage)
are taken; the table gives medians, and each command's median net of the
floor. `quor` runs as installed (the package's script, from this
interpreter); the help cache lives in a temporary XDG_CACHE_HOME and is
filled by the warm-up runs. Writes OUT_DIR/cli.md and prints it.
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

DEFAULT_GEN = pathlib.Path(__file__).resolve().parents[2] / "shared" / "perf" / "gen.py"
if not DEFAULT_GEN.exists():
    DEFAULT_GEN = pathlib.Path("/work/shared/perf/gen.py")

# The installed `quor` is the package's own script (cli/scripts/quor), its
# shebang pointed at this interpreter as an installer points it.
SCRIPT = pathlib.Path(__file__).resolve().parents[1] / "cli" / "scripts" / "quor"


def installed_script(python: str) -> str:
    first, rest = SCRIPT.read_text().split("\n", 1)
    assert first.startswith("#!") and "python" in first, first
    return f"#!{python}\n{rest}"


# What `quor status` asks of the module, without the command: its floor.
MODULE_ONLY = ("import quor_core; ws = quor_core.Workspace(); "
               "ws.logs.get_log(ws.today()).active_session()")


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


def timed(argv: list[str], env: dict[str, str], runs: int, warmup: int, codes=(0,)
          ) -> tuple[float, float]:
    for _ in range(warmup):
        run_once(argv, env, codes)
    samples = [run_once(argv, env, codes) for _ in range(runs)]
    return statistics.median(s[0] for s in samples), statistics.median(s[1] for s in samples)


def pairs(start, stop, env, runs: int, warmup: int) -> tuple[tuple[float, float], ...]:
    """Medians of `start(i)` and `stop(i)` runs, alternating: the running session
    each stop closes is the one just started."""
    samples: tuple[list, list] = ([], [])
    for i in range(warmup + runs):
        for side, argv in enumerate((start(i), stop(i))):
            sample = run_once(argv, env)
            if i >= warmup:
                samples[side].append(sample)
    return tuple((statistics.median(s[0] for s in side), statistics.median(s[1] for s in side))
                 for side in samples)


def stamp(seconds_ago: int) -> str:
    moment = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(seconds=seconds_ago)
    return moment.strftime("%Y%m%dT%H%M%SZ")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", type=pathlib.Path)
    parser.add_argument("--gen", type=pathlib.Path, default=DEFAULT_GEN)
    parser.add_argument("--runs", type=int, default=int(os.environ.get("RUNS", 15)))
    parser.add_argument("--warmup", type=int, default=int(os.environ.get("WARMUP", 3)))
    parser.add_argument("--all-cores", action="store_true",
                        help="let runs move between cores (by default all run on one)")
    args = parser.parse_args()
    # Every command, ours and the peers alike, runs on one core: on a small
    # shared machine a run that moves between cores varies by several ms,
    # more than some of the differences measured here.
    pinned = None
    if not args.all_cores and hasattr(os, "sched_setaffinity"):
        pinned = max(os.sched_getaffinity(0))
        os.sched_setaffinity(0, {pinned})
    timew = shutil.which("timew")
    rows: list[tuple[str, str, float, float]] = []
    load_before = os.getloadavg()
    with tempfile.TemporaryDirectory(prefix="quor-peers-cli-") as tmp:
        base = pathlib.Path(tmp)
        quor = base / "quor"
        quor.write_text(installed_script(sys.executable))
        quor.chmod(0o755)
        env = dict(os.environ, TZ="UTC", XDG_CACHE_HOME=str(base / "cache"), COLUMNS="80")
        for name in ("NO_COLOR", "QUOR_NO_FAST", "PYTHONDONTWRITEBYTECODE", "PYTHONUNBUFFERED"):
            env.pop(name, None)
        # Compiled as an install leaves them: a run does not compile the sources.
        import quor_cli
        import quor_core

        for package in (quor_cli, quor_core):
            subprocess.run([sys.executable, "-m", "compileall", "-q",
                            os.path.dirname(package.__file__)], check=True, env=env,
                           stdout=subprocess.DEVNULL)
        for years in (1, 10):
            data = base / f"{years}y"
            subprocess.run([sys.executable, str(args.gen), str(data), "--years", str(years)],
                           check=True, stdout=subprocess.DEVNULL)
            first = f"{2026 - years}-01-01"
            env.update(QUOR_DIR=str(data / "ledger"), TIMEWARRIORDB=str(data / "timew"))
            if timew:
                (data / "timew" / "timewarrior.cfg").touch()
                subprocess.run([timew, "tags"], env=env, stdout=subprocess.DEVNULL, check=True)
            q = [str(quor)]
            cases = [
                ("python -c pass", [sys.executable, "-c", "pass"]),
                ("python: quor_core, workspace, today's log", [sys.executable, "-c", MODULE_ONLY]),
                ("quor status", q + ["status"]),
                ("quor day 2025-12-31", q + ["day", "2025-12-31"]),
                ("quor report --period 2025-06", q + ["report", "--period", "2025-06"]),
                ("quor report --period 2025-06 --by subject subject=alpha",
                 q + ["report", "--period", "2025-06", "--by", "subject", "subject=alpha"]),
                ("quor report --by subject (whole ledger)", q + ["report", "--by", "subject"]),
                ("quor --help", q + ["--help"]),
                ("quor report --help", q + ["report", "--help"]),
            ]
            if timew:
                cases += [
                    ("timew (status)", [timew], (1,)),  # 1: nothing is tracked
                    ("timew summary 2025-06 alpha",
                     [timew, "summary", "2025-06-01", "-", "2025-07-01", "alpha"]),
                    ("timew export (whole ledger)", [timew, "export", first, "-", "2026-01-01"]),
                ]
            for label, argv, *codes in cases:
                wall, cpu = timed(argv, env, args.runs, args.warmup, *codes)
                rows.append((f"{years}y", label, wall, cpu))
                print(f"{years}y  {label}: {wall:.1f} ms wall, {cpu:.1f} ms cpu", flush=True)
            (start, stop) = pairs(lambda i: q + ["start", "Bench", "-s", "alpha"],
                                  lambda i: q + ["stop"], env, args.runs, args.warmup)
            rows += [(f"{years}y", "quor start", *start), (f"{years}y", "quor stop", *stop)]
            if timew:
                # Timewarrior refuses a stop in its start's second: times a second apart, in the past.
                n = args.runs + args.warmup
                (start, stop) = pairs(
                    lambda i: [timew, "start", stamp(3 * (n - i) + 2), "alpha", ":quiet"],
                    lambda i: [timew, "stop", stamp(3 * (n - i) + 1), ":quiet"],
                    env, args.runs, args.warmup)
                rows += [(f"{years}y", "timew start", *start), (f"{years}y", "timew stop", *stop)]
    load_after = os.getloadavg()
    floor = {size: (wall, cpu) for size, label, wall, cpu in rows if label == "python -c pass"}
    lines = [
        f"Cold runs, median of {args.runs} after {args.warmup} warm-up runs; {os.cpu_count()} cores"
        f"{'' if pinned is None else f', every run on core {pinned}'},"
        f" load average {load_before[0]:.1f} before and {load_after[0]:.1f} after.",
        f"Python {sys.version.split()[0]}; quor as installed (its script); "
        f"net = minus `python -c pass` of the same size.",
        "",
        "| data | command | wall ms | net wall | cpu ms | net cpu |",
        "| --- | --- | ---: | ---: | ---: | ---: |",
    ]
    for size, label, wall, cpu in rows:
        fw, fc = floor[size]
        lines.append(f"| {size} | {label} | {wall:.1f} | {wall - fw:+.1f} | {cpu:.1f} | "
                     f"{cpu - fc:+.1f} |")
    args.out.mkdir(parents=True, exist_ok=True)
    (args.out / "cli.md").write_text("\n".join(lines) + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
