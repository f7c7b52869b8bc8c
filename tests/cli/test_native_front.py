"""The native `quor` against the Python command, byte for byte.

The executable under test is the in-tree build's, build/native/quor (made by
`make build`, which `make test` runs first). Each command line runs on a
fresh copy of the same ledger, at the same instant (faketime), once through
the native executable and once through `python -P -m quor_cli` (what the
native front runs by `-c`) with QUOR_NO_NATIVE=1 (the Python fast path; for
the lines the native front reads, also through click with QUOR_NO_FAST=1):
standard output, standard error, the
exit status and every file of the ledger afterwards must be equal.
"""
import datetime
import json
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

from cli_helpers import read_terminal, write_log
from quor_cli.output import display_width

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILT = ROOT / "build" / "native"
NATIVE, PROBE = BUILT / "quor", BUILT / "quor_native_probe"
FAKETIME = shutil.which("faketime")

pytestmark = [
    pytest.mark.skipif(not NATIVE.exists() or not PROBE.exists(),
                       reason=f"{NATIVE} is not built: run `make build`"),
    pytest.mark.skipif(FAKETIME is None, reason="faketime is not installed (scripts/setup-deps)"),
]

MON, TUE = "2025-03-03", "2025-03-04"
NOW = f"{TUE} 10:15:00"


def env_for(ledger: pathlib.Path, **extra: str) -> dict[str, str]:
    env = {k: v for k, v in os.environ.items()
           if k not in ("NO_COLOR", "QUOR_NO_NATIVE", "QUOR_NO_FAST", "_QUOR_COMPLETE")}
    home = ledger.parent / "home"
    home.mkdir(exist_ok=True)
    env.update(TZ="Europe/London", QUOR_DIR=str(ledger), HOME=str(home), COLUMNS="80",
               GIT_CONFIG_GLOBAL=os.devnull, GIT_CONFIG_NOSYSTEM="1",
               PYTHONPATH=os.pathsep.join([str(ROOT / "bindings-python"), str(ROOT / "cli")]))
    env.update(extra)
    return env


def python_command(args: list[str]) -> list[str]:
    return [sys.executable, "-P", "-m", "quor_cli", *args]


def files(ledger: pathlib.Path) -> dict[str, bytes]:
    return {str(p.relative_to(ledger)): p.read_bytes() for p in sorted(ledger.rglob("*"))
            if p.is_file() and ".git" not in p.relative_to(ledger).parts}


def run_on_copy(scene: pathlib.Path, work: pathlib.Path, command: list[str], **extra: str):
    """What `command` prints and leaves in a fresh copy of `scene` at `work`
    (the same path each time: messages may name it)."""
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(scene, work, symlinks=True)
    done = subprocess.run([FAKETIME, "-f", NOW, *command], env=env_for(work, **extra),
                          capture_output=True, timeout=120)
    return done.stdout, done.stderr, done.returncode, files(work)


def both(scene: pathlib.Path, args: list[str], **extra: str):
    work = scene.parent / "work"
    by_python = run_on_copy(scene, work, python_command(args), **{**extra, "QUOR_NO_NATIVE": "1"})
    by_native = run_on_copy(scene, work, [str(NATIVE), *args], **extra)
    return by_python, by_native


def handed_over(scene: pathlib.Path, args: list[str], **extra: str) -> bool:
    """Whether the native executable ran the Python command for `args`: its
    imports then show on standard error."""
    work = scene.parent / "work"
    _, err, _, _ = run_on_copy(scene, work, [str(NATIVE), *args], PYTHONPROFILEIMPORTTIME="1",
                               **extra)
    return b"import time:" in err


# --- the ledgers ---------------------------------------------------------------------------

SCENES = {
    "idle": {},
    "running": {TUE: [{"title": "Write report", "role": "engineer", "start": (9, 0),
                       "end": (9, 30)},
                      {"title": "Review", "note": "PR 12", "start": (9, 30)}]},
    "overnight": {MON: [{"title": "Deploy", "start": (22, 0)}]},
    "forgotten": {"2025-02-28": [{"title": "Backup", "start": (17, 0)}],
                  TUE: [{"title": "Mail", "start": (8, 0), "end": (8, 20)}]},
    "same_minute": {TUE: [{"title": "Oops", "start": (10, 15)}]},
    "finished": {TUE: [{"title": "Write report", "start": (9, 0), "end": (10, 0)}]},
    "unicode": {TUE: [{"title": "Ünïcödé", "start": (8, 0), "end": (9, 0)},
                      {"title": "Δοκιμή 東京", "note": "ça va", "start": (9, 0)}]},
    "planned": {TUE: [{"title": "Mail", "start": (9, 0)}]},
    "bad_hours": {MON: [{"title": "Deploy", "start": (22, 0)}]},
    "broken": {MON: [{"title": "Deploy", "start": (22, 0)}]},
    "bad_plan": {},
    # A session a start closed after it ran too long, not confirmed yet.
    "unconfirmed": {MON: [{"title": "Deploy", "start": (9, 0), "end": (23, 0),
                           "note": "[unconfirmed: closed by the next start]"}]},
    "busy": {MON: [{"title": "Plan", "role": "acme:engineer", "trackers": ["acme:PRJ-1", "b:X"],
                    "start": (9, 0), "end": (10, 0), "note": "line one\nline \x1b[31mtwo"},
                   {"title": "Call 東京", "start": (9, 30), "end": (11, 0), "subject": "s"},
                   {"title": "Late", "start": (23, 0), "end": (23, 59)}],
             TUE: [{"title": "Mail", "start": (8, 0), "end": (8, 20)},
                   {"title": "Review", "start": (8, 10)}]},
}
# Files besides the logs, appended to what the ledger has.
FILES = {
    "planned": {"plans/acme.20250101.toml":
                'source = "acme"\nvalid_from = "2025-01-01"\nroles = ["Ärztin", "ingénieur"]\n'
                '[trackers]\n"ПРОЕКТ-1" = "Проект"\n'
                '[[hints]]\ntitle = "Straße planen"\ntrackers = ["ПРОЕКТ-1"]\n'},
    "bad_hours": {"config.toml": "long_session_hours = -1.5\n"},
    "broken": {f"logs/{TUE}.toml": "[[session]\nstart = 'x'\n"},
    "bad_plan": {"plans/acme.20250101.toml": 'source = "acme"\nvalid_from = "2025-01-01"\n'
                                             'roles = ["dev"]\n',
                 "plans/evil.20250101.toml": 'source = "evil"\nvalid_from = [\x1b]\n'},
}


@pytest.fixture
def scenes(ledger, tmp_path):
    """A pristine copy of each ledger state, by name."""
    made = {}
    for name, days in SCENES.items():
        path = tmp_path / "scenes" / name
        shutil.copytree(ledger, path)
        for day, sessions in days.items():
            write_log(path, datetime.date.fromisoformat(day), sessions)
        for name_in_ledger, text in FILES.get(name, {}).items():
            with open(path / name_in_ledger, "a", encoding="utf-8") as f:
                f.write(text)
        made[name] = path
    return made


# Command lines the native front answers itself.
ANSWERED = [
    ("idle", ["status"]),
    ("running", ["status"]),
    ("overnight", ["status"]),
    ("forgotten", ["status"]),
    ("finished", ["status"]),
    ("idle", ["start"]),
    ("idle", ["start", "Write report", "-n", "first draft"]),
    ("idle", ["start", "Write report", "--role", "engineer"]),
    ("idle", ["start", "Crème brûlée", "-n", "für später"]),
    ("unicode", ["status"]),
    ("unicode", ["stop"]),
    ("idle", ["start", "Write report", "-t", "PRJ-1", "-t", "PRJ-2", "--force"]),
    ("running", ["start", "Lunch"]),
    ("same_minute", ["start", "Meant this"]),
    ("overnight", ["start", "Standup"]),
    ("forgotten", ["start", "Code"]),
    ("running", ["stop"]),
    ("overnight", ["stop"]),
    ("idle", ["stop"]),
    ("forgotten", ["stop"]),
    ("finished", ["continue"]),
    ("finished", ["continue", "1"]),
    ("finished", ["continue", "Write report"]),
    ("finished", ["continue", "9"]),
    ("idle", ["continue"]),
    ("running", ["continue", "1"]),
    ("running", ["cancel"]),
    ("overnight", ["cancel"]),
    ("forgotten", ["cancel"]),
    ("idle", ["cancel"]),
    ("finished", ["track", "8:00", "8:30", "Standup", "-r", "engineer", "-n", "daily"]),
    # A bare TO before FROM is on the next day; 24:00 ends FROM's day.
    ("idle", ["track", "yesterday 22:00", "01:30", "Release"]),
    ("idle", ["track", "yesterday 22:00", "24:00", "Release"]),
    ("finished", ["track", "9:30", "9:45", "Overlaps"]),
    ("finished", ["track", "9:30", "9:45", "Overlaps", "--allow-overlap"]),
    ("idle", ["track", "11:00", "12:00", "Not yet"]),
    ("idle", ["track", "9:00", "8:00", "Backwards"]),
    # Each moment's warning first, FROM's before TO's.
    ("idle", ["track", "2024-10-27 01:10", "01:40", "Night"]),
    ("idle", ["track", "2024-10-27 01:10", "01:40", "Night", "--later"]),
    ("idle", ["track", "03/04/2025 09:00", "10:00", "Swapped"]),
    # Texts in any script, compared by Unicode's case folding and lower case.
    ("unicode", ["continue", "Ünïcödé"]),
    ("unicode", ["continue", "ÜNÏCÖDÉ"]),
    ("unicode", ["continue", "δοκιμή 東京"]),
    ("unicode", ["continue", "Ünïcode"]),
    ("unicode", ["continue", "٢"]),
    ("unicode", ["continue", "12345678901"]),
    ("planned", ["start", "STRASSE PLANEN"]),
    ("planned", ["start", "Strasse plan"]),
    ("planned", ["start", "W", "-r", "ÄRZTIN"]),
    ("planned", ["start", "W", "-t", "проект-1"]),
    ("planned", ["start", "W", "-r", "ingenieur", "-f"]),
    ("bad_hours", ["status"]),
    ("bad_hours", ["start", "Standup"]),
    # For scripts and prompts; `quor` alone is status.
    *[(scene, ["status", form]) for scene in ("idle", "running", "overnight", "forgotten",
                                             "unicode", "broken") for form in ("--json", "-q")],
    ("broken", ["status"]),
    # Views in a pipe.
    *[(scene, ["day", *when]) for scene, when in [
        ("idle", []), ("running", []), ("overnight", []), ("overnight", ["yesterday"]),
        ("forgotten", ["2025-02-28"]), ("unicode", []), ("broken", []), ("broken", ["monday"]),
        ("busy", []), ("busy", ["2025-03-03"]), ("bad_hours", []), ("unconfirmed", ["monday"]),
        ("running", ["03/04/2025"])]],
    # A week and a month: a running session, one carried over midnight, a day
    # file that does not read (named after the other days), periods in words,
    # an ISO week, a month, a refused date.
    *[(scene, [view, *more]) for scene, view, more in [
        ("idle", "week", []), ("running", "week", []), ("overnight", "week", ["--by", "title"]),
        ("busy", "week", ["--by", "tracker"]), ("busy", "week", ["2025-W10", "--by", "role"]),
        ("busy", "week", ["last week"]), ("forgotten", "week", ["2025-02-28"]),
        ("broken", "week", []), ("bad_hours", "week", []), ("running", "week", ["03/04/2025"]),
        ("busy", "month", []), ("busy", "month", ["2025-03", "--by", "client"]),
        ("forgotten", "month", ["last month", "--by", "title"]), ("broken", "month", ["2025-3"]),
        ("unicode", "month", ["--by", "title"])]],
    # Reports: each kind of row, the formats, filters, --running,
    # overlaps, sessions left open and a day that does not read.
    *[(scene, ["report", *args]) for scene, args in [
        ("idle", []), ("busy", []), ("busy", ["--by", "tracker", "--format", "csv"]),
        ("busy", ["--by", "client", "--format", "json"]), ("busy", ["--by", "week"]),
        ("busy", ["--by", "day", "--running", "--format", "json"]),
        ("busy", ["--period", "this week", "--by", "role", "title~a"]),
        ("busy", ["client=acme", "--by", "subject"]), ("busy", ["role=engineer"]),
        ("busy", ["--from", "monday", "--to", "2025-03-03", "--by", "tag", "--format", "csv"]),
        ("running", ["--by", "role"]), ("running", ["--running"]),
        ("overnight", ["--from", "monday"]),
        ("forgotten", ["--format", "csv"]), ("broken", ["--by", "day"]),
        ("unicode", ["--format", "json"]), ("bad_hours", [])]],
    # Exports in a pipe, a running session and a day that does not read among them.
    *[(scene, ["export", "--format", fmt, *args]) for scene, args in [
        ("busy", ["--from", "monday"]), ("unicode", ["--period", "this week"]),
        ("broken", ["--from", "2025-03-01", "--to", "2025-03-04"]), ("idle", ["--from", "today"])]
      for fmt in ("csv", "json", "ical", "timewarrior", "watson")],
    # Into a file, written whole; a folder that is not there is refused.
    *[(scene, ["export", "--format", fmt, "--from", "monday", "-o", "{ledger}/out"])
      for scene, fmt in [("busy", "ical"), ("overnight", "watson"), ("broken", "csv")]],
    ("busy", ["export", "--format", "json", "--from", "monday", "-o", "{ledger}/none/out"]),
    ("busy", ["export", "--format", "json", "--from", "monday", "-o", "{ledger}/logs"]),
    # Sessions and gaps: filters, a running session, one carried over
    # midnight, one left open, a day that does not read, an empty period.
    *[(scene, ["sessions", *args]) for scene, args in [
        ("idle", []), ("busy", []), ("busy", ["--period", "last week"]),
        ("busy", ["title~a", "--from", "monday"]), ("busy", ["client=acme"]),
        ("busy", ["role=acme"]), ("busy", ["tracker=PRJ-1", "--to", "2025-03-03"]),
        ("running", []), ("overnight", []), ("forgotten", ["--period", "2025-02"]),
        ("forgotten", ["--from", "2025-02-27"]), ("broken", []), ("unicode", ["title=Ünïcödé"]),
        ("unconfirmed", [])]],
    *[(scene, ["gaps", *args]) for scene, args in [
        ("idle", []), ("busy", []), ("busy", ["--period", "this week"]),
        ("busy", ["--from", "monday", "--min", "45"]), ("running", []), ("overnight", ["--from",
        "monday"]), ("forgotten", ["--period", "2025-02-28"]), ("broken", ["--period", "this week"]),
        ("unicode", [])]],
    # Plans: the tables of a day's plans, a day without, a plan file that
    # does not read (left out and named), a refused numeric date.
    *[(scene, ["plans", *args]) for scene, args in [
        ("planned", []), ("planned", ["2024-12-31"]), ("idle", []), ("bad_plan", []),
        ("planned", ["yesterday"]), ("planned", ["03/04/2025"])]],
    ("overnight", []),
    ("running", ["-L", "{ledger}"]),
    ("running", ["-L", "{ledger}", "status"]),
    ("running", ["--ledger={ledger}", "stop"]),
    ("idle", ["-L", "{ledger}/../nowhere", "status"]),
    # Typed moments, read by the one reader: a numeric date whose day and
    # month could swap is refused; a time the clocks show twice is settled
    # with a warning; 24:00 ends a day.
    ("running", ["start", "Later", "--at", "03/04/2025 09:00"]),
    ("forgotten", ["stop", "--at", "3-2-25 18:00"]),
    ("idle", ["start", "Early", "--since", "12.01"]),
    ("running", ["start", "Later", "--at", "10:00"]),
    ("running", ["start", "Later", "--since", "5 minutes ago"]),
    ("running", ["stop", "--at", "10:00"]),
    ("running", ["stop", "--at", "11:00"]),
    ("running", ["stop", "--at", ""]),
    ("overnight", ["stop", "--at", "yesterday 24:00"]),
    ("overnight", ["stop", "--at", "23:30", "--allow-overlap"]),
    ("forgotten", ["stop", "--at", "2025-02-28 18:00"]),
    ("idle", ["start", "Night", "--at", "2024-10-27 01:30"]),
    ("idle", ["start", "Night", "--at", "2024-10-27 01:30", "--later"]),
    ("finished", ["continue", "--at", "10:05"]),
    ("finished", ["continue", "1", "--at", "12/01/2025 10:05"]),
]

# Lines it hands to the Python command: not read plainly, not its commands,
# turned off, or beyond what the core's front answers exactly.
HANDED_OVER = [
    ("running", ["day", "the day after never"], {}),
    ("running", ["week", "2025-W60"], {}),
    ("running", ["month", "teatime"], {}),
    # A filter, a range or a numeric date that does not read is the Python
    # command's usage error or refusal.
    ("busy", ["report", "role:dev"], {}),
    ("busy", ["report", "--period", "today", "--from", "monday"], {}),
    ("busy", ["report", "--from", "blorp"], {}),
    ("busy", ["report", "--from", "2025-03-04", "--to", "2025-03-03"], {}),
    ("busy", ["report", "--from", "03/04/2025"], {}),
    ("busy", ["export", "--format", "json"], {}),
    ("busy", ["export", "--format", "watson", "--period", "teatime"], {}),
    ("busy", ["sessions", "role:dev"], {}),
    ("busy", ["sessions", "--period", "teatime"], {}),
    ("busy", ["gaps", "--from", "blorp"], {}),
    ("busy", ["gaps", "--min", "0"], {}),
    # Fetching a plan runs the plan source's plugin.
    ("planned", ["plans", "--pull"], {}),
    ("planned", ["plans", "teatime"], {}),
    ("idle", ["--help"], {}),
    ("idle", ["start", "--help"], {}),
    ("idle", ["status", "-h"], {}),
    ("idle", ["--version"], {}),
    ("idle", ["start", "--bogus"], {}),
    ("idle", ["start", "-nnote"], {}),
    ("idle", ["start", "a", "b"], {}),
    ("idle", ["start", "--", "-x"], {}),
    # A typed moment that does not read: click words the usage error.
    ("running", ["start", "Later", "--at", "teatime"], {}),
    ("idle", ["track", "teatime", "10:00", "Tea"], {}),
    ("idle", ["track", "9:00", "teatime", "Tea"], {}),
    ("running", ["stop", "--at", "2025-03-30 01:30"], {}),
    ("idle", ["nosuch"], {}),
    ("running", ["status"], {"QUOR_NO_NATIVE": "1"}),
    ("running", ["status"], {"_QUOR_COMPLETE": "bash_complete", "COMP_WORDS": "quor st",
                             "COMP_CWORD": "1"}),
]


def expand(args: list[str], scene: pathlib.Path) -> list[str]:
    return [a.replace("{ledger}", str(scene.parent / "work")) for a in args]


@pytest.mark.parametrize("scene,args", ANSWERED)
def test_an_answered_line_is_the_python_commands_byte_for_byte(scenes, scene, args):
    """Native, the Python fast path and click: one answer."""
    args = expand(args, scenes[scene])
    by_python, by_native = both(scenes[scene], args)
    assert by_native == by_python
    by_click = run_on_copy(scenes[scene], scenes[scene].parent / "work", python_command(args),
                           QUOR_NO_NATIVE="1", QUOR_NO_FAST="1")
    assert by_click == by_python
    assert not handed_over(scenes[scene], args)


@pytest.mark.parametrize("scene,args,extra", HANDED_OVER)
def test_other_lines_go_to_the_python_command_unchanged(scenes, scene, args, extra):
    by_python, by_native = both(scenes[scene], args, **extra)
    assert by_native == by_python
    assert handed_over(scenes[scene], args, **extra)


def git_ledger(scene: pathlib.Path) -> pathlib.Path:
    env = env_for(scene)
    for git in (["init", "-q"], ["add", "-A"],
                ["-c", "user.name=t", "-c", "user.email=t@t.invalid", "commit", "-qm", "base"]):
        subprocess.run(["git", "-C", str(scene), *git], env=env, check=True, capture_output=True)
    return scene


def recorded(work: pathlib.Path) -> list[str]:
    """The newest commit's subject, files and author, and HEAD's newest reflog entry."""
    def git(*args: str) -> str:
        return subprocess.run(["git", "-C", str(work), *args], env=env_for(work), check=True,
                              capture_output=True, text=True).stdout
    return [git("log", "-1", "--format=%s%n%an <%ae>", "--name-status"),
            git("log", "-g", "-1", "--format=%gs"), git("status", "--porcelain")]


@pytest.mark.parametrize("scene,args,changes", [
    ("running", ["status"], False),
    ("running", ["stop"], True),
    ("running", ["start", "Lunch break", "-n", "it's a 'note'"], True),
    ("finished", ["continue", "1"], True),
    ("running", ["cancel"], True),
    ("overnight", ["cancel"], True),
    ("idle", ["cancel"], False),
    ("idle", ["track", "yesterday 22:00", "01:30", "Release"], True),
    ("finished", ["track", "9:30", "9:45", "Overlaps"], False),
    ("forgotten", ["start", "Code"], True),
    ("idle", ["stop"], False),
])
def test_a_ledger_with_history_records_the_same_commit_through_either_front(scenes, scene,
                                                                             args, changes):
    """The native front records the change itself, as the Python command does:
    the same files, commit subject, author, reflog line and clean work tree."""
    scene = git_ledger(scenes[scene])
    assert not handed_over(scene, args)
    work = scene.parent / "work"
    by_python = run_on_copy(scene, work, python_command(args), QUOR_NO_NATIVE="1")
    python_history = recorded(work)
    by_native = run_on_copy(scene, work, [str(NATIVE), *args])
    assert by_native == by_python
    assert recorded(work) == python_history
    assert python_history[1].startswith("quor: ") == changes


@pytest.mark.parametrize("torn", [False, True])
def test_a_change_after_a_sync_stopped_midway_completes_it_first_in_either_front(scenes, torn):
    """A sync stopped after its journal was written: the next change, native
    or Python, writes the arrived commit's files and moves HEAD first, then
    records its own change; a journal torn before its first file is dropped."""
    scene = git_ledger(scenes["running"])

    def git(where: pathlib.Path, *args: str) -> str:
        return subprocess.run(["git", "-C", str(where), *args], env=env_for(where), check=True,
                              capture_output=True, text=True).stdout.strip()
    base = git(scene, "rev-parse", "HEAD")
    sheet = scene / "timesheets" / "acme" / "2025-01-01.json"
    sheet.parent.mkdir(parents=True)
    sheet.write_text("{}\n")
    git(scene, "add", "-A")
    git(scene, "-c", "user.name=o", "-c", "user.email=o@o.invalid", "commit", "-qm", "other")
    arrived = git(scene, "rev-parse", "HEAD")
    git(scene, "reset", "-q", "--hard", base)
    (scene / ".git" / "quor-move").write_text(
        "-\n" if torn else f"{base} {arrived}\nquor-sync: fast-forward\n")
    assert not handed_over(scene, ["stop"])
    by_python, by_native = both(scene, ["stop"])
    assert by_native == by_python
    work = scene.parent / "work"
    assert not (work / ".git" / "quor-move").exists()
    assert ("timesheets/acme/2025-01-01.json" in by_native[3]) != torn
    assert git(work, "log", "-g", "-2", "--format=%gs").splitlines()[1] == \
        (f"reset: moving to {base}" if torn else "quor-sync: fast-forward")
    assert git(work, "rev-parse", "HEAD~1") == (base if torn else arrived)
    # (this scene has no .gitignore: the ledger's lock file shows)
    assert git(work, "status", "--porcelain") == "?? .lock"


def commits(ledger: pathlib.Path) -> int:
    done = subprocess.run(["git", "-C", str(ledger), "rev-list", "--count", "HEAD"],
                          env=env_for(ledger), check=True, capture_output=True, text=True)
    return int(done.stdout)


# How a command line names its ledger; "{other}" is a second ledger, without history.
NAMINGS = {
    "home": ({"QUOR_DIR": None}, []),
    "empty QUOR_DIR": ({"QUOR_DIR": ""}, []),
    # Not UTF-8: the module passes over it to ~/.quor, and so must every front.
    "undecodable QUOR_DIR": ({"QUOR_DIR": os.fsdecode(b"/tmp/\xff")}, []),
    "option over QUOR_DIR": ({"QUOR_DIR": "{other}"}, ["-L", "{home}/.quor"]),
    "empty option": ({"QUOR_DIR": None}, ["--ledger="]),
}


@pytest.mark.parametrize("naming", NAMINGS)
def test_both_fronts_find_the_same_ledger_and_its_history(scenes, tmp_path, naming):
    """QUOR_DIR, -L/--ledger and ~/.quor name one ledger for the native front,
    the Python command and the module: the change lands in ~/.quor, and its
    history records it."""
    home = tmp_path / "home"
    other = tmp_path / "other"
    shutil.copytree(scenes["running"], other)
    changes, options = NAMINGS[naming]
    args = [a.format(home=home, other=other) for a in options] + ["stop"]
    results = []
    for command, extra in (([str(NATIVE)], {}), (python_command([]), {"QUOR_NO_NATIVE": "1"})):
        ledger = home / ".quor"
        shutil.rmtree(home, ignore_errors=True)
        shutil.copytree(scenes["running"], ledger)
        git_ledger(ledger)
        env = env_for(tmp_path / "unused")
        env.update(HOME=str(home), **extra)
        for name, value in changes.items():
            env.pop(name, None)
            if value is not None:
                env[name] = value.format(other=other)
        done = subprocess.run([FAKETIME, "-f", NOW, *command, *args], env=env,
                              capture_output=True, timeout=120)
        assert done.returncode == 0, done.stderr
        assert commits(ledger) == 2, command  # the base, then the stop
        results.append((done.stdout, done.stderr, files(ledger)))
    assert results[0] == results[1]
    assert files(other) == files(scenes["running"])


def on_terminal(command: list[str], env: dict[str, str],
                columns: int = 0) -> tuple[bytes, bytes, int]:
    """Standard output and error as a terminal shows them (each its own pty,
    `columns` wide when given)."""
    import fcntl
    import pty
    import struct
    import termios

    masters, slaves = zip(*(pty.openpty() for _ in range(2)))
    for fd in slaves:
        if columns:
            fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    done = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=slaves[0],
                            stderr=slaves[1])
    for fd in slaves:
        os.close(fd)
    shown = [read_terminal(fd) for fd in masters]
    return shown[0], shown[1], done.wait(timeout=120)


@pytest.mark.parametrize("scene,args,extra,coloured", [
    ("running", ["status"], {}, True),
    ("idle", ["status"], {}, True),
    ("forgotten", ["status"], {}, True),
    ("running", ["status", "--json"], {}, False),
    ("busy", ["day"], {}, True),
    ("busy", ["day"], {"NO_COLOR": "1"}, False),
    ("busy", ["day", "monday"], {"COLUMNS": "60"}, True),  # folded
    ("busy", ["day", "monday"], {"COLUMNS": "30"}, True),  # a record per row
    ("running", ["day"], {}, True),
    ("broken", ["day"], {}, False),
    ("busy", ["week", "--by", "title"], {}, True),
    ("broken", ["week"], {"NO_COLOR": "1"}, False),
    ("overnight", ["month"], {}, True),
    ("busy", ["report", "--by", "role"], {}, True),
    ("busy", ["report", "--by", "tracker"], {"COLUMNS": "40"}, True),  # shortened, folded
    ("broken", ["report", "--format", "json"], {}, False),
    ("busy", ["sessions"], {}, True),
    ("busy", ["sessions"], {"COLUMNS": "50"}, True),  # folded
    ("busy", ["gaps", "--period", "this week"], {}, True),
    ("planned", ["plans"], {}, True),
    ("planned", ["plans"], {"COLUMNS": "30"}, True),
    ("busy", ["export", "--format", "ical", "--from", "monday"], {}, False),
    ("running", ["stop"], {}, True),
    ("idle", ["start", "Write report"], {"NO_COLOR": "1"}, False),
    ("idle", ["stop"], {}, False),
])
def test_a_terminal_shows_the_same_colours(scenes, scene, args, extra, coloured):
    work = scenes[scene].parent / "work"
    shown = []
    for command, more in ((python_command(args), {"QUOR_NO_NATIVE": "1"}),
                          ([str(NATIVE), *args], {})):
        shutil.rmtree(work, ignore_errors=True)
        shutil.copytree(scenes[scene], work)
        env = env_for(work, TERM="xterm-256color", **extra, **more)
        shown.append((*on_terminal([FAKETIME, "-f", NOW, *command], env), files(work)))
    assert shown[1] == shown[0]
    assert (b"\x1b[" in shown[0][0]) == coloured, shown[0]
    if args[0] in ("day", "week", "month", "report", "sessions", "gaps", "plans", "export"):
        # answered on a terminal too, natively
        env = env_for(work, TERM="xterm-256color", PYTHONPROFILEIMPORTTIME="1", **extra)
        assert b"import time:" not in on_terminal([str(NATIVE), *args], env)[1]


def test_without_columns_a_table_takes_the_terminals_width(scenes):
    """$COLUMNS first, else the terminal's own size: both fronts alike."""
    work = scenes["busy"].parent / "work"
    widest = {}
    for columns_env in ("100", None):
        shown = []
        for command, more in ((python_command(["day", "monday"]), {"QUOR_NO_NATIVE": "1"}),
                              ([str(NATIVE), "day", "monday"], {})):
            shutil.rmtree(work, ignore_errors=True)
            shutil.copytree(scenes["busy"], work)
            env = env_for(work, TERM="xterm-256color", NO_COLOR="1", **more)
            if columns_env is None:
                del env["COLUMNS"]
            else:
                env["COLUMNS"] = columns_env
            shown.append(on_terminal([FAKETIME, "-f", NOW, *command], env, columns=90))
        assert shown[1] == shown[0]
        lines = shown[0][0].decode().replace("\r", "").splitlines()
        table = lines[next(i for i, line in enumerate(lines) if line.startswith("n  start")):]
        widest[columns_env] = max(display_width(line) for line in table)  # the bar aside
    assert widest[None] <= 90 < widest["100"] <= 100


# --- reading the command line ----------------------------------------------------------------

def probe(argv: list[str]):
    done = subprocess.run([str(PROBE), *argv], capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def click_values(argv: list[str]):
    """(command path, ledger, the body's values) as click parses `argv`; None
    when click refuses it or shows help."""
    import click

    from quor_cli.app import cli

    try:
        ctx = cli.make_context("quor", list(argv))
        ledger = ctx.params.get("ledger")
        group, rest, path = cli, [*ctx._protected_args, *ctx.args], []
        while True:
            name, command, rest = group.resolve_command(ctx, rest)
            path.append(name)
            ctx = command.make_context(name, rest, parent=ctx)
            rest = [*ctx._protected_args, *ctx.args]
            if not isinstance(command, click.Group) or not rest:
                break
            group = command
    except (click.ClickException, click.exceptions.Exit):
        return None
    return " ".join(path), ledger, ctx.params


def read_as_click_does(argv: list[str]) -> None:
    """The native reader's reading of `argv`, given to the body as the fast
    path gives it, is click's."""
    from quor_cli import table

    reading = probe(argv)
    assert reading is not None, argv
    spec = table.entry(reading["command"])
    assert click_values(argv) == (reading["command"], reading["ledger"],
                                  table.values(spec, reading)), argv


@pytest.mark.parametrize("argv", [
    ["status"], ["-L", "a", "-L", "b", "status"], ["--ledger=a", "status"], ["--ledger=", "status"],
    ["start"], ["start", "Title"], ["start", "-"],
    ["start", "T", "-r", "dev", "--role", "lead", "-s", "s", "-m", "m", "-i", "i", "-n", "n"],
    ["start", "-t", "A", "--tracker", "B", "--tracker=C", "-t", "A"],
    ["start", "--note=", "--at=9:30", "--since", "9"], ["start", "-f", "--force", "--later"],
    ["stop"], ["stop", "--at", "9:00", "--later", "--allow-overlap"], ["continue"],
    ["continue", "2", "-f"], ["continue", "--at", "9", "T"],
    ["track", "9:00", "10:00"], ["track", "9:00", "10:00", "T", "-t", "X"],
    ["report", "role=dev", "--by", "day", "title~x"], ["verify", "a.json", "b.json"],
    ["gaps", "--min", "5"], ["history"], ["history", "-n", "3"], ["history", "enable"],
    ["timesheet", "list", "2026-01-02"], ["timesheet", "send", "march", "-a", "acme"],
    ["delete", "today", "3"], ["config", "key"], ["import", "csv", "f.csv", "--tags-as=drop"],
])
def test_a_plain_line_is_read_as_click_reads_it(monkeypatch, argv):
    monkeypatch.delenv("QUOR_DIR", raising=False)
    read_as_click_does(argv)


@pytest.mark.parametrize("argv", [
    ["status", "x"], ["status", "-L", "x"], ["--ledger", "-x", "status"], ["-Lx", "status"],
    ["-L"], ["--version", "status"], ["-h"], ["nosuch"], [""], ["start", "a", "b"],
    ["start", "--", "a"], ["start", "-r=dev"], ["start", "-rdev"], ["start", "-r"],
    ["start", "-r", "-f"], ["start", "--force=yes"], ["start", "--rol", "x"],
    ["start", "T", "--help"], ["stop", "x"], ["stop", "--at"], ["continue", "1", "2"],
    ["report", "--by", "colour"], ["gaps", "--min", "0"], ["gaps", "--min", "+5"],
    ["track", "9:00"], ["export", "--from", "monday"], ["timesheet"], ["timesheet", "nosuch"],
    ["delete", "today", "x"], ["verify"], ["identity", "show", "a", "b"],
])
def test_any_other_line_is_left_to_click(argv):
    assert probe(argv) is None


@pytest.mark.parametrize("argv, ledger", [([], None), (["-L", "a"], "a"), (["--ledger=b"], "b")])
def test_a_line_of_no_command_is_status(argv, ledger):
    assert probe(argv) == {"command": "status", "ledger": ledger, "values": {}, "flags": [],
                           "native": True}


SAMPLES = {"text": "a value", "integer": "7", "file": "sheet.json", "directory": str(ROOT)}


def sample(param) -> str:
    return param["choices"][-1] if param["kind"] == "choice" else SAMPLES[param["kind"]]


def line_with(spec, option) -> list[str]:
    """A line of the command `spec` giving `option` (and whatever it requires)."""
    line = spec["path"].split()
    if spec["group"] and not spec["invoke_without_command"]:
        return []
    for other in spec["options"]:
        if other["required"] and other is not option:
            line += [other["names"][-1], sample(other)]
    if option["kind"] == "flag":
        line.append(option["names"][-1])
    else:
        long = option["names"][-1]
        if long.startswith("--"):
            line.append(f"{long}={sample(option)}")
        line += [option["names"][0], sample(option)]
    return line + [sample(a) for a in spec["arguments"] if a["required"]]


def every_option() -> list:
    from quor_cli import table

    return [pytest.param(spec, option, id=f"{spec['path']} {option['names'][-1]}")
            for spec in table.entries()[1:] for option in spec["options"]]


@pytest.mark.parametrize("spec,option", every_option())
def test_every_option_of_the_table_is_read_alike_by_the_native_front_and_click(
        monkeypatch, spec, option):
    """One declaration, every front: an option added to the table is read by
    the native reader and by click, and the native front answers a line
    giving it only when the table says the native front reads that value
    (else it hands the line over, never dropping the option)."""
    monkeypatch.delenv("QUOR_DIR", raising=False)
    line = line_with(spec, option)
    if not line:
        return  # a group that runs only a subcommand
    read_as_click_does(line)
    reading = probe(line)
    if option["kind"] != "flag":
        assert reading["values"][option["dest"]][-1] == sample(option)
    native = spec["front"] == "native" and all(
        dest in spec["native_values"] for dest in [*reading["values"], *reading["flags"]])
    assert reading["native"] == native


def test_the_interpreter_beside_the_real_executable_runs_what_is_handed_over(tmp_path):
    """As pipx installs it: a link on the PATH to bin/quor of an environment
    whose bin/ holds its interpreter."""
    bin_dir = tmp_path / "env" / "bin"
    bin_dir.mkdir(parents=True)
    shutil.copy2(NATIVE, bin_dir / "quor")
    ran = tmp_path / "ran"
    python = bin_dir / "python3"
    python.write_text(f'#!/bin/sh\necho "$@" > "{ran}"\nexec "{sys.executable}" "$@"\n')
    python.chmod(0o755)
    link = tmp_path / "local" / "bin" / "quor"
    link.parent.mkdir(parents=True)
    link.symlink_to(bin_dir / "quor")
    env = env_for(tmp_path / "ledger")
    shown = [subprocess.run(command, env=env, capture_output=True, timeout=120)
             for command in ([str(link), "nosuch", "a b"], python_command(["nosuch", "a b"]))]
    assert ran.read_text() == "-P -c import quor_cli; quor_cli.main() nosuch a b\n"
    assert [(s.stdout, s.stderr, s.returncode) for s in shown][0] == \
        (shown[1].stdout, shown[1].stderr, shown[1].returncode)
    assert b"Usage: quor [OPTIONS]" in shown[0].stderr


@pytest.mark.parametrize("args", [["status"], ["stop"]])
def test_a_reader_that_went_away_ends_both_alike(scenes, args):
    """`quor status | head -0`: nothing more is written, and the status is 1."""
    work = scenes["running"].parent / "work"
    shown = []
    for command, extra in ((python_command(args), {"QUOR_NO_NATIVE": "1"}),
                           ([str(NATIVE), *args], {})):
        shutil.rmtree(work, ignore_errors=True)
        shutil.copytree(scenes["running"], work)
        read, write = os.pipe()
        os.close(read)
        done = subprocess.run([FAKETIME, "-f", NOW, *command], env=env_for(work, **extra),
                              stdout=write, stderr=subprocess.PIPE, timeout=120)
        os.close(write)
        shown.append((done.stderr, done.returncode, files(work)))
    assert shown[1] == shown[0]
    assert shown[0][1] == 1
