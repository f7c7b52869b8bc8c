"""Changes from several processes and threads at once lose nothing."""
import os
import pathlib
import subprocess
import sys
import threading
import time

import pytest

import quor_core

def start(ws, title: str) -> None:
    """Starts a session now. A start whose clock reading was overtaken by
    another writer's later start (across a minute) is refused; read the clock
    again."""
    while True:
        try:
            return ws.logs.start_session(title=title)
        except ValueError as e:
            if not str(e).startswith("Cannot start at"):
                raise


# Starts `count` sessions titled "<tag>-<i>" on today's log once the file
# `go` exists; with "write_log" as mode, rewrites the day (read, append a
# session, write) instead, retrying a write refused because the day changed.
WORKER = r"""
import os, sys, time
import quor_core
from test_concurrency import start
count, go, tag, mode = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
ws = quor_core.Workspace()
while not os.path.exists(go):
    time.sleep(0.001)
for i in range(count):
    if mode == "start":
        start(ws, f"{tag}-{i}")
        continue
    while True:
        log = ws.logs.get_log(ws.today())
        session = quor_core.models.Session(ws.now(), title=f"{tag}-{i}")
        try:
            ws.logs.write_log(log.append_session(session), {})
            break
        except ValueError as e:
            assert e.code == "changed_since_read", e
"""


def run_workers(ledger: pathlib.Path, tmp_path: pathlib.Path, plan: list[tuple[str, str, int]]):
    go = tmp_path / "go"
    path = [str(pathlib.Path(__file__).parent), *sys.path]
    env = dict(os.environ, QUOR_DIR=str(ledger), PYTHONPATH=os.pathsep.join(path))
    procs = [
        subprocess.Popen([sys.executable, "-c", WORKER, str(n), str(go), tag, mode], env=env)
        for tag, mode, n in plan
    ]
    time.sleep(0.3)  # let every worker import the module and open the ledger
    go.touch()
    assert [p.wait(timeout=120) for p in procs] == [0] * len(procs)


def titles_today() -> list[str]:
    ws = quor_core.Workspace()
    return [s.title for s in ws.logs.get_log(ws.today()).timeline]


@pytest.mark.parametrize(
    "plan",
    [
        [("a", "start", 40), ("b", "start", 40)],
        [("a", "start", 30), ("b", "start", 30), ("c", "start", 30)],
        [("a", "start", 40), ("w", "write_log", 40)],
    ],
    ids=["two-starters", "three-starters", "start-beside-write_log"],
)
def test_processes_writing_one_day_lose_nothing(ledger, tmp_path, plan):
    run_workers(ledger, tmp_path, plan)
    titles = titles_today()
    expected = {f"{tag}-{i}" for tag, _, n in plan for i in range(n)}
    assert sorted(titles) == sorted(expected)
    # Each process's sessions keep their own order in the day.
    for tag, _, n in plan:
        assert [t for t in titles if t.startswith(f"{tag}-")] == [f"{tag}-{i}" for i in range(n)]


def test_write_log_refuses_a_day_changed_since_it_was_read(ledger):
    ws = quor_core.Workspace()
    ws.logs.start_session(title="first")
    stale = ws.logs.get_log(ws.today())
    ws.logs.start_session(title="second")
    for derived in (stale, stale.with_timeline(stale.timeline[:1])):
        with pytest.raises(ValueError, match=r"^Log for \d{4}-\d\d-\d\d changed since it was read"):
            ws.logs.write_log(derived, {})
    assert titles_today() == ["first", "second"]
    # A log built afresh, not read from the ledger, replaces the day as before.
    fresh = quor_core.models.Log(ws.today(), "Europe/London", [])
    ws.logs.write_log(fresh, {})
    assert titles_today() == []


class ThreadSwitchingStorage:
    """A ledger in memory whose reads give other threads their turn, as any
    storage doing real input and output would."""

    def __init__(self, base: str) -> None:
        self.base = base
        self.files = {f"{base}/config.toml": 'timezone = "Europe/London"\n'}

    def base_dir(self) -> str:
        return self.base

    def read_string(self, path: str) -> str:
        time.sleep(0.0005)
        try:
            return self.files[path]
        except KeyError:
            raise FileNotFoundError(path) from None

    def read_bytes(self, path: str) -> bytes:
        return self.read_string(path).encode()

    def write_string(self, path: str, text: str) -> None:
        time.sleep(0.0005)
        self.files[path] = text

    def write_bytes(self, path: str, data: bytes) -> None:
        self.write_string(path, data.decode())

    def delete(self, path: str) -> None:
        del self.files[path]

    def exists(self, path: str) -> bool:
        return path in self.files or any(p.startswith(path + "/") for p in self.files)

    def create_dir_all(self, path: str) -> None:
        pass

    def list_files(self, directory: str, pattern: str) -> list[str]:
        return []


def test_threads_sharing_a_workspace_over_a_python_storage_lose_nothing():
    ws = quor_core.Workspace(storage=ThreadSwitchingStorage("/mem"))
    errors: list[BaseException] = []

    def starter(tag: str) -> None:
        try:
            for i in range(15):
                start(ws, f"{tag}-{i}")
        except BaseException as e:  # reported below, on the test's thread
            errors.append(e)

    threads = [threading.Thread(target=starter, args=(t,)) for t in "abcd"]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    assert len(ws.logs.get_log(ws.today()).timeline) == 60
