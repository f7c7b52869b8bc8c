"""Walks one writing operation through every injected fault.

Run as `python walker.py OPERATION SCRATCH` in an interpreter started with
the fault library preloaded (LD_PRELOAD). For the operation it
1. builds a fresh ledger in SCRATCH/ledger and keeps a copy of its files (the
   old state), runs the operation once without a fault, counting the file
   calls, and keeps the files it leaves (the new state);
2. for each kind of call and each number n up to that count, builds the
   ledger afresh, fails the n-th call of that kind, and records what the
   operation reported (its exception, notes and standard error), which state
   the files are in, and which temporaries are left after the next write;
   where the operation still succeeded (it retried the call or did without
   it), the case is run again failing the following call of that kind too.
It prints one JSON document with the counts and a record per case; the test
judges them.
"""
from __future__ import annotations

import base64
import ctypes
import datetime
import errno
import json
import os
import pathlib
import re
import shutil
import sys
import tempfile
import traceback
import zoneinfo
from typing import Any, Callable

import quor_core
from quor_core import models

sys.dont_write_bytecode = True  # a plugin's import must not write into the ledger

KINDS = ["open", "write", "fsync", "rename"]
# The error each kind of call fails with: what a full, read-only or failing
# disk gives at that call.
ERRNOS = {"open": errno.EROFS, "write": errno.ENOSPC, "fsync": errno.EIO, "rename": errno.EDQUOT}
ZONE = zoneinfo.ZoneInfo("Europe/London")
AUDIENCES = pathlib.Path(__file__).resolve().parents[2] / "cli" / "quor_cli" / "audiences"
TEMPORARY = re.compile(r"^\..+\.(\d+-\d+\.tmp|partial)$")
LOCK_FILES = {".lock"}

shim = ctypes.CDLL(None)
shim.quor_fault_arm.argtypes = [ctypes.c_char_p, ctypes.c_long, ctypes.c_long, ctypes.c_int]
shim.quor_fault_count.argtypes = [ctypes.c_char_p]
shim.quor_fault_count.restype = ctypes.c_long
shim.quor_fault_set_dir.argtypes = [ctypes.c_char_p]


def arm(kind: str | None, n: int = 0, times: int = 1) -> None:
    err = ERRNOS.get(kind or "", 0)
    assert shim.quor_fault_arm((kind or "").encode(), n, times, err) == 0


def count(kind: str) -> int:
    return shim.quor_fault_count(kind.encode())


def at(day: datetime.date, hour: int, minute: int = 0) -> datetime.datetime:
    return datetime.datetime(day.year, day.month, day.day, hour, minute, tzinfo=ZONE)


def write_day(root: pathlib.Path, day: datetime.date, sessions: list[models.Session]) -> None:
    text = models.Log(day, ZONE, sessions).to_log_file({})
    (root / "logs" / f"{day.isoformat()}.toml").write_text(text)


# ---- the operations -------------------------------------------------------------

TODAY = datetime.date.today()
YESTERDAY = TODAY - datetime.timedelta(days=1)
PAST = TODAY - datetime.timedelta(days=3)


def sheet(title: str, compiled_hour: int) -> models.Timesheet:
    """A timesheet whose document and metadata both differ with its arguments."""
    return models.Timesheet(
        actor={"name": "Ada"}, date=PAST, compiled=at(PAST, compiled_hour), timezone=ZONE,
        timeline=[models.Session(at(PAST, 9), title, end=at(PAST, 10))],
        meta=models.TimesheetMeta("outbox", log_hash=f"sha256:{compiled_hour:064}"))


def install_outbox(root: pathlib.Path) -> None:
    shutil.copytree(AUDIENCES / "outbox", root / "plugins" / "outbox")
    (root / "remotes" / "outbox.toml").write_text(
        'id = "outbox"\nplugin = "outbox"\n\n[connection]\nactor = { name = "Ada" }\n')


class Operation:
    """One writing operation: its ledger before, the call, and the next write."""

    def prepare(self, root: pathlib.Path, ws: Any) -> None:
        pass

    def run(self, ws: Any) -> None:
        raise NotImplementedError

    def next_write(self, ws: Any) -> None:
        self.run(ws)

    def label(self, state: dict[str, Any], old: dict[str, Any], new: dict[str, Any]) -> str:
        return "old" if state == old else "new" if state == new else "mixed"

    def normalise(self, files: dict[str, bytes], before: dict[str, bytes]) -> dict[str, Any]:
        """The files as compared between runs, given the files before the call
        (what differs by the clock or by chance is masked)."""
        return dict(files)


class Start(Operation):
    def prepare(self, root, ws):
        write_day(root, PAST, [models.Session(at(PAST, 9), "Plan")])

    def run(self, ws):
        ws.logs.start_session("Write report", role="engineer", start_time=at(PAST, 10))

    def next_write(self, ws):
        ws.logs.start_session("Review", start_time=at(PAST, 11))


class Stop(Operation):
    END = re.compile(rb'end\s*=\s*"\d\d:\d\d"\n# duration = "[^"]*"')

    def prepare(self, root, ws):
        write_day(root, TODAY, [models.Session(at(TODAY, 0), "Plan")])

    def run(self, ws):
        ws.logs.stop_current_session()

    def next_write(self, ws):
        ws.logs.write_log(ws.logs.get_log(TODAY), {})

    def normalise(self, files, before):
        return {path: self.END.sub(b"<end>", data) for path, data in files.items()}


class CarryOver(Operation):
    def prepare(self, root, ws):
        write_day(root, YESTERDAY, [models.Session(at(YESTERDAY, 9), "Night shift")])

    def run(self, ws):
        ws.logs.get_log(TODAY)

    def next_write(self, ws):
        ws.logs.write_log(ws.logs.get_log(TODAY), {})
        ws.logs.write_log(ws.logs.get_log(YESTERDAY), {})


class WriteLog(Operation):
    def prepare(self, root, ws):
        write_day(root, PAST, [models.Session(at(PAST, 9), "Plan", end=at(PAST, 10))])

    def run(self, ws):
        log = models.Log(PAST, ZONE, [models.Session(at(PAST, 9), "Plan", end=at(PAST, 10)),
                                      models.Session(at(PAST, 10), "Build", end=at(PAST, 12))])
        ws.logs.write_log(log, {})


class WriteLogs(Operation):
    """What `quor import` stores: several days in one batch."""

    DAYS = [PAST - datetime.timedelta(days=d) for d in range(3)]

    def prepare(self, root, ws):
        write_day(root, self.DAYS[0], [models.Session(at(self.DAYS[0], 9), "Plan",
                                                      end=at(self.DAYS[0], 10))])

    def run(self, ws):
        ws.logs.write_logs([models.Log(day, ZONE, [models.Session(at(day, 10), "Build",
                                                                  end=at(day, 12))])
                            for day in self.DAYS], [{}] * len(self.DAYS))


class EditSave(Operation):
    """What `quor edit` stores once the edited text reads back."""

    def prepare(self, root, ws):
        write_day(root, PAST, [models.Session(at(PAST, 9), "Plan", end=at(PAST, 10))])

    def run(self, ws):
        text = ws.logs.read_log_raw(PAST).replace('"Plan"', '"Planning, by hand"')
        ws.logs.write_log_raw(PAST, text)


class Rename(Operation):
    DAYS = [PAST - datetime.timedelta(days=d) for d in range(3)]

    def prepare(self, root, ws):
        for day in self.DAYS:
            write_day(root, day, [models.Session(at(day, 9), "Work", role="dev", end=at(day, 10))])

    def run(self, ws):
        ws.logs.replace_field_in_all_logs("role", "dev", "engineer", {})

    def next_write(self, ws):
        self.run(ws)  # completes a rename that stopped halfway


class WritePlan(Operation):
    def prepare(self, root, ws):
        ws.plans.write_plan(models.Plan("local", PAST, roles=["dev"]))

    def run(self, ws):
        ws.plans.write_plan(models.Plan("local", PAST, roles=["dev", "engineer"],
                                        trackers={"T-1": "Basket"}))


class IdentityCreate(Operation):
    def run(self, ws):
        ws.identities.create_identity("alice")

    def next_write(self, ws):
        # Creating again completes a creation cut short, and fails where the
        # interrupted one left a whole pair.
        ws.identities.create_identity("alice")

    def normalise(self, files, before):
        return key_pairs(files, before)


class IdentityOverwrite(Operation):
    def prepare(self, root, ws):
        ws.identities.create_identity("alice")

    def run(self, ws):
        ws.identities.create_identity("alice", True)

    def next_write(self, ws):
        ws.identities.create_identity("alice")  # completes, without making another key

    def normalise(self, files, before):
        return key_pairs(files, before)


def key_pairs(files: dict[str, bytes], before: dict[str, bytes]) -> dict[str, Any]:
    """Key files as "old pair" or "new pair" when private and public match, else
    what they hold."""
    from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

    shown: dict[str, Any] = {p: d for p, d in files.items() if not p.startswith("keys/")}
    for path, data in files.items():
        if not path.startswith("keys/") or path.endswith(".pub"):
            continue
        public = files.get(path + ".pub")
        seed = base64.b64decode(data.strip())
        derived = Ed25519PrivateKey.from_private_bytes(seed).public_key().public_bytes_raw()
        age = "old" if data == before.get(path) else "new"
        if public is not None and base64.b64decode(public.strip()) == derived:
            shown[path] = f"{age} pair"
        elif public is None:
            shown[path] = f"{age} private key without a public key"
        else:
            shown[path] = f"{age} private key with another public key"
    for path in files:
        if path.endswith(".pub") and path[:-4] not in files:
            shown[path] = "public key without a private key"
    return shown


class WriteTimesheet(Operation):
    def prepare(self, root, ws):
        ws.timesheets.write_timesheet(sheet("Plan", 18))

    def run(self, ws):
        signed = sheet("Plan and build", 19)
        ws.timesheets.write_timesheet(signed)


class Submit(Operation):
    """A submission through the example outbox audience, recorded in the metadata."""

    def prepare(self, root, ws):
        install_outbox(root)
        ws.timesheets.write_timesheet(sheet("Plan", 18))

    def run(self, ws):
        ws.timesheets.submit(ws.timesheets.get_timesheet("outbox", PAST))

    OUTBOX = f"plugin_state/outbox/outbox/{PAST.isoformat()}.json"

    def label(self, state, old, new):
        rest = {path: data for path, data in state.items() if path != self.OUTBOX}
        delivered = state.get(self.OUTBOX) == new.get(self.OUTBOX)
        if state == new or state == old:
            return "new" if state == new else "old"
        if delivered and rest == {p: d for p, d in old.items() if p != self.OUTBOX}:
            return "delivered, not recorded"
        meta = state.get(f"timesheets/outbox/{PAST.isoformat()}.json.meta", {})
        if not delivered and meta.get("submission_status") == "failed":
            return "failure recorded"
        return "mixed"

    def normalise(self, files, before):
        shown = {}
        for path, data in files.items():
            if path.endswith(".meta"):
                meta = json.loads(data)
                meta.pop("submitted_at", None)
                if meta.get("submission_error"):
                    meta["submission_error"] = "<error>"
                shown[path] = meta
            else:
                shown[path] = data
        return shown


OPERATIONS: dict[str, Callable[[], Operation]] = {
    "start": Start, "stop": Stop, "carry_over": CarryOver, "write_log": WriteLog,
    "write_logs": WriteLogs,
    "edit_save": EditSave, "rename": Rename, "write_plan": WritePlan,
    "identity_create": IdentityCreate, "identity_overwrite": IdentityOverwrite,
    "write_timesheet": WriteTimesheet, "submit": Submit,
}


# ---- the walk -------------------------------------------------------------------

def files_of(root: pathlib.Path) -> tuple[dict[str, bytes], list[str]]:
    """The ledger's files by relative path, and the temporaries among them apart."""
    files, temporaries = {}, []
    for path in sorted(root.rglob("*")):
        if not path.is_file() or path.name in LOCK_FILES:
            continue
        relative = path.relative_to(root).as_posix()
        if TEMPORARY.match(path.name):
            temporaries.append(relative)
        else:
            files[relative] = path.read_bytes()
    return files, temporaries


def fresh_ledger(scratch: pathlib.Path, operation: Operation) -> tuple[pathlib.Path, Any]:
    root = scratch / "ledger"
    if root.exists():
        shutil.rmtree(root)
    quor_core.FileSystemStorage.init_at(str(root))
    (root / "config.toml").write_text('timezone = "Europe/London"\nrole = []\n')
    ws = quor_core.Workspace()
    operation.prepare(root, ws)
    return root, quor_core.Workspace()


class CapturedStderr:
    """Standard error of the process (the module's warnings) while a case runs."""

    def __enter__(self) -> "CapturedStderr":
        sys.stderr.flush()
        self.file = tempfile.TemporaryFile()
        self.saved = os.dup(2)
        os.dup2(self.file.fileno(), 2)
        return self

    def __exit__(self, *exc: object) -> None:
        sys.stderr.flush()
        os.dup2(self.saved, 2)
        os.close(self.saved)
        self.file.seek(0)
        self.text = self.file.read().decode(errors="replace")
        self.file.close()


def attempt(operation: Operation, ws: Any) -> dict[str, Any]:
    with CapturedStderr() as err:
        try:
            operation.run(ws)
            outcome: dict[str, Any] = {"raised": None}
        except Exception as exc:  # every failure is recorded; the test judges it
            outcome = {"raised": type(exc).__name__, "message": str(exc),
                       "notes": list(getattr(exc, "__notes__", []))}
    outcome["stderr"] = err.text
    return outcome


def walk(name: str, scratch: pathlib.Path) -> dict[str, Any]:
    operation = OPERATIONS[name]()
    scratch.mkdir(parents=True, exist_ok=True)
    os.environ["QUOR_DIR"] = str(scratch / "ledger")
    shim.quor_fault_set_dir(str((scratch / "ledger").resolve()).encode())

    arm(None)
    root, ws = fresh_ledger(scratch, operation)
    before = files_of(root)[0]
    old = operation.normalise(before, before)
    arm(None)
    clean = attempt(operation, ws)
    counts = {kind: count(kind) for kind in KINDS}
    new = operation.normalise(files_of(root)[0], before)
    result: dict[str, Any] = {"counts": counts, "clean": clean, "changed": old != new,
                              "cases": []}

    for kind in KINDS:
        for n in range(1, counts[kind] + 1):
            case = fail_call(operation, scratch, kind, n, 1, old, new)
            result["cases"].append(case)
            if case["raised"] is None:
                # The call was retried or done another way: fail that as well.
                result["cases"].append(fail_call(operation, scratch, kind, n, 2, old, new))
    return result


def fail_call(operation: Operation, scratch: pathlib.Path, kind: str, n: int, times: int,
              old: dict[str, Any], new: dict[str, Any]) -> dict[str, Any]:
    """The outcome of failing the n-th call of `kind` (and times - 1 after it)."""
    arm(None)
    root, ws = fresh_ledger(scratch, operation)
    before = files_of(root)[0]
    arm(kind, n, times)
    case = attempt(operation, ws)
    case.update(call=kind, n=n, times=times, errno=ERRNOS[kind], struck=count(kind) >= n)
    arm(None)
    files, case["temporaries"] = files_of(root)
    state = operation.normalise(files, before)
    case["state"] = operation.label(state, old, new)
    if case["state"] not in ("old", "new"):
        case["files"] = describe(state, old, new)
    try:
        operation.next_write(quor_core.Workspace())
        case["next_write"] = "ok"
    except Exception as exc:
        case["next_write"] = f"{type(exc).__name__}: {exc}"
    after, case["temporaries_after_next"] = files_of(root)
    case["complete_after_next"] = operation.normalise(after, before) == new
    return case


def describe(state: dict[str, Any], old: dict[str, Any], new: dict[str, Any]) -> dict[str, str]:
    """Per file that is neither as before nor as after: what it holds."""
    shown = {}
    for path in sorted(set(state) | set(old) | set(new)):
        here = state.get(path)
        if here == old.get(path):
            shown[path] = "old"
        elif here == new.get(path):
            shown[path] = "new"
        else:
            shown[path] = repr(here)[:300]
    return shown


if __name__ == "__main__":
    try:
        print(json.dumps(walk(sys.argv[1], pathlib.Path(sys.argv[2]))))
    except Exception:
        traceback.print_exc()
        sys.exit(2)
