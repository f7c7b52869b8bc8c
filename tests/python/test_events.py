"""Change events: start_watching, EventStream and QuorEvent.

Every wait here is bounded: a blocking next() runs on a helper thread that
the test joins with a timeout, or is unblocked by a later file write.
"""

import gc
import os
import pathlib
import random
import signal
import subprocess
import sys
import threading
import time

import pytest

import quor_core
from quor_core import start_watching

WAIT = 3.0


@pytest.fixture
def base(ledger: pathlib.Path) -> pathlib.Path:
    """The base's canonical path, as events report it."""
    return ledger.resolve()


def next_within(stream, seconds=WAIT):
    """next(stream) on a helper thread, failing the test after `seconds`."""
    box = {}

    def run():
        try:
            box["event"] = next(stream)
        except BaseException as error:  # handed to the test thread
            box["error"] = error

    worker = threading.Thread(target=run, daemon=True)
    worker.start()
    worker.join(seconds)
    assert not worker.is_alive(), f"no event within {seconds} s"
    if "error" in box:
        raise box["error"]
    return box["event"]


def save(path, text="x"):
    """An atomic save, as editors and the base's own storage do it."""
    tmp = path.parent / f".{path.name}.{os.getpid()}-0.tmp"
    tmp.write_text(text)
    os.replace(tmp, path)


def expect_quiet(stream, base):
    """After a quiet moment, the next event is a marker written now."""
    time.sleep(0.25)
    marker = base / "logs" / "marker.toml"
    save(marker)
    event = next_within(stream)
    assert (event.event_type, event.path) == ("log_changed", str(marker))


def counts():
    return len(os.listdir("/proc/self/task")), len(os.listdir("/proc/self/fd"))


def settled_counts(before):
    """Thread and fd counts once they are back within `before`, or after WAIT.

    A joined thread can linger in /proc/self/task for a moment, and unrelated
    helper threads may end meanwhile, so only a rise counts as a leak.
    """
    deadline = time.monotonic() + WAIT
    while True:
        now = counts()
        if all(n <= b for n, b in zip(now, before)) or time.monotonic() > deadline:
            return now
        time.sleep(0.05)


def test_save_yields_one_event_even_with_several_writes(base):
    stream = start_watching(str(base))
    # The writes must fall inside 200 ms; a burst that a loaded machine
    # stretched past 100 ms proves nothing and is retried under a new name.
    for attempt in range(1, 6):
        day = base / "logs" / f"2025-03-0{attempt}.toml"
        started = time.monotonic()
        with open(day, "w") as out:
            for _ in range(5):
                out.write("line\n")
                out.flush()
        save(day)
        if time.monotonic() - started < 0.1:
            break
        time.sleep(0.25)
    else:
        pytest.skip("the machine is too slow to write a burst within 100 ms")
    while (event := next_within(stream)).path != str(day):
        pass  # events of the stretched bursts
    assert isinstance(event, quor_core.QuorEvent)
    assert (event.event_type, event.path) == ("log_changed", str(day))
    expect_quiet(stream, base)


def test_saves_300_ms_apart_yield_two_events(base):
    stream = start_watching(str(base))
    day = base / "logs" / "2025-03-05.toml"
    save(day, "a")
    # Waiting for the first event first keeps a delayed watcher from
    # handling both saves within one 200 ms window.
    assert next_within(stream).path == str(day)
    time.sleep(0.3)
    save(day, "b")
    assert next_within(stream).path == str(day)


def test_other_extensions_subdirectories_and_permissions_yield_nothing(base):
    existing = base / "logs" / "2025-03-04.toml"
    existing.write_text("x")
    stream = start_watching(str(base))
    (base / "logs" / "notes.txt").write_text("x")
    (base / "logs" / "sub").mkdir()
    (base / "logs" / "sub" / "2025-03-05.toml").write_text("x")
    existing.chmod(0o600)
    expect_quiet(stream, base)


def test_deleted_plan_file_is_a_plan_change(base):
    plan = base / "plans" / "acme.2025-03-01.toml"
    plan.write_text("x")
    stream = start_watching(str(base))
    plan.unlink()
    event = next_within(stream)
    assert (event.event_type, event.path) == ("plan_changed", str(plan))


def test_plans_directory_created_after_watching_is_never_reported(base):
    (base / "plans").rmdir()
    stream = start_watching(str(base))
    (base / "plans").mkdir()
    # A stream started now watches the new folder, beside the earlier one.
    later = start_watching(str(base))
    plan = base / "plans" / "acme.2025-03-01.toml"
    plan.write_text("x")
    assert next_within(later).path == str(plan)
    expect_quiet(stream, base)


def test_tilde_path_resolves_against_home(base, monkeypatch):
    monkeypatch.setenv("HOME", str(base.parent))
    stream = start_watching(f"~/~/{base.name}")
    save(base / "logs" / "2025-03-05.toml")
    assert next_within(stream).path == str(base / "logs" / "2025-03-05.toml")


def test_event_text_forms(base):
    stream = start_watching(str(base))
    assert iter(stream) is stream
    day = base / "logs" / "2025-03-05.toml"
    save(day)
    event = next_within(stream)
    expected = f"QuorEvent(type='log_changed', path='{day}')"
    assert str(event) == expected
    assert repr(event) == expected
    with pytest.raises(AttributeError):
        event.path = "x"


@pytest.mark.parametrize("cls", [quor_core.EventStream, quor_core.QuorEvent])
def test_classes_cannot_be_instantiated(cls):
    with pytest.raises(TypeError):
        cls()


def test_ctrl_c_interrupts_a_blocked_next_quickly(base, int_handler):
    stream = start_watching(str(base))
    raised_at = []
    waiting = threading.Event()
    finished = threading.Event()

    def interrupt():
        # Only once the test thread is about to block: an interrupt raised
        # anywhere else would end the whole pytest session.
        waiting.wait(WAIT)
        time.sleep(0.3)
        raised_at.append(time.monotonic())
        signal.raise_signal(signal.SIGINT)
        # Unblocks next() should the interrupt be missed, so the test fails
        # instead of hanging.
        if not finished.wait(WAIT):
            save(base / "logs" / "unblock.toml")

    helper = threading.Thread(target=interrupt)
    helper.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            waiting.set()
            next(stream)
        latency = time.monotonic() - raised_at[0]
    finally:
        finished.set()
        helper.join()
    assert latency < 1.0, f"KeyboardInterrupt took {latency:.3f} s"


def test_close_ends_the_stream(base):
    stream = start_watching(str(base))
    stream.close()
    save(base / "logs" / "2025-03-05.toml")
    with pytest.raises(StopIteration, match="^Event stream closed$"):
        next_within(stream)
    stream.close()
    assert list(stream) == []


def test_close_from_another_thread_wakes_the_waiting_next(base):
    # In a fresh interpreter: the fault this guards against aborted the
    # process at exit. A second stream is left waiting on a daemon thread
    # while the interpreter shuts down, which must not abort either.
    code = f"""
import threading, time
from quor_core import start_watching
streams = [start_watching({str(base)!r}) for _ in range(2)]
box = {{}}
def wait(stream):
    try:
        next(stream)
        box["result"] = "an event"
    except StopIteration as stop:
        box["result"] = "StopIteration: " + str(stop)
closed = threading.Thread(target=wait, args=(streams[0],))
closed.start()
threading.Thread(target=wait, args=(streams[1],), daemon=True).start()
time.sleep(0.3)  # both threads inside next()
streams[0].close()
closed.join(3.0)
print(box.get("result", "still waiting"), flush=True)
"""
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                            timeout=60)
    assert (result.returncode, result.stdout) == (0, "StopIteration: Event stream closed\n"), \
        result.stderr


def test_falling_more_than_100_events_behind_ends_the_stream(base):
    stream = start_watching(str(base))
    for i in range(150):
        (base / "logs" / f"{i:03}.toml").write_text("x")
    time.sleep(1.0)  # lets even a starved watcher send them all
    with pytest.raises(StopIteration, match=r"^Event stream lagged \(too slow consuming events\)$"):
        while True:
            next_within(stream)


def test_open_close_cycles_leave_threads_and_fds_unchanged(base):
    gc.collect()
    before = counts()
    for i in range(200):
        stream = start_watching(str(base))
        if i % 2:
            stream.close()
        del stream
    gc.collect()
    after = settled_counts(before)
    assert all(n <= b for n, b in zip(after, before)), (before, after)


class Client:
    """A service's client: re-reads the changed file on every event, on a
    thread of its own, and remembers what it last saw of each file."""

    def __init__(self, stream):
        self.stream = stream
        self.seen: dict[str, str] = {}
        self.changed = threading.Condition()
        self.worker = threading.Thread(target=self.run, daemon=True)
        self.worker.start()

    def run(self):
        for event in self.stream:
            text = pathlib.Path(event.path).read_text()
            with self.changed:
                self.seen[event.path] = text
                self.changed.notify_all()

    def wait_for(self, path, text, seconds=WAIT):
        with self.changed:
            return self.changed.wait_for(lambda: self.seen.get(str(path)) == text, seconds)

    def stop(self):
        self.stream.close()
        self.worker.join(WAIT)


ROUNDS = 100  # rounds of two saves; more rounds make a longer probe


def test_a_client_that_rereads_on_each_event_ends_on_every_files_last_state(base):
    # Two saves of one day 0-150 ms apart, then the client must show the
    # second well within a second. Four writers on four days share the
    # rounds, so the probe takes a quarter of the time.
    client = Client(start_watching(str(base)))
    stale = []

    def writer(day):
        rng = random.Random(day)
        path = base / "logs" / f"2025-03-0{day}.toml"
        for i in range(ROUNDS // 4):
            save(path, f"{i}a")
            time.sleep(rng.uniform(0, 0.15))
            save(path, f"{i}b")
            if not client.wait_for(path, f"{i}b", 1.0):
                stale.append((path.name, i, client.seen.get(str(path))))

    writers = [threading.Thread(target=writer, args=(day,)) for day in range(1, 5)]
    for thread in writers:
        thread.start()
    for thread in writers:
        thread.join()
    client.stop()
    assert stale == []


def test_a_steady_writer_is_reported_while_it_writes_and_ends_on_its_last_write(base):
    stream = start_watching(str(base))
    day = base / "logs" / "2025-03-05.toml"
    events = []
    client = threading.Thread(target=lambda: events.extend(
        (time.monotonic(), pathlib.Path(e.path).read_text()) for e in stream), daemon=True)
    client.start()
    started = time.monotonic()
    for i in range(40):  # a write every 20 ms: never quiet long enough to settle
        save(day, f"w{i}")
        time.sleep(0.02)
    written = time.monotonic()
    time.sleep(0.5)
    stream.close()
    client.join(WAIT)
    assert events and events[-1][1] == "w39"
    # About one event per 200 ms window, give or take a loaded machine's delays.
    assert 3 <= len(events) <= (written - started) / 0.2 + 2, len(events)


def test_a_thousand_streams_on_one_ledger_share_one_watcher(base):
    gc.collect()
    threads, fds = counts()
    streams = [start_watching(str(base)) for _ in range(1000)]
    grown = [now - before for now, before in zip(counts(), (threads, fds))]
    assert grown[0] <= 1 and grown[1] <= 2, grown  # one thread; its inotify and wake-up fds
    day = base / "logs" / "2025-03-05.toml"
    save(day)
    assert next_within(streams[0]).path == str(day)
    # One send reached every receiver: the others hold the event already.
    assert {next(stream).path for stream in streams[1:]} == {str(day)}
    assert all(stream.end_reason is None for stream in streams)
    del streams
    gc.collect()
    after = settled_counts((threads, fds))
    assert after[0] <= threads and after[1] <= fds, (threads, fds, after)


def test_a_watcher_that_cannot_be_set_up_says_why_and_the_next_stream_retries(base):
    # No descriptor left for the watcher (as past the system's inotify
    # limit); in a child process, whose limit the test may lower.
    code = f"""
import os, resource
from quor_core import start_watching
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
lowest_free = os.dup(0)
os.close(lowest_free)
resource.setrlimit(resource.RLIMIT_NOFILE, (lowest_free, hard))
starved = start_watching({str(base)!r})
resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
print(starved.end_reason)
print(list(starved), starved.end_reason)
print(start_watching({str(base)!r}).end_reason, flush=True)
"""
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                            timeout=60)
    reason = "Failed to create filesystem watcher: Too many open files"
    assert result.stdout.splitlines() == [reason, f"[] {reason}", "None"], result.stderr
    assert f"[quor-core] {reason}\n" in result.stderr
