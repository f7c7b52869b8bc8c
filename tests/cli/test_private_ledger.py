"""A ledger is private whatever the umask: the real command, as a process run
under umask 000, with git, and `quor check` on permissions that are wider."""
import os
import pathlib
import stat
import subprocess
import sys

import pytest

import quor_cli
import quor_core


@pytest.fixture
def run(tmp_path):
    """`quor` as a process under umask 000, with git that reads no user's
    configuration."""
    home = tmp_path / "home"
    home.mkdir()
    paths = {str(pathlib.Path(m.__file__).resolve().parents[1]) for m in (quor_core, quor_cli)}
    env = {k: v for k, v in os.environ.items() if k not in ("NO_COLOR", "PYTHONPATH")}
    env.update(HOME=str(home), GIT_CONFIG_GLOBAL="/dev/null", GIT_CONFIG_NOSYSTEM="1",
               GIT_AUTHOR_NAME="Test", GIT_AUTHOR_EMAIL="test@quor.invalid",
               GIT_COMMITTER_NAME="Test", GIT_COMMITTER_EMAIL="test@quor.invalid",
               TZ="Europe/London", QUOR_DIR=str(tmp_path / "ledger"),
               PYTHONPATH=os.pathsep.join(sorted(paths)))

    def quor(*args: str, code: int = 0) -> str:
        done = subprocess.run([sys.executable, "-m", "quor_cli", *args], env=env, umask=0,
                              capture_output=True, text=True, timeout=120)
        assert done.returncode == code, (args, done.stdout, done.stderr)
        return done.stdout
    return quor


def modes(base: pathlib.Path) -> dict[str, int]:
    found = {".": stat.S_IMODE(base.lstat().st_mode)}
    for path in base.rglob("*"):
        if not path.is_symlink():
            found[path.relative_to(base).as_posix()] = stat.S_IMODE(path.lstat().st_mode)
    return found


def test_a_ledger_made_under_umask_000_is_owner_only(run, tmp_path):
    ledger = tmp_path / "ledger"
    run("init", "--git")
    run("start", "Write report")  # answered without click
    run("stop")
    run("identity", "create", "alice")
    run("export", "--from", "today", "--format", "csv", "--output", str(tmp_path / "out.csv"))
    found = modes(ledger)
    assert {"logs", "keys", "plans", ".git", ".git/objects"} <= found.keys()
    assert any(name.startswith("logs/") and name.endswith(".toml") for name in found)
    wider = {name: oct(mode) for name, mode in found.items() if mode & 0o077}
    assert wider == {}
    assert found["."] == found["logs"] == 0o700 and found["config.toml"] == 0o600
    # A file the user asked for outside the ledger follows the user's umask.
    assert stat.S_IMODE((tmp_path / "out.csv").stat().st_mode) == 0o666
    assert run("check") == "No problems found.\n"


def test_check_names_what_is_open_to_others_and_fix_narrows_it(run, tmp_path):
    ledger = tmp_path / "ledger"
    run("init", "--git")
    ledger.chmod(0o755)
    (ledger / "plans").chmod(0o770)
    (ledger / "config.toml").chmod(0o644)
    (ledger / ".git" / "HEAD").chmod(0o644)  # not looked at: .git itself is closed
    assert run("check", code=1).splitlines() == [
        f"{ledger}: open to others than you (mode 0755, the ledger keeps 0700)",
        "config.toml: open to others than you (mode 0644, the ledger keeps 0600)",
        "plans: open to others than you (mode 0770, the ledger keeps 0700)",
    ]
    assert run("check", "--fix").splitlines()[-1] == (
        "plans: open to others than you (mode 0770, the ledger keeps 0700): narrowed to 0700")
    assert modes(ledger)["config.toml"] == 0o600
    assert run("check") == "No problems found.\n"
