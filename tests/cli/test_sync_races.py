"""Syncs that overlap, on two machines, while other commands record: no
session is lost on either machine, whatever the order the processes run in."""
import os
import pathlib
import subprocess
import sys

from test_history import env, git, machines  # noqa: F401 (fixtures)

ROUNDS = 20


def start(ledger: pathlib.Path, *args: str) -> subprocess.Popen:
    return subprocess.Popen([sys.executable, "-m", "quor_cli", *args], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True,
                            env=dict(os.environ, QUOR_DIR=str(ledger)))


def clock(minutes: int) -> str:
    return f"{minutes // 60:02d}:{minutes % 60:02d}"


def test_overlapping_syncs_beside_tracks_lose_no_session(machines):
    laptop, desktop, _ = machines
    desktop("sync")
    tracked = []
    for round in range(ROUNDS):
        running = []
        for number, machine in enumerate((laptop, desktop)):
            title = f"m{number} r{round}"
            tracked.append(title)
            minute = 6 * 60 + 10 * round + 5 * number  # in the morning, before now
            running.append(start(machine.path, "track", clock(minute), clock(minute + 4), title))
            running += [start(machine.path, "sync"), start(machine.path, "sync")]
        for process in running:
            out, err = process.communicate(timeout=120)
            # A sync may lose the race for the remote's branch every time it
            # tries; it then says so and changes nothing. A track never fails.
            assert process.returncode == 0 or "Cannot push" in err, (process.args, err)
    for machine in (laptop, desktop, laptop):
        machine("sync")
    assert laptop.titles() == desktop.titles() == sorted(tracked)
    for machine in (laptop, desktop):
        assert git("-C", str(machine.path), "status", "--porcelain") == ""
        git("-C", str(machine.path), "fsck", "--no-progress")
