"""Reads across many days of a ledger on the file system let other Python
threads run; over a Python storage object they keep the interpreter lock,
which the object's methods need."""
import os
import pathlib
import subprocess
import sys

import pytest

# Day 2025-03-05 is a named pipe that a second Python thread fills once:
# reading it waits for that thread, so a read that kept the interpreter lock
# would wait forever. Each call reads the day once.
PIPE_READ = r"""
import os, sys, threading
import quor_core
call, ledger = sys.argv[1], sys.argv[2]
pipe = os.path.join(ledger, "logs", "2025-03-05.toml")
TEXT = ('date = "2025-03-05"\ntimezone = "UTC"\n[[session]]\ntitle = "x"\nrole = "a"\n'
        'start = "09:00"\nend = "10:00"\n')
os.mkfifo(pipe)
def serve():
    with open(pipe, "w") as f:
        f.write(TEXT)
threading.Thread(target=serve, daemon=True).start()
logs = quor_core.Workspace().logs
calls = {
    "list_logs": lambda: len(logs.list_logs()),
    "get_logs_between": lambda: len(logs.get_logs_between(None, None)),
    "get_field_usage_stats": lambda: logs.get_field_usage_stats("role")[0],
    "replace_field_in_all_logs": lambda: logs.replace_field_in_all_logs("role", "a", "b", {}),
}
print(calls[call]())
"""


@pytest.mark.parametrize("call, printed", [
    ("list_logs", "2"),
    ("get_logs_between", "2"),
    ("get_field_usage_stats", "{'a': 2}"),
    ("replace_field_in_all_logs", "(2, 2)"),
])
def test_a_long_read_lets_other_threads_run(ledger: pathlib.Path, call: str, printed: str) -> None:
    (ledger / "logs" / "2025-03-04.toml").write_text(
        'date = "2025-03-04"\ntimezone = "UTC"\n[[session]]\ntitle = "y"\nrole = "a"\n'
        'start = "09:00"\nend = "10:00"\n')
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    try:
        done = subprocess.run([sys.executable, "-c", PIPE_READ, call, str(ledger)], env=env,
                              capture_output=True, text=True, timeout=30)
    except subprocess.TimeoutExpired:
        pytest.fail(f"{call} kept the interpreter lock while it waited on a read")
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == printed
