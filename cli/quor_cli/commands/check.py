"""`quor check`: reads every file of the ledger and reports what is wrong.

One line a finding, "<file>: <what>", paths relative to the ledger:
day logs that do not read (with the reader's line and reason) and values the
reader drops (a value of the wrong type, an unknown key: the day refuses any
change until they are fixed), plan files (see plancheck),
remote and config files that are not TOML, temporaries of writes that never
finished, key pairs whose public file is missing or does not match, days
whose sessions overlap, sessions a start closed after they ran too long that
are not confirmed yet, stored timesheets that do not read, whose signatures
do not verify, or whose sessions changed after they were compiled, a lock
file a stopped git left in the ledger's history, and files and folders others
may open (the ledger keeps 0600 and 0700). `--fix` removes the temporaries
and the stale lock, rewrites public key files from their private keys and
narrows permissions.
"""
from __future__ import annotations

import base64
import dataclasses
import datetime
import os
import pathlib
import re
import stat
import time
from typing import Any, Callable, Iterator


from .. import front, logcheck, plancheck, sheets, tomlread
from ..cmd import Exit, UserError
from ..runtime import App, one_line

# The whole-file writer's temporary siblings, ".<target>.<pid>-<n>.tmp", and
# the example outbox audience's ".<target>.partial".
WRITER_TEMPORARY = re.compile(r"^\.(?P<target>.+)\.(?P<pid>\d+)-\d+\.tmp$")
PARTIAL = re.compile(r"^\.(?P<target>.+)\.partial$")
# A temporary without a writer's process id, or whose id now names another
# process, counts as left over once it is this old.
STALE_SECONDS = 3600


def relative(path: pathlib.Path, base: pathlib.Path) -> str:
    return path.relative_to(base).as_posix() if path.is_relative_to(base) else str(path)


@dataclasses.dataclass
class Finding:
    path: str
    what: str
    fix: Callable[[], str] | None = None  # does the repair, returns what it did
    info: bool = False  # worth knowing, not wrong: shown, but no reason for exit status 1

    def line(self) -> str:
        return f"{self.path}: {self.what}"


# ---- day logs ---------------------------------------------------------------------

def log_findings(app: App, base: pathlib.Path) -> Iterator[Finding]:
    """Logs that do not read, and values the reader drops (which block a change)."""
    logs = app.ws.logs
    zone = app.ws.timezone().key
    for date in logs.list_log_dates():
        path = pathlib.Path(logs.log_file_path(date))
        name = relative(path, base)
        try:
            text = path.read_bytes().decode("utf-8")
        except (OSError, UnicodeDecodeError) as exc:
            yield Finding(name, f"cannot be read: {one_line(exc)}")
            continue
        problem = logcheck.problem(text, date, zone)
        if problem is not None:
            yield Finding(name, f"does not read: {problem}")
            continue
        for dropped in logs.dropped_values(date):
            where = name if dropped["session"] == 0 else f"{name}, session {dropped['session']}"
            yield Finding(where, f"{dropped['key']} = {dropped['value']} {dropped['reason']}; "
                                 "fix it with quor edit")


def toml_findings(base: pathlib.Path) -> Iterator[Finding]:
    """Configuration, rates and remote files that are not TOML (plans: plancheck)."""
    paths = [base / "config.toml", base / "rates.toml", *sorted((base / "remotes").glob("*.toml"))]
    for path in paths:
        if not path.is_file():
            continue
        try:
            text = path.read_bytes().decode("utf-8")
        except (OSError, UnicodeDecodeError) as exc:
            yield Finding(relative(path, base), f"cannot be read: {one_line(exc)}")
            continue
        try:
            tomlread.loads(text)
        except ValueError as exc:
            yield Finding(relative(path, base), f"does not read: {exc}")


def day_findings(app: App, base: pathlib.Path) -> Iterator[Finding]:
    """Days whose sessions overlap: every total counts that time twice, and
    a timesheet bills it twice when the two are different clients'. Sessions
    the next start closed after they ran too long: most likely a stop
    forgotten, not billed until their end is given or they are confirmed."""
    logs = app.ws.logs
    for date in logs.list_log_dates():
        try:
            found = logs.get_logs_between(date, date)
        except (ValueError, RuntimeError, OSError):
            continue  # a log that does not read is said above
        name = relative(pathlib.Path(logs.log_file_path(date)), base)
        for log in found:
            said = front.core().overlap_summary(log.timeline)
            if said:
                # Time billed to two clients is named pair by pair: it costs money.
                twice = front.core().billed_to_two_clients(log.timeline)
                yield Finding(name, "; ".join([said, *twice, f"quor day {date}"]))
            for problem in front.core().unconfirmed_problems(log):
                yield Finding(name, problem)


def rate_findings(app: App) -> Iterator[Finding]:
    """Rates keys that name no client or role: that time is priced at the client's rate."""
    from .. import billing

    try:
        text = billing.text(app.ws)
    except UserError:
        return  # a file that does not read (said above)
    if text is None:
        return

    def sessions() -> Iterator[Any]:
        logs = app.ws.logs
        for date in logs.list_log_dates():
            try:
                yield from (s for log in logs.get_logs_between(date, date) for s in log.timeline)
            except (ValueError, RuntimeError, OSError):
                continue  # a log that does not read is said above

    for line in billing.problems(app.ws, text, sessions):
        yield Finding(billing.FILE, line)


# ---- temporaries ----------------------------------------------------------------

def process_gone(pid: int) -> bool:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    except PermissionError:  # another user's process
        return False
    return False


def leftover_reason(path: pathlib.Path, now: float) -> str | None:
    """Why a temporary is left over, or None while its write may still run."""
    writer = WRITER_TEMPORARY.match(path.name)
    if writer is None and PARTIAL.match(path.name) is None:
        return None
    try:
        age = now - path.lstat().st_mtime
    except OSError:
        return None
    if writer is not None and process_gone(int(writer["pid"])):
        return f"its writer, process {writer['pid']}, is gone"
    if age > STALE_SECONDS:
        return f"written {int(age // 3600)} h ago and never renamed"
    return None


def remover(path: pathlib.Path) -> Callable[[], str]:
    def remove() -> str:
        path.unlink(missing_ok=True)
        return "removed"
    return remove


def git_lock_findings(base: pathlib.Path) -> Iterator[Finding]:
    from ..history.git import stale_index_lock

    lock = stale_index_lock(str(base))
    if lock is not None:
        yield Finding(relative(pathlib.Path(lock), base),
                      "left by a git that stopped, and no git runs in the ledger: history "
                      "records nothing until it is removed", remover(pathlib.Path(lock)))


def temporary_findings(base: pathlib.Path) -> Iterator[Finding]:
    now = time.time()
    for directory, subdirs, files in os.walk(base):
        subdirs[:] = sorted(d for d in subdirs if d != ".git")
        for name in sorted(files):
            path = pathlib.Path(directory, name)
            reason = leftover_reason(path, now)
            if reason is not None:
                yield Finding(relative(path, base),
                              f"a temporary of a write that did not finish ({reason})",
                              remover(path))


# ---- identities -----------------------------------------------------------------

def decode_key(text: str) -> bytes:
    import quor_core

    return quor_core.read_key(text, "a key")


def public_writer(app: App, path: pathlib.Path, public: bytes) -> Callable[[], str]:
    def write() -> str:
        import quor_core

        storage = quor_core.FileSystemStorage.at_path(app.ws.storage().base_dir())
        storage.write_string(str(path), base64.b64encode(public).decode())
        return "rewritten from the private key"
    return write


def public_key_files(directory: pathlib.Path, base: pathlib.Path,
                     found: dict[str, dict[pathlib.Path, bytes]]) -> Iterator[Finding]:
    """Every public key file (an identity's first key and its further keys),
    filling `found` with name -> file -> key."""
    from ..signing import key_file_owner

    for path in sorted(directory.glob("id_*.pub")):
        owner = key_file_owner(path.name)
        if owner is None:
            continue
        try:
            found.setdefault(owner[0], {})[path] = decode_key(path.read_text(encoding="utf-8"))
        except (OSError, UnicodeDecodeError, ValueError) as exc:
            if not path.with_suffix("").exists():  # else rewritten from its private key
                yield Finding(relative(path, base),
                              f"does not read as a public key: {one_line(exc)}")


def key_findings(app: App, base: pathlib.Path,
                 keys: dict[str, list[bytes]]) -> Iterator[Finding]:
    """Key pairs, filling `keys` with every key each identity signs with: its
    private key's and each public key file's (other machines' keys of the
    same identity, and others' keys kept for checking their signatures)."""
    directory = pathlib.Path(app.ws.storage().identity_dir())
    publics: dict[str, dict[pathlib.Path, bytes]] = {}
    yield from public_key_files(directory, base, publics)
    settled: set[pathlib.Path] = set()  # a private key's own file, or one reported
    for path in sorted(directory.glob("id_*")):
        if path.suffix == ".pub":
            continue
        name = relative(path, base)
        try:
            decode_key(path.read_text(encoding="utf-8"))
            public = app.ws.identities.get_public_identity(path.name[3:])["verifying_key"]
        except (OSError, UnicodeDecodeError, ValueError, RuntimeError, TypeError) as exc:
            yield Finding(name, f"does not read as a private key: {one_line(exc)}")
            continue
        keys.setdefault(path.name[3:], []).append(public)
        files = publics.get(path.name[3:], {})
        settled.update(file for file, key in files.items() if key == public)
        if public in files.values():
            continue
        pub = path.with_name(path.name + ".pub")
        settled.add(pub)
        if not pub.exists():
            yield Finding(f"{name}.pub", "missing", public_writer(app, pub, public))
        else:
            yield Finding(f"{name}.pub", f"does not match the private key {name}",
                          public_writer(app, pub, public))
    for owner, files in sorted(publics.items()):
        for path, key in sorted(files.items()):
            if path in settled:
                continue
            if key not in keys.setdefault(owner, []):
                keys[owner].append(key)
            # How another machine's or a client's key is kept: nothing to
            # fix, and what it signed is checked with it.
            yield Finding(relative(path, base), "a public key without its private key "
                          "(someone else's, for checking their signatures)", info=True)


# ---- timesheets -----------------------------------------------------------------

SIGNATURE_PROBLEMS = {
    "bad": "the signature of {} does not verify",
    "unknown key": "signed by {}, who has no identity in this ledger to check it with",
    "other key": "signed by {} with a key other than that identity's key",
    "malformed": "the signature of {} is not written as 128 lower-case hex digits",
}


def timesheet_findings(app: App, base: pathlib.Path,
                       keys: dict[str, list[bytes]]) -> Iterator[Finding]:
    import quor_core

    directory = pathlib.Path(app.ws.storage().timesheet_dir())
    manager = app.ws.timesheets
    for path in sorted(directory.glob("*/*.json")):
        name = relative(path, base)
        try:
            date = datetime.date.fromisoformat(path.stem)
        except ValueError:
            continue
        try:
            manager.get_timesheet(path.parent.name, date)
            checks = quor_core.verify_timesheet(path.read_bytes(), keys).checks
        except (ValueError, RuntimeError, OSError) as exc:
            yield Finding(name, f"does not read: {one_line(exc)}")
            continue
        for check in checks:
            if not check.ok:
                yield Finding(name, SIGNATURE_PROBLEMS[check.outcome].format(check.signer))
    for sheet in manager.find_stale_timesheets():
        if not sheets.is_stale(app.ws, sheet):
            continue  # the day changed, not the audience's sessions
        path = directory / sheet.meta.audience_id / f"{sheet.date.isoformat()}.json"
        yield Finding(relative(path, base),
                      f"stale: the log of {sheet.date} changed after it was compiled")
    # What a sync kept of a day both machines delivered (history/twice.py).
    for path in sorted(directory.glob("*/*.json.sent.other")):
        day, audience = path.name[:-len(".json.sent.other")], path.parent.name
        yield Finding(relative(path, base),
                      f"{day} was delivered to {audience} from two machines: tell {audience} "
                      "which of the two stands, then delete the .other files of that day")


# ---- permissions ----------------------------------------------------------------

def narrower(path: pathlib.Path, mode: int) -> Callable[[], str]:
    def narrow() -> str:
        path.chmod(mode)
        return f"narrowed to {mode:04o}"
    return narrow


def wider_than_private(path: pathlib.Path, name: str) -> Iterator[Finding]:
    try:
        mode = path.lstat().st_mode
    except OSError:
        return
    if stat.S_ISLNK(mode) or not mode & 0o077:
        return
    want = 0o700 if stat.S_ISDIR(mode) else 0o600
    yield Finding(name, f"open to others than you (mode {stat.S_IMODE(mode):04o}, "
                        f"the ledger keeps {want:04o})", narrower(path, stat.S_IMODE(mode) & want))


def permission_findings(base: pathlib.Path) -> Iterator[Finding]:
    """Folders and files others than the owner may open: the ledger keeps
    0700 and 0600. A ledger folder at 0700 closes everything below it, as
    .git at 0700 does: what is inside is then no problem for its own mode
    (a key file written with an editor at 0644, say)."""
    try:
        closed = not os.stat(base).st_mode & 0o077
    except OSError:
        return
    yield from wider_than_private(base, str(base))
    if closed:
        return
    for directory, subdirs, files in os.walk(base):
        subdirs.sort()
        for name in sorted(subdirs + files):
            path = pathlib.Path(directory, name)
            yield from wider_than_private(path, relative(path, base))
        if ".git" in subdirs:
            subdirs.remove(".git")


# ---- the command ----------------------------------------------------------------

def findings_of(app: App) -> Iterator[Finding]:
    base = pathlib.Path(app.ws.storage().base_dir())
    keys: dict[str, list[bytes]] = {}
    yield from toml_findings(base)
    yield from (Finding(path, what) for path, what in plancheck.plan_findings(app.ws, base))
    yield from log_findings(app, base)
    yield from day_findings(app, base)
    yield from rate_findings(app)
    yield from temporary_findings(base)
    yield from git_lock_findings(base)
    yield from key_findings(app, base, keys)
    yield from timesheet_findings(app, base, keys)
    yield from permission_findings(base)


def check(app: App, fix: bool) -> None:
    left = fixed = 0
    for finding in findings_of(app):
        if finding.info:
            app.out.line(finding.line(), style="dim")
        elif fix and finding.fix is not None:
            try:
                done = finding.fix()
            except (OSError, RuntimeError) as exc:
                app.out.line(f"{finding.line()}; not repaired: {one_line(exc)}", style="red")
                left += 1
                continue
            app.out.line(f"{finding.line()}: {done}", style="green")
            fixed += 1
        else:
            app.out.line(finding.line(), style="red")
            left += 1
    if fixed:
        app.change(f"check --fix: {fixed} repaired")
    if left:
        raise Exit(1)
    if not fixed:
        app.out.line("No problems found.", style="green")
