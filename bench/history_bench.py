#!/usr/bin/env python3
"""What the ledger's git history costs, on a ten-year ledger with ten years of history.

    bench/history_bench.py [--years N] [--runs N]

Builds a ledger of N years (eight sessions a day) whose history holds one
commit per day (written with git fast-import, with a matching reflog), a
bare remote it is synced with, and then runs the commands in this process,
timing:
- recording: the time quor's history adds to `quor start`, `quor stop` and
  `quor track` (committing the files the command wrote);
- `quor undo` (of a stop) and `quor sync` with nothing to do, with one day
  another machine changed (a fast-forward) and with that and a change of its
  own (a merge): the whole command, the time spent waiting for git
  processes, and the rest (ours);
- quor_core.merge_logs of two busy days as file texts (see
  log_merge_bench.cpp for the core alone).
- `quor status`, `quor day` and a month's `quor report`, each a process of
  its own, on the ledger with history and on the same ledger without (its
  .git moved aside): reading commands run no git, so the two should match;
Median of the runs. Targets: recording <= 15 ms of CPU (git's included);
undo and no-op sync <= 150 ms beyond git's own time; merge < 1 ms.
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
import zoneinfo

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path[:0] = [str(ROOT / "cli")]

AUTHOR = {"GIT_AUTHOR_NAME": "Bench", "GIT_AUTHOR_EMAIL": "bench@example.org",
          "GIT_COMMITTER_NAME": "Bench", "GIT_COMMITTER_EMAIL": "bench@example.org"}


def day_text(models, day: datetime.date, zone) -> str:
    sessions = []
    for i in range(8):
        start = datetime.datetime(day.year, day.month, day.day, 8 + i, tzinfo=zone)
        sessions.append(models.Session(start, end=start + datetime.timedelta(minutes=50),
                                       title=f"Task {i}", role="engineer", subject="release",
                                       trackers=[f"acme:PRJ-{i}"], note="worked on it"))
    return models.Log(day, "UTC", sessions).to_log_file({})


def build_ledger(base: pathlib.Path, years: int) -> int:
    """The ledger's files and a history of one commit per day; returns the day count."""
    import quor_core
    from quor_core import models
    from quor_cli.history import git, setup

    quor_core.FileSystemStorage.init_at(str(base))
    (base / "config.toml").write_text('timezone = "UTC"\nrole = []\n')
    zone = zoneinfo.ZoneInfo("UTC")
    last = datetime.date.today() - datetime.timedelta(days=1)
    days = [last - datetime.timedelta(days=n) for n in range(365 * years)][::-1]
    subprocess.run(["git", "init", "-q", "-b", "main", str(base)], check=True)
    setup.write_setup_files(str(base))
    stream = bytearray()
    stamp = 1_500_000_000
    for n, day in enumerate(days):
        text = day_text(models, day, zone).encode()
        (base / "logs" / f"{day}.toml").write_bytes(text)
        stream += f"commit refs/heads/main\nmark :{n + 1}\n".encode()
        stream += f"committer Bench <bench@example.org> {stamp + n * 86400} +0000\n".encode()
        message = f"start {day} 08:00 Task 0".encode()
        stream += b"data %d\n%s\n" % (len(message), message)
        if n == 0:
            for name in ("config.toml", ".gitignore", ".gitattributes"):
                data = (base / name).read_bytes()
                stream += b"M 100644 inline %s\ndata %d\n%s\n" % (name.encode(), len(data), data)
        stream += b"M 100644 inline logs/%s.toml\ndata %d\n%s\n" % (str(day).encode(), len(text),
                                                                    text)
    subprocess.run(["git", "-C", str(base), "fast-import", "--quiet"], input=bytes(stream),
                   check=True)
    subprocess.run(["git", "-C", str(base), "reset", "-q", "main"], check=True)
    # A ledger in use holds its recent changes as loose objects until git packs
    # them (thousands between two packings), so each of the 256 folders of loose
    # objects is there; fast-import leaves none, and the first changes timed
    # would each make a folder or two.
    for n in range(256):
        (base / ".git" / "objects" / f"{n:02x}").mkdir(exist_ok=True)
    commits = subprocess.run(["git", "-C", str(base), "rev-list", "--reverse", "main"],
                             check=True, capture_output=True, text=True).stdout.split()
    old, lines = git.NO_COMMIT, []
    for n, (commit, day) in enumerate(zip(commits, days)):
        lines.append(f"{old} {commit} Bench <bench@example.org> {stamp + n * 86400} +0000\t"
                     f"quor: start {day} 08:00 Task 0\n")
        old = commit
    (base / ".git" / "logs").mkdir(exist_ok=True)
    (base / ".git" / "logs" / "HEAD").write_text("".join(lines))
    setup.configure(git.Git(str(base)))
    return len(days)


def another_machine_changes_a_day(other: pathlib.Path, days: int, n: int) -> None:
    """Another machine edits a title of one day a month or more back and
    pushes it (git alone: what arrives is what the sync is timed on)."""
    subprocess.run(["git", "-C", str(other), "pull", "-q", "--no-rebase"], check=True)
    day = datetime.date.today() - datetime.timedelta(days=30 + n % (days - 31))
    path = other / "logs" / f"{day}.toml"
    text = path.read_text().replace('title    = "Task 0', f'title    = "Task 0, edited {n}', 1)
    path.write_text(text)
    subprocess.run(["git", "-C", str(other), "commit", "-q", "-am", f"edit {day}"], check=True)
    subprocess.run(["git", "-C", str(other), "push", "-q", "origin", "HEAD:main"], check=True)


def cpu() -> tuple[float, float]:
    """CPU seconds (user + system) of this process and of its waited-for children."""
    own = resource.getrusage(resource.RUSAGE_SELF)
    children = resource.getrusage(resource.RUSAGE_CHILDREN)
    return own.ru_utime + own.ru_stime, children.ru_utime + children.ru_stime


class Timers:
    """Wall and CPU time spent in git processes and in the root command's history hooks."""

    def __init__(self) -> None:
        from quor_cli import running
        from quor_cli.history.git import Git

        self.git = self.hooks = self.hooks_cpu = 0.0
        run = Git.run

        def timed_run(git_self, *args, **kwargs):
            began = time.perf_counter()
            try:
                return run(git_self, *args, **kwargs)
            finally:
                self.git += time.perf_counter() - began
        Git.run = timed_run
        for name in ("_begin", "_end"):
            hook = getattr(running, name)

            def timed_hook(*args, _hook=hook):
                began, (own, children) = time.perf_counter(), cpu()
                try:
                    return _hook(*args)
                finally:
                    self.hooks += time.perf_counter() - began
                    own2, children2 = cpu()
                    self.hooks_cpu += own2 - own + children2 - children
            setattr(running, name, timed_hook)

    def run(self, *args: str) -> dict[str, float]:
        """Runs `quor args` here; wall seconds (total, in git, in the history hooks) and
        CPU seconds (ours, git's, the hooks')."""
        from quor_cli.app import cli

        self.git = self.hooks = self.hooks_cpu = 0.0
        began, (own, children) = time.perf_counter(), cpu()
        try:
            cli.main(list(args), prog_name="quor", standalone_mode=False)
        except SystemExit as exc:
            if exc.code:
                raise
        own2, children2 = cpu()
        return {"total": time.perf_counter() - began, "git": self.git, "hooks": self.hooks,
                "cpu_ours": own2 - own, "cpu_git": children2 - children,
                "cpu_hooks": self.hooks_cpu}


def ms(seconds: float) -> str:
    return f"{seconds * 1000:8.1f}"


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--years", type=int, default=10)
    parser.add_argument("--runs", type=int, default=15)
    opts = parser.parse_args()
    work = pathlib.Path(tempfile.mkdtemp(prefix="quor-history-bench-"))
    os.environ.update(AUTHOR, HOME=str(work), GIT_CONFIG_GLOBAL="/dev/null",
                      GIT_CONFIG_NOSYSTEM="1", TZ="UTC")
    try:
        ledger = work / "ledger"
        began = time.perf_counter()
        days = build_ledger(ledger, opts.years)
        print(f"ledger: {days} days, {days} commits, built in {time.perf_counter() - began:.1f} s")
        remote = work / "remote.git"
        subprocess.run(["git", "clone", "-q", "--bare", str(ledger), str(remote)], check=True)
        os.environ["QUOR_DIR"] = str(ledger)
        timers = Timers()
        timers.run("sync", "--remote", str(remote))

        starts, stops, tracks, undos, syncs = [], [], [], [], []
        for i in range(opts.runs):
            starts.append(timers.run("start", "Bench"))
            stops.append(timers.run("stop"))
            undos.append(timers.run("undo"))
            timers.run("stop")  # the undone stop again, so the next start finds no running session
            tracks.append(timers.run("track", f"yesterday 20:{i:02d}", f"yesterday 20:{i + 1:02d}",
                                     "Bench", "--allow-overlap"))
        timers.run("sync")
        for _ in range(opts.runs):
            syncs.append(timers.run("sync"))
        other = work / "other"
        subprocess.run(["git", "clone", "-q", str(remote), str(other)], check=True)
        forwards, merges = [], []
        for i in range(opts.runs):
            another_machine_changes_a_day(other, days, i)
            forwards.append(timers.run("sync"))
            another_machine_changes_a_day(other, days, opts.runs + i)
            timers.run("track", f"yesterday 21:{i:02d}", f"yesterday 21:{i + 1:02d}", "Bench",
                       "--allow-overlap")
            merges.append(timers.run("sync"))

        def med(runs: list[dict[str, float]], key) -> str:
            return ms(statistics.median(key(r) for r in runs))

        print(f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores: "
              "wall times grow with it, CPU times do not")
        print(f"\n{'median ms':34} {'wall':>8} {'cpu':>8}")
        for name, runs in (("recording, added to quor start", starts),
                           ("recording, added to quor stop", stops),
                           ("recording, added to quor track", tracks)):
            print(f"{name:34} {med(runs, lambda r: r['hooks'])} {med(runs, lambda r: r['cpu_hooks'])}")
        print(f"\n{'median ms':34} {'wall':>8} {'git wall':>8} {'beyond':>8} {'our cpu':>8} "
              f"{'git cpu':>8}")
        for name, runs in (("quor undo", undos), ("quor sync (nothing to do)", syncs),
                           ("quor sync (a day came: forward)", forwards),
                           ("quor sync (a day came: merge)", merges)):
            print(f"{name:34} {med(runs, lambda r: r['total'])} {med(runs, lambda r: r['git'])} "
                  f"{med(runs, lambda r: r['total'] - r['git'])} {med(runs, lambda r: r['cpu_ours'])} "
                  f"{med(runs, lambda r: r['cpu_git'])}")
        reading_bench(ledger, opts.runs)
        merge_bench()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def process_cpu(args: list[str], runs: int) -> tuple[float, float]:
    """Median wall and CPU seconds of `python -m quor_cli args` as a process,
    which imports the same quor_cli and quor_core as this one (an installed
    wheel's module, not a build left in the tree)."""
    import quor_cli
    import quor_core

    found = [str(pathlib.Path(m.__file__).resolve().parent.parent) for m in (quor_cli, quor_core)]
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(dict.fromkeys(found)))
    walls, cpus = [], []
    for _ in range(runs + 2):
        began, (_, children) = time.perf_counter(), cpu()
        subprocess.run([sys.executable, "-m", "quor_cli", *args], check=True,
                       stdout=subprocess.DEVNULL, env=env)
        walls.append(time.perf_counter() - began)
        cpus.append(cpu()[1] - children)
    return statistics.median(walls[2:]), statistics.median(cpus[2:])


def reading_bench(ledger: pathlib.Path, runs: int) -> None:
    """Reading commands on the ledger with history and without it."""
    month = datetime.date.today().replace(day=1) - datetime.timedelta(days=1)
    commands = {"quor status": ["status"], "quor day": ["day", "yesterday"],
                "quor report (a month)": ["report", "--from", month.replace(day=1).isoformat(),
                                          "--to", month.isoformat()]}
    print(f"\n{'median ms, one process each':34} {'git wall':>8} {'git cpu':>8} "
          f"{'no-git wall':>11} {'no-git cpu':>10}")
    for name, args in commands.items():
        with_git = process_cpu(args, runs)
        (ledger / ".git").rename(ledger / ".git-aside")
        try:
            without = process_cpu(args, runs)
        finally:
            (ledger / ".git-aside").rename(ledger / ".git")
        print(f"{name:34} {ms(with_git[0])} {ms(with_git[1])} {ms(without[0]):>11} "
              f"{ms(without[1]):>10}")


def merge_bench() -> None:
    import quor_core
    from quor_core import models

    zone = zoneinfo.ZoneInfo("UTC")
    day = datetime.date(2025, 3, 4)

    def common(note: str) -> list:
        sessions = []
        for i in range(40):
            start = datetime.datetime(2025, 3, 4, 6, tzinfo=zone) + datetime.timedelta(minutes=i * 10)
            sessions.append(models.Session(start, end=start + datetime.timedelta(minutes=8),
                                           title=f"Task {i}", note=note if i < 5 else None))
        return sessions

    base = models.Log(day, "UTC", common("")).to_log_file({})

    def busy(extra_title: str, minute: int) -> str:
        log_sessions = common(extra_title)
        for i in range(10):
            start = datetime.datetime(2025, 3, 4, 6, minute, tzinfo=zone) + datetime.timedelta(
                minutes=i * 10)
            log_sessions.append(models.Session(start, end=start, title=extra_title))
        return models.Log(day, "UTC", log_sessions).to_log_file({})

    ours, theirs = busy("laptop", 2), busy("desktop", 4)
    runs = []
    for _ in range(200):
        began = time.perf_counter()
        quor_core.merge_logs(base, ours, theirs)
        runs.append(time.perf_counter() - began)
    print(f"\nmerge_logs, two busy days (50 sessions each), as texts: "
          f"{statistics.median(runs) * 1000:.3f} ms median")


if __name__ == "__main__":
    main()
