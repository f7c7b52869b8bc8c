"""watch: one line per change when piped."""
import datetime
import os
import signal
import subprocess
import sys
import threading

import quor_cli
import quor_core

from cli_helpers import write_log


def test_watch_prints_a_line_per_change(quor, ledger):
    done = threading.Event()

    def touch() -> None:  # keeps writing until the watcher has seen its changes
        minute = 0
        while not done.wait(0.2):
            minute = (minute + 1) % 50
            write_log(ledger, datetime.date(2025, 3, 4),
                      [{"title": "x", "start": (9, 0), "end": (9, minute + 1)}])

    writer = threading.Thread(target=touch, daemon=True)
    writer.start()
    try:
        lines = quor("watch", "--count", "2").stdout.splitlines()
    finally:
        done.set()
        writer.join()
    assert lines[0] == "No session running · today 0:00"
    assert len(lines) == 3
    assert "log_changed 2025-03-04.toml: No session running" in lines[1]


def test_ctrl_c_ends_watch_cleanly(ledger):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(
        os.path.dirname(os.path.dirname(m.__file__)) for m in (quor_core, quor_cli)))
    process = subprocess.Popen(
        [sys.executable, "-m", "quor_cli", "watch"], env=env, stdout=subprocess.PIPE,
        stderr=subprocess.PIPE, text=True,
        preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    assert process.stdout.readline() == "No session running · today 0:00\n"
    process.send_signal(signal.SIGINT)
    out, err = process.communicate(timeout=60)
    assert process.returncode == 0 and err == ""
