import json
import os
import pathlib
import stat
import subprocess
import sys

import pytest

import quor_core
from quor_core import FileSystemStorage

LEDGER_DIRS = ["logs", "plans", "timesheets", "remotes", "keys", "plugins", "plugin_state"]


def test_init_at_creates_layout_once(tmp_path, monkeypatch):
    monkeypatch.setenv("TZ", "UTC")
    path = tmp_path / "new" / "ledger"
    storage = FileSystemStorage.init_at(str(path))
    assert storage.base_dir() == str(path)
    assert sorted(p.name for p in path.iterdir()) == sorted(LEDGER_DIRS + ["config.toml"])
    assert (path / "config.toml").read_text() == 'timezone = "UTC"\nrole = []\n'
    with pytest.raises(RuntimeError) as info:
        FileSystemStorage.init_at(str(path))
    assert str(info.value) == f"Quor ledger already initialized at {path}"


def test_init_keeps_existing_files(tmp_path, monkeypatch):
    monkeypatch.setenv("TZ", "UTC")
    (tmp_path / "notes.txt").write_text("keep")
    FileSystemStorage.init_at(str(tmp_path))
    assert (tmp_path / "notes.txt").read_text() == "keep"


def test_unknown_system_zone_defaults_to_utc(tmp_path, monkeypatch, capfd):
    monkeypatch.setenv("TZ", "Nowhere/Atlantis")
    FileSystemStorage.init_at(str(tmp_path))
    assert (tmp_path / "config.toml").read_text().startswith('timezone = "UTC"')
    assert capfd.readouterr().err == (
        "Warning: Could not parse detected timezone 'Nowhere/Atlantis', defaulting to UTC\n")


def test_discovery(tmp_path, monkeypatch, no_ledger_env):
    with pytest.raises(RuntimeError) as info:
        FileSystemStorage.new()
    assert str(info.value) == (
        f"No quor directory found at {no_ledger_env / '.quor'}. Run 'quor init' to create one.")
    monkeypatch.chdir(tmp_path)
    (tmp_path / "rel").mkdir()
    monkeypatch.setenv("QUOR_DIR", "rel")
    assert FileSystemStorage.new().base_dir() == "rel"
    monkeypatch.setenv("QUOR_DIR", "")  # empty is unset, not the current directory
    (tmp_path / "config.toml").write_text('timezone = "UTC"\n')
    with pytest.raises(RuntimeError, match=f"No quor directory found at {no_ledger_env / '.quor'}"):
        FileSystemStorage.new()


def test_derived_paths(tmp_path):
    s = FileSystemStorage.at_path(str(tmp_path / "missing"))
    base = tmp_path / "missing"
    assert s.log_dir() == str(base / "logs")
    assert s.identity_dir() == str(base / "keys")
    assert s.config_file() == str(base / "config.toml")
    assert not (tmp_path / "missing").exists()
    assert FileSystemStorage.at_path("~/x").base_dir() == "~/x"


def test_read_write_round_trip(tmp_path):
    s = FileSystemStorage.at_path(str(tmp_path))
    target = tmp_path / "a" / "b" / "c.txt"
    s.write_string(str(target), "héllo")
    assert s.read_string(str(target)) == "héllo"
    s.write_bytes(str(target), [104, 105])
    assert s.read_bytes(str(target)) == b"hi"
    s.write_bytes(str(target), bytearray(b"\x00\xff"))
    assert s.read_bytes(str(target)) == b"\x00\xff"
    assert s.exists(str(target)) and not s.exists(str(tmp_path / "nope"))


def test_write_keeps_mode_and_symlink_and_leaves_no_temporary(tmp_path):
    s = FileSystemStorage.at_path(str(tmp_path))
    real = tmp_path / "real.toml"
    real.write_text("old")
    real.chmod(0o640)
    link = tmp_path / "link.toml"
    link.symlink_to(real)
    s.write_string(str(link), "new")
    assert link.is_symlink() and real.read_text() == "new"
    assert stat.S_IMODE(real.stat().st_mode) == 0o640
    assert sorted(p.name for p in tmp_path.iterdir()) == ["link.toml", "real.toml"]


@pytest.mark.parametrize("call, message", [
    (lambda s, p: s.read_string(str(p / "missing")), "Failed to read file: {}/missing"),
    (lambda s, p: s.delete(str(p / "missing")), "Failed to delete file: {}/missing"),
    (lambda s, p: s.read_string(str(p / "bad")), "Failed to read file: {}/bad"),
    (lambda s, p: s.write_string(str(p / "bad" / "x"), ""), "Failed to create directory: {}/bad"),
])
def test_errors_name_the_path(tmp_path, call, message):
    (tmp_path / "bad").write_bytes(b"\xff\xfe")
    with pytest.raises(RuntimeError) as info:
        call(FileSystemStorage.at_path(str(tmp_path)), tmp_path)
    assert str(info.value) == message.format(tmp_path)


def test_paths_holding_nul_are_refused_before_any_file_is_touched(tmp_path):
    s = FileSystemStorage.at_path(str(tmp_path))
    victim = tmp_path / "victim"
    named = str(victim) + "\x00.toml"
    shown = str(victim) + "\\0.toml"
    for call, message in [
        (lambda: s.write_string(named, "x"), f"Failed to write file: {shown}"),
        (lambda: s.write_bytes(named, b"x"), f"Failed to write file: {shown}"),
        (lambda: s.create_dir_all(named), f"Failed to create directory: {shown}"),
    ]:
        with pytest.raises(RuntimeError) as info:
            call()
        assert str(info.value) == message
        assert list(tmp_path.iterdir()) == []
    victim.write_text("kept")
    for call, message in [
        (lambda: s.read_string(named), f"Failed to read file: {shown}"),
        (lambda: s.read_bytes(named), f"Failed to read file: {shown}"),
        (lambda: s.delete(named), f"Failed to delete file: {shown}"),
        (lambda: s.list_files(str(tmp_path), "victim\x00*"), "Invalid path pattern"),
    ]:
        with pytest.raises(RuntimeError) as info:
            call()
        assert str(info.value) == message
    assert s.exists(named) is False
    assert victim.read_text() == "kept"


def test_argument_types(tmp_path):
    s = FileSystemStorage.at_path(str(tmp_path))
    with pytest.raises(TypeError, match="^argument 'data'"):
        s.write_bytes(str(tmp_path / "x"), "text")
    with pytest.raises(TypeError, match="^argument 'path'"):
        s.read_string(tmp_path / "x")


def test_list_files(tmp_path):
    s = FileSystemStorage.at_path(str(tmp_path))
    assert s.list_files(str(tmp_path / "missing"), "*.toml") == []
    for name in ["b.toml", ".hidden.toml", "a.toml", "c.json"]:
        (tmp_path / name).write_text("")
    (tmp_path / "sub").mkdir()
    (tmp_path / "sub" / "d.toml").write_text("")
    assert s.list_files(str(tmp_path), "*.toml") == [
        str(tmp_path / n) for n in [".hidden.toml", "a.toml", "b.toml"]]
    assert s.list_files(str(tmp_path), "**/*.toml")[-1] == str(tmp_path / "sub" / "d.toml")
    assert s.list_files(str(tmp_path), "[ab].toml") == [str(tmp_path / "a.toml"), str(tmp_path / "b.toml")]
    with pytest.raises(RuntimeError, match="^Failed to parse glob pattern$"):
        s.list_files(str(tmp_path), "a**.toml")


# Forks a writer 200 times and kills it at a random moment of its writes; in
# a process of its own, which has no other threads to make fork unsafe. Then
# a batch write of another day, which lists the folder, sweeps what is left.
KILLED_WRITERS = r"""
import datetime, json, os, pathlib, random, signal, sys, time
import quor_core
from quor_core import FileSystemStorage

target = pathlib.Path(sys.argv[1])
storage = FileSystemStorage.at_path(str(target.parent.parent))
versions = [bytes([65 + i]) * (1 << 20) for i in range(4)]
leftovers = lambda: len(list(target.parent.glob("." + target.name + ".*.tmp")))
random.seed(15)
torn, most_new, left = 0, 0, 0
for _ in range(200):
    pid = os.fork()
    if pid == 0:
        for i in range(1_000_000):
            storage.write_bytes(str(target), versions[i % 4])
        os._exit(0)
    time.sleep(random.uniform(0.0, 0.008))
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    if target.exists() and target.read_bytes() not in versions:
        torn += 1
    most_new, left = max(most_new, leftovers() - left), leftovers()
os.environ["QUOR_DIR"] = str(target.parent.parent)
other = datetime.date(2025, 3, 5)
quor_core.Workspace().logs.write_logs([quor_core.models.Log(other, "UTC", [])], [{}])
print(json.dumps({"torn": torn, "most_new": most_new, "left": left, "after": leftovers()}))
"""


def test_killed_writers_leave_no_torn_file_and_no_pile_of_temporaries(tmp_path):
    FileSystemStorage.init_at(str(tmp_path))
    target = tmp_path / "logs" / "2025-03-04.toml"
    result = subprocess.run([sys.executable, "-c", KILLED_WRITERS, str(target)],
                            capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stderr
    report = json.loads(result.stdout)
    # A write's temporary has a name only between its flush and its rename:
    # a kill leaves at most that one, and a batch write removes them all.
    assert report["torn"] == 0
    assert report["most_new"] <= 1, report
    assert report["after"] == 0, report
