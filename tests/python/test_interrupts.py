"""Ctrl-C during a call that waits for the ledger's lock or works through
many files: the call stops promptly and leaves every file whole."""
import datetime
import pathlib
import re
import signal
import threading
import time
from typing import Callable, Iterator

import pytest

import quor_core

WAIT = 3.0


def interrupt_after(seconds: float, give_up: Callable[[], None]) -> tuple[threading.Event, threading.Thread]:
    """Raises SIGINT in `seconds`; if the call has not returned WAIT seconds
    later, runs `give_up` so that a missed interrupt fails the test instead
    of hanging it. Set the returned event once the call returned."""
    returned = threading.Event()

    def run() -> None:
        time.sleep(seconds)
        signal.raise_signal(signal.SIGINT)
        if not returned.wait(WAIT):
            give_up()

    helper = threading.Thread(target=run)
    helper.start()
    return returned, helper


@pytest.fixture
def held_lock(ledger: pathlib.Path, request) -> Iterator[tuple[quor_core.Workspace, Callable]]:
    """A workspace whose ledger lock is held elsewhere: by another storage of
    the ledger (as another process would) or by another thread sharing the
    workspace's storage. Yields the workspace and the releasing function."""
    if request.param == "another storage":
        lock = quor_core.FileSystemStorage.at_path(str(ledger)).lock_for_update()
        lock.__enter__()
        released = threading.Lock()

        def release() -> None:
            if released.acquire(blocking=False):
                lock.__exit__(None, None, None)

        yield quor_core.Workspace(), release
        release()
        return
    storage = quor_core.FileSystemStorage.at_path(str(ledger))
    holding, release = threading.Event(), threading.Event()

    def hold() -> None:
        with storage.lock_for_update():
            holding.set()
            release.wait(2 * WAIT)

    holder = threading.Thread(target=hold)
    holder.start()
    assert holding.wait(WAIT)
    yield quor_core.Workspace(storage=storage), release.set
    release.set()
    holder.join(WAIT)


@pytest.mark.parametrize("held_lock", ["another storage", "another thread"], indirect=True)
def test_ctrl_c_while_waiting_for_the_lock_changes_nothing(ledger, held_lock, int_handler):
    workspace, release = held_lock
    returned, helper = interrupt_after(0.3, release)
    started = time.monotonic()
    try:
        with pytest.raises(KeyboardInterrupt) as raised:
            workspace.logs.start_session(title="A")
    finally:
        returned.set()
        helper.join()
    assert time.monotonic() - started < WAIT, "the wait ignored Ctrl-C"
    assert list((ledger / "logs").iterdir()) == []
    assert any("Interrupted while waiting" in note for note in raised.value.__notes__)
    release()
    workspace.logs.start_session(title="B")  # the lock was left in order
    [day] = (ledger / "logs").iterdir()
    log = workspace.logs.get_log(datetime.date.fromisoformat(day.stem))
    assert [s.title for s in log.timeline] == ["B"]


def test_ctrl_c_stops_a_rename_across_logs_between_two_files(ledger, int_handler):
    first = datetime.date(2016, 1, 1)
    days = [first + datetime.timedelta(days=i) for i in range(300)]
    for day in days:
        start = datetime.datetime.combine(day, datetime.time(9), tzinfo=datetime.timezone.utc)
        session = quor_core.models.Session(start, title="t", role="dev",
                                           end=start + datetime.timedelta(hours=1))
        log = quor_core.models.Log(day, "Europe/London", [session])
        (ledger / "logs" / f"{day}.toml").write_text(log.to_log_file({}))
    stream = quor_core.start_watching(str(ledger))

    def interrupt_on_first_rewrite() -> None:
        next(stream)
        signal.raise_signal(signal.SIGINT)

    helper = threading.Thread(target=interrupt_on_first_rewrite)
    helper.start()
    try:
        with pytest.raises(KeyboardInterrupt) as raised:
            quor_core.Workspace().logs.replace_field_in_all_logs("role", "dev", "ops", {})
    finally:
        stream.close()
        helper.join(WAIT)
    [note] = [n for n in getattr(raised.value, "__notes__", []) if "logs examined" in n]
    done = re.search(r": (\d+) of 300 logs examined .* (\d+) logs rewritten with (\d+) sessions", note)
    assert done, note
    examined, rewritten, sessions = map(int, done.groups())
    assert 0 < examined < 300 and examined == rewritten == sessions
    roles = [quor_core.Workspace().logs.get_log(day).timeline[0].role for day in days]
    assert roles == ["ops"] * examined + ["dev"] * (300 - examined)
