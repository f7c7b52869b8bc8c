"""History, undo and sync over real git: a bare remote and two ledgers."""
import datetime
import os
import pathlib
import subprocess
import sys
import zoneinfo

import pytest

import quor_cli
import quor_core

AUTHOR = {"GIT_AUTHOR_NAME": "Tester", "GIT_AUTHOR_EMAIL": "tester@example.org",
          "GIT_COMMITTER_NAME": "Tester", "GIT_COMMITTER_EMAIL": "tester@example.org"}


def noon_zone() -> str:
    """A fixed-offset zone in which it is now about noon, so that the tests'
    times of today are never in the future nor on another day."""
    offset = 12 - datetime.datetime.now(datetime.timezone.utc).hour
    return "UTC" if offset == 0 else f"Etc/GMT{'-' if offset > 0 else '+'}{abs(offset)}"


@pytest.fixture
def env(tmp_path, monkeypatch):
    """git with no user or system configuration, our author, and quor's modules
    importable by the quor processes a test starts."""
    home = tmp_path / "home"
    home.mkdir()
    monkeypatch.setenv("HOME", str(home))
    monkeypatch.setenv("GIT_CONFIG_GLOBAL", "/dev/null")
    monkeypatch.setenv("GIT_CONFIG_NOSYSTEM", "1")
    for key, value in AUTHOR.items():
        monkeypatch.setenv(key, value)
    paths = {str(pathlib.Path(m.__file__).resolve().parents[1]) for m in (quor_core, quor_cli)}
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join(sorted(paths)))
    zone = noon_zone()
    monkeypatch.setenv("TZ", zone)
    monkeypatch.setattr(sys, "executable", sys.executable)
    return zone


def git(*args, cwd=None) -> str:
    return subprocess.run(["git", *args], cwd=cwd, check=True, capture_output=True,
                          text=True).stdout


class Machine:
    """One ledger; runs `quor` with QUOR_DIR naming it."""

    def __init__(self, quor, monkeypatch, path: pathlib.Path) -> None:
        self.quor, self.monkeypatch, self.path = quor, monkeypatch, path

    def __call__(self, *args: str, code: int = 0, input: str | None = None):
        self.monkeypatch.setenv("QUOR_DIR", str(self.path))
        return self.quor(*args, code=code, input=input)

    def files(self) -> dict[str, bytes]:
        """Every file of the ledger outside .git, by relative path (the lock
        file changes take, never written, aside)."""
        return {str(p.relative_to(self.path)): p.read_bytes() for p in self.path.rglob("*")
                if p.is_file() and ".git" not in p.relative_to(self.path).parts
                and p.name != ".lock"}

    def log(self) -> list[str]:
        return git("-C", str(self.path), "log", "--format=%s").splitlines()

    def titles(self) -> list[str]:
        self.monkeypatch.setenv("QUOR_DIR", str(self.path))
        ws = quor_core.Workspace()
        return sorted(s.title for log in ws.logs.list_logs() for s in log.timeline)


@pytest.fixture
def machines(tmp_path, env, quor, monkeypatch):
    """A bare remote, "laptop" (which created the ledger) and "desktop" (which joined)."""
    remote = tmp_path / "remote.git"
    git("init", "-q", "--bare", str(remote))
    laptop = Machine(quor, monkeypatch, tmp_path / "laptop")
    desktop = Machine(quor, monkeypatch, tmp_path / "desktop")
    laptop("init", "--git")
    (laptop.path / "config.toml").write_text(f'timezone = "{env}"\nrole = []\n')
    laptop("sync", "--remote", str(remote))
    desktop("init", "--git", "--from", str(remote))
    return laptop, desktop, remote


def test_joining_a_remote_whose_head_names_a_missing_branch(tmp_path, env, quor, monkeypatch):
    remote = tmp_path / "remote.git"
    git("init", "-q", "--bare", str(remote))
    git("-C", str(remote), "symbolic-ref", "HEAD", "refs/heads/trunk")
    laptop = Machine(quor, monkeypatch, tmp_path / "laptop")
    desktop = Machine(quor, monkeypatch, tmp_path / "desktop")
    laptop("init", "--git")
    laptop("sync", "--remote", str(remote))
    desktop("init", "--git", "--from", str(remote))
    assert desktop.files() == laptop.files()
    assert desktop.log() == laptop.log()


def test_every_command_is_one_commit_in_words(machines):
    laptop, _, _ = machines
    laptop("start", "Write report", "--at", "09:30")
    laptop("stop")
    day = today_name(laptop)
    assert laptop.log() == ["stop", f"start {day} 09:30 Write report",
                            "history enabled (3 files)"]
    shown = laptop("history", "-n", "2").stdout.splitlines()
    assert len(shown) == 2 and shown[0].endswith(f"  stop  ({day})")


def today_name(machine: Machine) -> str:
    return sorted(p.name for p in (machine.path / "logs").iterdir())[-1].removesuffix(".toml")


def test_the_command_as_a_process_records_the_same(machines):
    laptop, _, _ = machines

    def quor_process(*args: str) -> None:
        subprocess.run([sys.executable, "-m", "quor_cli", *args], check=True, capture_output=True,
                       env=dict(os.environ, QUOR_DIR=str(laptop.path)))
    quor_process("start", "Write report", "--at", "09:30")
    day = next((laptop.path / "logs").iterdir())
    day.write_text(day.read_text().replace("Write report", "By hand"))
    quor_process("stop")
    assert laptop.log()[:3] == ["stop", f"changes made outside quor: logs/{day.name}",
                                f"start {today_name(laptop)} 09:30 Write report"]


def test_both_machines_track_the_same_day_and_keep_every_session(machines):
    laptop, desktop, _ = machines
    laptop("start", "Laptop one", "--at", "08:00")
    laptop("start", "Laptop two", "--at", "09:00")
    desktop("start", "Desktop one", "--at", "10:00")
    desktop("stop")
    laptop("sync")
    synced = desktop("sync").stdout
    assert "Merged with a conflict" in synced and "overlaps" in synced
    laptop("sync")
    assert laptop.files() == desktop.files()
    assert laptop.titles() == ["Desktop one", "Laptop one", "Laptop two"]
    assert desktop("sync").stdout.startswith("Up to date with ")


def test_rename_on_one_side_and_new_sessions_on_the_other(machines):
    laptop, desktop, _ = machines
    laptop("start", "Design", "--at", "08:00", "--role", "dev", "--force")
    laptop("start", "Break", "--at", "09:00")
    laptop("sync")
    desktop("sync")
    laptop("rename", "role", "dev", "engineer")
    desktop("start", "Review", "--at", "11:00", "--role", "dev", "--force")
    laptop("sync")
    desktop("sync")
    laptop("sync")
    assert laptop.files() == desktop.files()
    ws_roles = {s.title: s.role for log in quor_core.Workspace().logs.list_logs()
                for s in log.timeline}
    assert ws_roles == {"Design": "engineer", "Break": None, "Review": "dev"}
    assert "rename role dev to engineer (1 log)" in laptop.log()


def test_hand_edits_are_their_own_change_and_travel(machines):
    laptop, desktop, _ = machines
    laptop("start", "Write report", "--at", "09:00")
    day = next((laptop.path / "logs").iterdir())
    day.write_text(day.read_text().replace("Write report", "Write the report"))
    laptop("start", "Lunch", "--at", "10:00")
    assert laptop.log()[1] == f"changes made outside quor: logs/{day.name}"
    laptop("sync")
    desktop("sync")
    assert desktop.titles() == ["Lunch", "Write the report"]


@pytest.mark.parametrize("command", ["start", "stop", "edit", "rename", "sync", "sync-merge"])
def test_undo_restores_the_files_byte_for_byte(machines, monkeypatch, tmp_path, command):
    laptop, desktop, _ = machines
    laptop("start", "Write report", "--at", "09:00", "--role", "dev", "--force")
    if command.startswith("sync"):
        laptop("sync")
        laptop("start", "More", "--at", "10:00")
        laptop("sync")
        machine = desktop
        if command == "sync-merge":  # a change of its own: the sync makes a merge commit
            desktop("identity", "create", "ada")
    else:
        machine = laptop
    before = machine.files()
    if command == "start":
        machine("start", "Review", "--at", "10:00")
    elif command == "stop":
        machine("stop")
    elif command == "edit":
        script = tmp_path / "editor.py"
        script.write_text("import sys, pathlib\np = pathlib.Path(sys.argv[1])\n"
                          "p.write_text(p.read_text().replace('Write report', 'Edited'))\n")
        monkeypatch.setenv("EDITOR", f"{sys.executable} {script}")
        monkeypatch.delenv("VISUAL", raising=False)
        machine("edit", today_name(machine))
    elif command == "rename":
        machine("rename", "role", "dev", "engineer")
    else:
        machine("sync")
        assert machine.log()[0].startswith("sync: " if command == "sync-merge" else "start ")
    assert machine.files() != before
    dry = machine("undo", "--dry-run").stdout
    assert "Would undo " in dry and machine.files() != before
    machine("undo", *(["--force"] if command.startswith("sync") else []))
    assert machine.files() == before
    assert machine.log()[0].startswith("undo: ")


def test_a_second_undo_takes_back_the_change_before(machines):
    laptop, _, _ = machines
    empty = laptop.files()
    laptop("start", "Write report", "--at", "09:00")
    started = laptop.files()
    laptop("stop")
    assert laptop("undo").stdout.startswith("Undid 'stop'")
    assert laptop.files() == started
    assert laptop("undo").stdout.startswith("Undid 'start ")
    assert laptop.files() == empty
    assert laptop.log()[:2] == ["undo: " + laptop.log()[3], "undo: stop"]


def test_undo_refuses_a_change_whose_file_changed_since(machines):
    laptop, _, _ = machines
    laptop("start", "Write report", "--at", "09:00")
    day = next((laptop.path / "logs").iterdir())
    day.write_text(day.read_text().replace("Write report", "By hand"))
    before, head = laptop.files(), laptop.log()
    error = laptop("undo", code=1).stderr
    assert error.count("\n") == 1
    assert error.startswith(f"Error: Cannot undo 'start ")
    assert f"logs/{day.name} was changed since by 'changes made outside quor" in error
    assert laptop.files() == before
    assert laptop.log()[1:] == head and laptop.log()[0].startswith("changes made outside quor")


def test_a_remote_that_does_not_exist_is_one_line_and_changes_nothing(machines, tmp_path):
    laptop, _, remote = machines
    laptop("start", "Write report", "--at", "09:00")
    before = laptop.files()
    config = (laptop.path / ".git" / "config").read_text()
    head = laptop.log()
    error = laptop("sync", "--remote", str(tmp_path / "nowhere.git"), code=1).stderr
    assert error.startswith(f"Error: Cannot reach the remote {tmp_path / 'nowhere.git'}: ")
    assert error.count("\n") == 1
    assert laptop.files() == before and laptop.log() == head
    assert (laptop.path / ".git" / "config").read_text() == config


def test_secret_keys_are_never_pushed(machines):
    laptop, desktop, remote = machines
    laptop("identity", "create", "ada")
    assert (laptop.path / "keys" / "id_ada").exists()
    laptop("sync")
    pushed = git("-C", str(remote), "log", "--all", "--format=", "--name-only").split()
    assert "keys/id_ada.pub" in pushed and "keys/id_ada" not in pushed
    # Forced into a commit by hand, the key stops the push.
    git("-C", str(laptop.path), "add", "-f", "keys/id_ada")
    git("-C", str(laptop.path), "commit", "-qm", "oops")
    error = laptop("sync", code=1).stderr
    assert "Refusing to push" in error and "keys/id_ada" in error
    pushed = git("-C", str(remote), "log", "--all", "--format=", "--name-only").split()
    assert "keys/id_ada" not in pushed


def test_a_day_that_is_not_a_log_on_one_side_stops_the_sync(machines):
    laptop, desktop, _ = machines
    laptop("start", "Write report", "--at", "09:00")
    laptop("sync")
    desktop("sync")
    desktop("start", "Review", "--at", "10:00")
    desktop("sync")
    day = next((laptop.path / "logs").iterdir())
    day.write_text(day.read_text().replace("[[session]]", "[[session]", 1))
    before, head = laptop.files(), laptop.log()
    error = laptop("sync", code=1).stderr
    assert error.startswith(f"Error: Sync stopped, nothing changed: logs/{day.name} cannot be "
                            "merged: Cannot merge: our version is not a valid log")
    assert laptop.files() == before
    assert laptop.log() == [f"changes made outside quor: logs/{day.name}"] + head


def test_a_timesheet_changed_on_both_machines_stops_the_sync(machines):
    laptop, desktop, _ = machines
    sheet = "timesheets/acme.2025-03-04.json"
    (laptop.path / sheet).write_text('{"signed": "v1"}')
    laptop("sync")
    desktop("sync")
    (laptop.path / sheet).write_text('{"signed": "laptop"}')
    (desktop.path / sheet).write_text('{"signed": "desktop"}')
    laptop("sync")
    before, head = desktop.files(), desktop.log()
    error = desktop("sync", code=1).stderr
    assert error == (f"Error: Sync stopped, nothing changed: {sheet} cannot be merged: it changed "
                     "on both machines, and a signed timesheet is never merged as text\n")
    assert desktop.files() == before
    assert desktop.log() == [f"changes made outside quor: {sheet}"] + head


def test_history_enable_records_the_ledger_but_no_secret(ledger, quor, env):
    quor("identity", "create", "ada")
    quor("history", "enable")
    recorded = git("-C", str(ledger), "ls-files").split()
    assert "config.toml" in recorded and "keys/id_ada.pub" in recorded
    assert "keys/id_ada" not in recorded
    assert quor("history", "enable", code=1).stderr.startswith("Error: The ledger at ")


def test_no_git_runs_without_history(ledger, quor, monkeypatch):
    def no_process(*args, **kwargs):
        raise AssertionError(f"a process was started: {args}")
    monkeypatch.setattr(subprocess, "run", no_process)
    monkeypatch.setattr(subprocess, "Popen", no_process)
    quor("start", "Write report")
    quor("stop")


def test_without_a_configured_author_commits_are_by_quor(tmp_path, env, quor, monkeypatch):
    for key in AUTHOR:
        monkeypatch.delenv(key)
    monkeypatch.setenv("QUOR_DIR", str(tmp_path / "ledger"))
    quor("init", "--git")
    author = git("-C", str(tmp_path / "ledger"), "log", "--format=%an <%ae>").strip()
    assert author.startswith("quor <") and "@" in author


def test_history_shows_times_in_the_ledgers_zone(ledger, quor, env):
    (ledger / "config.toml").write_text('timezone = "Pacific/Kiritimati"\nrole = []\n')
    quor("history", "enable")
    [line] = quor("history").stdout.splitlines()
    shown = datetime.datetime.strptime(line[:16], "%Y-%m-%d %H:%M")
    kiritimati = datetime.datetime.now(zoneinfo.ZoneInfo("Pacific/Kiritimati"))
    assert abs(kiritimati.replace(tzinfo=None) - shown) < datetime.timedelta(minutes=5), env
