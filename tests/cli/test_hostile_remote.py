"""A remote that someone else controls: an attacker's clone pushes files to
the bare remote, and the victim's ledger syncs (or joins) from it. What
arrives is data: nothing runs, nothing is written outside the ledger and
no secret is replaced or sent."""
import json
import os
import pathlib
import subprocess

import pytest

import quor_core
from quor_cli.app import cli
from test_history import Machine, env, git, machines  # noqa: F401 (fixtures)

from cli_helpers import install_example_plugins

MARKER_PLUGIN = """\
import pathlib
pathlib.Path({marker!r}).write_text("ran")
from quor_core.plugins import PlanSource


class Planted(PlanSource):
    def get_plan(self, date):
        raise ValueError("planted")
"""


class Attacker:
    """A plain git clone of the remote that commits whatever it likes."""

    def __init__(self, remote: pathlib.Path, path: pathlib.Path) -> None:
        self.path = path
        git("clone", "-q", str(remote), str(path))

    def git(self, *args: str) -> str:
        return git("-C", str(self.path), *args)

    def put(self, path: str, data: bytes = b"", link: str | None = None, mode: int = 0o644):
        full = self.path / path
        full.parent.mkdir(parents=True, exist_ok=True)
        if os.path.lexists(full):
            full.unlink()
        if link:
            full.symlink_to(link)
        else:
            full.write_bytes(data)
            full.chmod(mode)
        self.git("add", "-f", "--", path)

    def push(self, message: str = "planted") -> None:
        self.git("commit", "-qm", message)
        self.git("push", "-q", "origin", "HEAD")


@pytest.fixture
def attack(tmp_path, env, quor, monkeypatch):  # noqa: F811 (the imported fixture)
    """The victim's ledger, synced to a bare remote, and an attacker's clone of it."""
    remote = tmp_path / "remote.git"
    git("init", "-q", "--bare", str(remote))
    victim = Machine(quor, monkeypatch, tmp_path / "m" / "victim")
    victim("init", "--git")
    (victim.path / "config.toml").write_text(f'timezone = "{env}"\nrole = []\n')
    victim("sync", "--remote", str(remote))
    return victim, Attacker(remote, tmp_path / "attacker"), remote


def head(machine: Machine) -> str:
    return git("-C", str(machine.path), "rev-parse", "HEAD").strip()


def refused(victim: Machine, expected: str) -> None:
    """The sync stops naming the path, and the ledger is as it was."""
    before, commit = victim.files(), head(victim)
    error = victim("sync", code=1).stderr
    assert error == f"Error: Sync stopped, nothing changed: {expected}\n"
    assert victim.files() == before and head(victim) == commit


@pytest.mark.parametrize("path, planted, expected", [
    ("keys/id_carol", {"link": "../logs/notes-carol.txt"},
     "keys/id_carol is a symbolic link, and the ledger holds plain files only"),
    ("logs/2025-03-08.toml", {"link": "../../.bash_login"},
     "logs/2025-03-08.toml is a symbolic link, and the ledger holds plain files only"),
    ("keys/id_alice", {"data": b"AAAA\n"}, "keys/id_alice is not a file of the ledger"),
    ("plugins/x/plugin/plugin.py", {"data": b"print()\n", "mode": 0o755},
     "plugins/x/plugin/plugin.py is an executable file, and the ledger holds plain files only"),
    (".gitattributes", {"data": b"logs/*.toml merge=evil\n"},
     ".gitattributes differs from the one quor writes"),
    (".gitignore", {"data": b"*\n"}, ".gitignore differs from the one quor writes"),
    ("quor_cli/__init__.py", {"data": b"open('/tmp/x', 'w')\n"},
     "quor_cli/__init__.py is not a file of the ledger"),
    ("logs/notes.toml", {"data": b""}, "logs/notes.toml is not a file of the ledger"),
    ("remotes/.hidden.toml", {"data": b""}, "remotes/.hidden.toml is not a file of the ledger"),
    (os.fsdecode(b"plans/\xff.toml"), {"data": b""}, "plans/\ufffd.toml is not a file of the ledger"),
])
def test_a_sync_that_would_bring_anything_but_ledger_files_stops(attack, path, planted,
                                                                  expected):
    victim, attacker, _ = attack
    victim("identity", "create", "alice")
    secret = (victim.path / "keys" / "id_alice").read_bytes()
    attacker.put(path, **planted)
    attacker.push()
    refused(victim, expected)
    assert (victim.path / "keys" / "id_alice").read_bytes() == secret


def test_a_submodule_and_a_file_planted_then_removed_are_refused(attack):
    victim, attacker, _ = attack
    commit = attacker.git("rev-parse", "HEAD").strip()
    attacker.git("update-index", "--add", "--cacheinfo", f"160000,{commit},plugins/sub")
    attacker.push()
    refused(victim, "plugins/sub is a submodule, and the ledger holds plain files only")
    attacker.git("reset", "-q", "--hard", "HEAD~1")
    attacker.put("keys/id_alice", b"AAAA\n")
    attacker.git("commit", "-qm", "planted")
    attacker.git("rm", "-q", "keys/id_alice")
    attacker.git("commit", "-qm", "removed again")
    attacker.git("push", "-q", "-f", "origin", "HEAD")
    # Every commit is checked, not only what the last one leaves.
    refused(victim, "keys/id_alice is not a file of the ledger")


def test_joining_a_remote_with_a_planted_link_leaves_nothing(attack, tmp_path, quor,
                                                           monkeypatch):
    _, attacker, remote = attack
    attacker.put("logs/2025-03-08.toml", link="../../.bash_login")
    attacker.push()
    joining = Machine(quor, monkeypatch, tmp_path / "m" / "second")
    error = joining("init", "--git", "--from", str(remote), code=1).stderr
    assert error == (f"Error: Cannot join from {remote}: logs/2025-03-08.toml is a symbolic "
                     "link, and the ledger holds plain files only\n")
    assert not joining.path.exists()


def test_no_write_follows_a_link_out_of_the_ledger(attack, tmp_path):
    victim, _, _ = attack
    login = tmp_path / "m" / ".bash_login"  # not there yet: the write would create it
    (victim.path / "logs" / "2025-03-08.toml").symlink_to("../../.bash_login")
    error = victim("track", "2025-03-08 09:00", "2025-03-08 10:00", "Planted", code=1).stderr
    assert f"{victim.path}/logs/2025-03-08.toml leads to {login}, outside the ledger" in error
    assert not os.path.lexists(login)
    # A secret key is never written through a link, even one inside the ledger.
    (victim.path / "keys" / "id_carol").symlink_to("../logs/notes-carol.txt")
    error = victim("identity", "create", "carol", code=1).stderr
    assert "keys/id_carol is a symbolic link" in error
    assert not (victim.path / "logs" / "notes-carol.txt").exists()


def test_timesheet_metadata_naming_another_audience_leads_nowhere(attack, tmp_path):
    victim, attacker, _ = attack
    install_example_plugins(victim.path)
    victim("identity", "create", "alice")
    victim("plans", "--pull")
    victim("start", "Work", "--at", "09:00", "--role", "engineer", "-t", "PRJ-12")
    victim("stop", "--at", "10:00")
    victim("timesheet", "compile")
    victim("timesheet", "sign", "-i", "alice")
    victim("timesheet", "submit")
    victim("sync")
    attacker.git("pull", "-q")
    meta = next((attacker.path / "timesheets" / "outbox").glob("*.json.meta"))
    data = json.loads(meta.read_text())
    data["audience_id"] = "../../../x"
    attacker.put(str(meta.relative_to(attacker.path)), json.dumps(data).encode())
    for sent in (attacker.path / "timesheets" / "outbox").glob("*.json.sent"):
        attacker.git("rm", "-q", str(sent))
    attacker.push()
    victim("sync")
    compiled = victim.quor.runner.invoke(cli, ["timesheet", "compile", "--force"])
    assert not (tmp_path / "x").exists()
    assert compiled.exit_code == 1
    assert "its metadata names the audience '../../../x'" in compiled.stderr


def planted_plugin(attacker: Attacker, marker: pathlib.Path) -> None:
    attacker.put("plugins/planted/plugin/plugin.py",
                 MARKER_PLUGIN.format(marker=str(marker)).encode())
    attacker.put("remotes/planted.toml", b'id = "planted"\nplugin = "planted"\n')
    attacker.push()


def test_a_plugin_from_the_remote_runs_only_once_trusted(attack, tmp_path):
    victim, attacker, _ = attack
    marker = tmp_path / "ran"
    planted_plugin(attacker, marker)
    assert victim("sync").stdout.endswith(
        "Not used until you trust them with 'quor trust': plugins/planted/plugin/plugin.py, "
        "remotes/planted.toml\n")
    for command in (["plans", "--pull"], ["timesheet", "compile"], ["timesheet", "submit"]):
        error = victim(*command, code=1).stderr
        assert error.startswith("Error: plugins/planted/plugin/plugin.py came with a sync and "
                                "is not trusted on this machine: review it with 'quor trust'")
        assert not marker.exists()
    shown = victim("trust", "--show").stdout
    assert "plugins/planted/plugin/plugin.py: new" in shown and str(marker) in shown
    victim("plans", "--pull", code=1)
    assert not marker.exists()
    trusted = victim("trust").stdout
    assert "Trusted plugins/planted/plugin/plugin.py" in trusted
    assert "Trusted remotes/planted.toml" in trusted
    victim("plans", "--pull", code=1)  # the plugin runs, and fails as it was written to
    assert marker.exists()
    assert victim("trust").stdout == "Nothing waits for trust.\n"


def test_a_machine_joining_trusts_no_plugin_it_receives(attack, tmp_path, quor, monkeypatch):
    _, attacker, remote = attack
    marker = tmp_path / "ran"
    planted_plugin(attacker, marker)
    joining = Machine(quor, monkeypatch, tmp_path / "m" / "second")
    assert "Not used until you trust them" in joining("init", "--git", "--from", str(remote)).stdout
    error = joining("plans", "--pull", code=1).stderr
    assert "came with a sync and is not trusted on this machine" in error
    assert not marker.exists()


def test_a_changed_remote_file_waits_and_its_change_is_shown(attack):
    victim, attacker, _ = attack
    install_example_plugins(victim.path)
    victim("plans", "--pull")  # written here: trusted
    victim("sync")
    attacker.git("pull", "-q")
    remote_file = attacker.path / "remotes" / "acme.toml"
    changed = remote_file.read_text().replace('"tickets.json"', '"/etc/passwd"')
    attacker.put("remotes/acme.toml", changed.encode())
    attacker.push()
    victim("sync")
    error = victim("plans", "--pull", code=1).stderr
    assert error.startswith("Error: remotes/acme.toml came with a sync")
    diff = victim("trust").stdout
    assert '-tickets_file = "tickets.json"' in diff and '+tickets_file = "/etc/passwd"' in diff
    # What this machine writes itself is trusted at once.
    (victim.path / "remotes" / "acme.toml").write_text(changed.replace("/etc/passwd",
                                                                       "tickets.json"))
    victim("plans", "--pull")
    # The trust record never travels.
    victim("sync")
    assert ".git/quor-trust" not in git("-C", str(attacker.path), "ls-tree", "-r", "--name-only",
                                        "origin/HEAD")


def test_a_merge_runs_no_command_a_git_setting_names(machines, tmp_path):
    """The merge is the core's: a merge driver left in .git/config (earlier
    versions registered one, a hand or a tool may plant one) never runs, and
    the next sync removes it."""
    laptop, desktop, _ = machines
    marker = tmp_path / "ran"
    git("-C", str(desktop.path), "config", "merge.quor-log.driver", f"touch {marker}; false")
    laptop("start", "Laptop", "--at", "08:00")
    laptop("sync")
    desktop("start", "Desktop", "--at", "10:00")
    desktop("stop")
    desktop("sync")
    assert not marker.exists()
    assert desktop.titles() == ["Desktop", "Laptop"]
    done = subprocess.run(["git", "-C", str(desktop.path), "config", "--get-regexp", "^merge\\."],
                          capture_output=True, text=True)
    assert done.stdout == ""


@pytest.mark.parametrize("path", ["plans/p.toml", "config.toml"])
def test_a_settings_file_changed_on_both_machines_stops_the_sync(machines, env, path):
    laptop, desktop, _ = machines
    base = f'timezone = "{env}"\nrole = []\n' if path == "config.toml" else "[a]\nx = 1\n"
    for machine in (laptop, desktop):
        (machine.path / path).parent.mkdir(exist_ok=True)
    (laptop.path / path).write_text(base)
    laptop("sync")
    desktop("sync")
    (laptop.path / path).write_text(base + "# laptop\n")
    (desktop.path / path).write_text("# desktop\n" + base)
    laptop("sync")
    before = desktop.files()
    error = desktop("sync", code=1).stderr
    assert error == (f"Error: Sync stopped, nothing changed: {path} cannot be merged: it changed "
                     "on both machines in ways that do not merge\n")
    assert desktop.files() == before


def test_a_push_holding_a_secret_key_is_refused_whatever_its_name(attack):
    victim, _, remote = attack
    # A name `identity create` refuses now, as a key made before may have.
    storage = quor_core.FileSystemStorage.at_path(str(victim.path))
    quor_core.managers.IdentityManager(storage).create_identity('q"x')
    git("-C", str(victim.path), "add", "keys/id_q\"x.pub")
    git("-C", str(victim.path), "commit", "-qm", "identity")
    git("-C", str(victim.path), "add", "-f", "keys/id_q\"x")
    git("-C", str(victim.path), "commit", "-qm", "oops")
    error = victim("sync", code=1).stderr
    assert error.startswith('Error: Refusing to push: keys/id_q"x is a secret key')
    git("-C", str(victim.path), "reset", "-q", "HEAD~1")  # the key stays on disk
    # Copied into a recorded file, the key's bytes stop the push too.
    key = (victim.path / "keys" / 'id_q"x').read_text().strip()
    (victim.path / "plans" / "notes.toml").write_text(f'# {key}\n')
    error = victim("sync", code=1).stderr
    assert error == ('Error: Refusing to push: plans/notes.toml holds the secret key keys/id_q"x, '
                     "which must never leave this machine\n")
    pushed = git("-C", str(remote), "log", "--all", "--format=", "--name-only").split("\n")
    assert "plans/notes.toml" not in pushed and 'keys/id_q"x' not in " ".join(pushed)


def test_trust_without_a_sync_has_nothing_to_show(ledger, quor):
    assert quor("trust").stdout == "Nothing waits for trust.\n"
