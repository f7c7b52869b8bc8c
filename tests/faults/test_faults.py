"""Every writing operation, with each of its file calls failed in turn.

walker.py runs in an interpreter with the fault library preloaded and reports,
per failed call, what the operation said and which state the ledger's files
are in; here those reports are judged: the old files or the complete new
state, a message naming the cause, no temporary left behind.
"""
from __future__ import annotations

import datetime
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import zoneinfo
from typing import Any, Iterator

import pytest

import quor_core

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[1]
LIBRARY = pathlib.Path(os.environ.get("QUOR_FAULTINJECT_LIB",
                                      ROOT / "build" / "libquor_faultinject.so"))

pytestmark = pytest.mark.skipif(not sys.platform.startswith("linux"),
                                reason="the fault library preloads into Linux processes")

# States a failed operation may leave besides the old files: a rename over
# several logs stops at the failing file, each file whole, and running it
# again completes it; a submission that reached the audience but could not be
# recorded, or was refused by it and recorded as failed; a batch of days
# whose rename fails midway (each file whole). (An identity may
# also be left half made where creating it again completes it.)
EXTRA_STATES = {
    "rename": {"mixed"},
    "write_logs": {"mixed"},
    "submit": {"delivered, not recorded", "failure recorded"},
}
OPERATIONS = ["start", "stop", "carry_over", "write_log", "write_logs", "edit_save", "rename",
              "write_plan", "identity_create", "identity_overwrite", "write_timesheet", "submit"]


@pytest.fixture
def scratch(tmp_path: pathlib.Path) -> Iterator[pathlib.Path]:
    """A directory in memory where there is one: the walk flushes many files."""
    shm = pathlib.Path("/dev/shm")
    if shm.is_dir() and os.access(shm, os.W_OK):
        path = pathlib.Path(tempfile.mkdtemp(prefix="quor-faults-", dir=shm))
        yield path
        shutil.rmtree(path, ignore_errors=True)
    else:
        yield tmp_path


def preloaded_env(**extra: str) -> dict[str, str]:
    if not LIBRARY.is_file():
        pytest.fail(f"{LIBRARY} is missing: build the quor_faultinject target")
    env = dict(os.environ, LD_PRELOAD=str(LIBRARY), TZ="Europe/London",
               PYTHONDONTWRITEBYTECODE="1")
    env.update(extra)
    return env


def test_library_fails_the_chosen_call_and_counts_the_others(scratch: pathlib.Path) -> None:
    report = scratch.parent / f"{scratch.name}.report"
    snippet = (
        "import os\n"
        "fd = os.open('a.tmp', os.O_WRONLY | os.O_CREAT)\n"
        "os.write(fd, b'one')\n"
        "try:\n    os.write(fd, b'two')\nexcept OSError as e:\n    print(e.strerror)\n"
        "os.fsync(fd); os.close(fd); os.rename('a.tmp', 'a')\n"
        "open(os.path.join(os.environ['OUTSIDE'], 'b'), 'w').write('not counted')\n")
    env = preloaded_env(QUOR_FAULT_DIR=str(scratch), QUOR_FAULT_CALL="write", QUOR_FAULT_N="2",
                        QUOR_FAULT_ERRNO="ENOSPC", QUOR_FAULT_REPORT=str(report),
                        OUTSIDE=str(scratch.parent))
    try:
        run = subprocess.run([sys.executable, "-c", snippet], cwd=scratch, env=env,
                             capture_output=True, text=True, timeout=60)
        assert run.returncode == 0, run.stderr
        assert run.stdout == "No space left on device\n"
        assert report.read_text() == "open=1 write=2 fsync=1 rename=1\n"
        assert (scratch / "a").read_bytes() == b"one"
    finally:
        report.unlink(missing_ok=True)
        (scratch.parent / "b").unlink(missing_ok=True)


def walk(operation: str, scratch: pathlib.Path) -> dict[str, Any]:
    run = subprocess.run([sys.executable, str(HERE / "walker.py"), operation, str(scratch)],
                         env=preloaded_env(), capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    return json.loads(run.stdout)


def problems_of(operation: str, case: dict[str, Any]) -> list[str]:
    """What is wrong with one failed call's outcome (nothing, ideally)."""
    cause = os.strerror(case["errno"])
    said = "\n".join([case.get("message", ""), *case.get("notes", [])])
    state = case["state"]
    found = []
    if not case["struck"]:
        found.append("the call to fail was never made")
    if case["raised"] is None:
        if state != "new":
            found.append(f"reported success, but the files are {state}")
        # A call failed once may be retried unseen; failed again, it is shown.
        if case["times"] > 1 and cause not in case["stderr"]:
            found.append(f"succeeded without a warning naming {cause!r}: {case['stderr']!r}")
    else:
        if cause not in said:
            found.append(f"the failure does not name {cause!r}: {said!r}")
        if state == "new":
            found.append("reported a failure, but the change was made")
    allowed = {"old", "new"} | EXTRA_STATES.get(operation, set())
    if state not in allowed:
        completes = case["next_write"] == "ok" and case["complete_after_next"]
        if not (operation.startswith("identity_") and completes):
            found.append(f"left the files {state}: {case.get('files')}")
    if operation in ("rename", "write_logs") and state == "mixed":
        if set(case["files"].values()) - {"old", "new"} or not case["complete_after_next"]:
            found.append(f"a rename left a file torn or not completed: {case['files']}")
    if case["temporaries"] or case["temporaries_after_next"]:
        found.append(f"temporaries left: {case['temporaries']} {case['temporaries_after_next']}")
    return found


@pytest.mark.parametrize("operation", OPERATIONS)
def test_every_failed_call_leaves_old_or_new_files_and_names_its_cause(
        operation: str, scratch: pathlib.Path) -> None:
    result = walk(operation, scratch)
    assert result["clean"]["raised"] is None, result["clean"]
    assert result["changed"]
    counts = result["counts"]
    assert min(counts.values()) > 0, counts  # every kind of call was exercised
    assert sum(case["times"] == 1 for case in result["cases"]) == sum(counts.values())
    report = [f"{case['call']} #{case['n']}{' twice' * (case['times'] > 1)}: {problem}"
              for case in result["cases"] for problem in problems_of(operation, case)]
    assert not report, "\n".join(report)


def test_quor_prints_the_outer_message_and_the_cause(scratch: pathlib.Path) -> None:
    ledger = scratch / "ledger"
    quor_core.FileSystemStorage.init_at(str(ledger))
    (ledger / "config.toml").write_text('timezone = "Europe/London"\nrole = []\n')
    env = preloaded_env(QUOR_DIR=str(ledger), QUOR_FAULT_DIR=str(ledger),
                        QUOR_FAULT_CALL="write", QUOR_FAULT_N="1", QUOR_FAULT_ERRNO="ENOSPC",
                        PYTHONPATH=os.pathsep.join([str(ROOT / "bindings-python"),
                                                    str(ROOT / "cli")]))
    run = subprocess.run([sys.executable, "-m", "quor_cli", "start", "Write report"],
                         env=env, capture_output=True, text=True, timeout=60)
    today = datetime.datetime.now(zoneinfo.ZoneInfo("Europe/London")).date()
    assert (run.returncode, run.stdout) == (5, "")  # a failed write of the ledger
    assert run.stderr == f"Error: Failed to write log for {today}: No space left on device\n"
    assert not list((ledger / "logs").iterdir())
