"""What history must never do: lose another machine's work or a day on a full
disk, commit one command's file in another's change, merge a side it cannot
read, or get in the way of commands that only read."""
import os
import pathlib
import subprocess
import sys

import pytest

from test_history import AUTHOR, env, git, machines, today_name  # noqa: F401 (fixtures)

ROOT = pathlib.Path(__file__).resolve().parents[2]
FAULTS = pathlib.Path(os.environ.get("QUOR_FAULTINJECT_LIB",
                                     ROOT / "build" / "libquor_faultinject.so"))


def quor_process(ledger: pathlib.Path, *args: str, **env_extra: str) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-m", "quor_cli", *args], capture_output=True,
                          text=True, env=dict(os.environ, QUOR_DIR=str(ledger), **env_extra),
                          timeout=120)


def changed_paths(ledger: pathlib.Path, commit: str) -> list[str]:
    return git("-C", str(ledger), "show", "--format=", "--name-only", commit).split()


def test_undoing_a_sync_is_refused_then_forced(machines):
    laptop, desktop, _ = machines
    desktop("track", "08:00", "09:00", "Desktop work")
    desktop("sync")
    laptop("sync")
    before, head = laptop.files(), laptop.log()
    error = laptop("undo", code=1).stderr
    assert error.count("\n") == 1
    assert error.startswith("Error: Cannot undo 'sync': it would remove what another machine "
                            "recorded, here and, at the next sync, there too: ")
    assert "08:00-09:00 'Desktop work'" in error and "quor undo --force" in error
    assert laptop.files() == before and laptop.log() == head
    out = laptop("undo", "--force").stdout.splitlines()
    assert out[0].startswith("Removing ") and "'Desktop work', recorded on another machine" in out[0]
    assert out[-1].startswith("Undid 'sync'")
    assert laptop.titles() == []


def test_each_command_commits_only_the_file_it_wrote(machines, monkeypatch):
    """Another command writes its day while this one is between its write and
    its commit: each commit holds its own day alone."""
    laptop, _, _ = machines
    from quor_cli import front

    shown = front.shown

    def write_then_another_command(*args, **kwargs):
        done = shown(*args, **kwargs)  # the core's track has written its day by now
        other = quor_process(laptop.path, "track", "yesterday 08:00", "yesterday 09:00", "Other")
        assert other.returncode == 0, other.stderr
        return done
    monkeypatch.setattr(front, "shown", write_then_another_command)
    laptop("track", "10:00", "11:00", "Mine")
    days = sorted(p.name for p in (laptop.path / "logs").iterdir())
    assert laptop.log()[:2] == [f"track {days[1][:-5]} 10:00-11:00 Mine",
                                f"track {days[0][:-5]} 08:00-09:00 Other"]
    assert changed_paths(laptop.path, "HEAD") == [f"logs/{days[1]}"]
    assert changed_paths(laptop.path, "HEAD~1") == [f"logs/{days[0]}"]


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="preloads a Linux library")
def test_undo_on_a_full_disk_leaves_the_day_as_it_was(machines):
    if not FAULTS.is_file():
        pytest.fail(f"{FAULTS} is missing: build the quor_faultinject target")
    laptop, _, _ = machines
    laptop("start", "Write report", "--at", "09:00")
    laptop("stop")
    before, head = laptop.files(), laptop.log()
    run = quor_process(laptop.path, "undo", LD_PRELOAD=str(FAULTS),
                       QUOR_FAULT_DIR=str(laptop.path / "logs"), QUOR_FAULT_CALL="write",
                       QUOR_FAULT_N="1", QUOR_FAULT_TIMES="1000", QUOR_FAULT_ERRNO="ENOSPC")
    assert run.returncode == 5  # a failed write
    assert run.stderr.startswith("Error: ") and run.stderr.count("\n") == 1
    assert "No space left on device" in run.stderr
    assert laptop.files() == before and laptop.log() == head
    assert git("-C", str(laptop.path), "status", "--porcelain") == ""
    assert laptop("undo").stdout.startswith("Undid 'stop'")


def test_an_edit_never_overwrites_a_track_made_after_its_comparison(ledger, quor, monkeypatch,
                                                                  tmp_path):
    """A command that writes the day after the edit compared it waits for the
    save: then its own write is refused (the day changed since it read it) or
    adds its session to the edited text; never is its session lost."""
    from quor_cli.commands import edit

    quor("track", "yesterday 08:00", "yesterday 09:00", "Write report")
    script = tmp_path / "editor.py"
    script.write_text("import sys, pathlib\np = pathlib.Path(sys.argv[1])\n"
                      "p.write_text(p.read_text().replace('Write report', 'Edited'))\n")
    monkeypatch.setenv("EDITOR", f"{sys.executable} {script}")
    monkeypatch.delenv("VISUAL", raising=False)
    stored_text, started = edit.stored_text, []

    def compare_while_another_command_writes(ws, date):
        text = stored_text(ws, date)
        if not started:
            started.append(subprocess.Popen(
                [sys.executable, "-m", "quor_cli", "track", "yesterday 10:00", "yesterday 11:00",
                 "Meanwhile"],
                env=dict(os.environ, QUOR_DIR=str(ledger)), stderr=subprocess.PIPE))
            try:  # the other command runs into this one's save
                started[0].wait(timeout=3)
            except subprocess.TimeoutExpired:
                pass
        return text
    monkeypatch.setattr(edit, "stored_text", compare_while_another_command_writes)
    quor("edit", "yesterday")
    _, error = started[0].communicate(timeout=60)
    day = next((ledger / "logs").iterdir()).read_text()
    assert "Edited" in day
    if started[0].returncode == 0:
        assert "Meanwhile" in day
    else:
        assert b"changed since it was read" in error


@pytest.mark.parametrize("damage, why", [
    (lambda text: text.replace(b"Desktop", b"Desk\xfftop"), "their version is not valid UTF-8"),
    (lambda text: text.replace(b"\n", b"\r", 2), "their version is not a valid log"),
    (lambda text: text.replace(b'title    = "Desktop"', b'title    = "Desktop"\nrole = 7'),
     "their version holds values reading leaves out: session 2: role = 7 is not text"),
])
def test_a_side_that_does_not_read_stops_the_sync(machines, damage, why):
    laptop, desktop, _ = machines
    laptop("track", "08:00", "09:00", "Laptop")
    laptop("sync")
    desktop("sync")
    desktop("track", "10:00", "11:00", "Desktop")
    day = desktop.path / "logs" / f"{today_name(desktop)}.toml"
    day.write_bytes(damage(day.read_bytes()))
    desktop("sync")  # recorded as made outside quor, and pushed
    laptop("track", "11:00", "11:30", "Later")
    before, head = laptop.files(), laptop.log()
    error = laptop("sync", code=1).stderr
    assert error.startswith(f"Error: Sync stopped, nothing changed: logs/{day.name} cannot be "
                            f"merged: Cannot merge: {why}")
    assert error.count("\n") == 1
    assert laptop.files() == before and laptop.log() == head


def test_a_stale_index_lock_is_named_and_removed_by_check(machines):
    laptop, _, _ = machines
    lock = laptop.path / ".git" / "index.lock"
    lock.write_text("")
    assert laptop("status").stderr == "" and laptop("day").stderr == ""
    warning = laptop("track", "08:00", "09:00", "Write report").stderr
    assert warning.startswith("Warning: the change was made but not recorded in history: ")
    assert warning.count("\n") == 1 and "quor check --fix" in warning
    assert laptop("check", code=1).stdout.startswith(".git/index.lock: left by a git that stopped")
    laptop("check", "--fix")
    assert not lock.exists()
    laptop("track", "10:00", "11:00", "Review")
    assert laptop.log()[0].startswith("track ")


def test_a_write_that_fails_is_not_called_recorded(machines):
    laptop, _, _ = machines
    lock = laptop.path / ".git" / "index.lock"
    lock.write_text("")
    result = laptop("track", "10:00", "23:00", "In the future", code=1)
    assert result.stderr.startswith("Error: Cannot end a session in the future")
    assert "not recorded in history" not in result.stderr


def test_reading_commands_run_no_git(machines, monkeypatch):
    laptop, _, _ = machines
    laptop("track", "08:00", "09:00", "Write report")

    def no_process(*args, **kwargs):
        raise AssertionError(f"a process was started: {args}")
    monkeypatch.setattr(subprocess, "run", no_process)
    monkeypatch.setattr(subprocess, "Popen", no_process)
    for command in (["status"], ["day"], ["report", "--from", "today"], ["week"], ["check"]):
        laptop(*command)


def test_a_merge_needs_no_git_identity(machines, monkeypatch):
    laptop, desktop, _ = machines
    laptop("track", "08:00", "09:00", "Laptop")
    desktop("track", "10:00", "11:00", "Desktop")
    laptop("sync")
    for key in AUTHOR:
        monkeypatch.delenv(key)
    desktop("sync")
    assert desktop.titles() == ["Desktop", "Laptop"]
    author = git("-C", str(desktop.path), "log", "-1", "--format=%an <%ae>").strip()
    assert author.startswith("quor <") and "@" in author


def test_undoing_an_identity_is_refused(machines):
    laptop, _, _ = machines
    laptop("identity", "create", "ada")
    error = laptop("undo", code=1).stderr
    assert error == ("Error: Cannot undo 'identity create ada': it would leave the secret key of "
                     "'ada' behind; remove the identity with 'quor identity delete ada'\n")
    assert (laptop.path / "keys" / "id_ada").exists()
    assert (laptop.path / "keys" / "id_ada.pub").exists()


EDITS = [
    ("note", 'note     = "from the desktop"\n'),
    ("role", 'role     = "lead"\n'),
    ("trackers", 'trackers = "TICKET-9"\n'),
]


@pytest.mark.parametrize("field, line", EDITS)
def test_undo_of_a_sync_refuses_another_machines_edit_of_any_field(machines, field, line):
    laptop, desktop, _ = machines
    laptop("track", "08:00", "09:00", "Shared work")
    laptop("sync")
    desktop("sync")
    day = sorted((desktop.path / "logs").iterdir())[-1]
    day.write_text(day.read_text().replace('start    = "08:00"\n', line + 'start    = "08:00"\n'))
    desktop("sync")  # recorded as an edit outside quor, and sent
    laptop("sync")
    before = laptop.files()
    error = laptop("undo", code=1).stderr
    assert "it would remove what another machine recorded" in error
    assert f"08:00-09:00 'Shared work' ({field} changed)" in error
    assert laptop.files() == before
    assert "Removing " in laptop("undo", "--force").stdout
    assert line.strip() not in (laptop.path / "logs" / day.name).read_text()
