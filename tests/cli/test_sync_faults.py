"""What a sync or a join brings is trusted only by `quor trust`, whatever
stops it midway; a fast-forward reads what it brings as strictly as a merge."""
import fnmatch
import os
import pathlib
import random
import signal
import subprocess
import sys
import time

import pytest

from test_history import Machine, env, git, machines  # noqa: F401 (fixtures)
from test_hostile_remote import MARKER_PLUGIN, attack, head  # noqa: F401 (fixtures)

from quor_cli.history import layout
from quor_cli.history.layout import never_recorded
from quor_cli.history.trust import Trust, digest, runs_code


def ignored(relative: str) -> bool:
    """What the ledger's .gitignore leaves out: never recorded, or a scratch file."""
    name = relative.rsplit("/", 1)[-1]
    scratch = [line for line in layout.GITIGNORE.splitlines() if line[:1] not in "#/!"]
    return never_recorded(relative) or any(fnmatch.fnmatchcase(name, p) for p in scratch)


def untrusted_on_disk(base: pathlib.Path) -> list[str]:
    """The plugins and remote files on disk that neither wait for trust nor
    are the bytes trusted: what a command would load unasked."""
    trust = Trust(str(base))
    found = []
    for path in base.rglob("*"):
        relative = str(path.relative_to(base))
        if not path.is_file() or ".git" in path.relative_to(base).parts or not runs_code(relative) \
                or ignored(relative):  # a write's temporary file, left by the kill: never loaded
            continue
        if relative not in trust.waiting and trust.trusted.get(relative) != digest(path.read_bytes()):
            found.append(relative)
    return found


def plant(attacker, marker: pathlib.Path, name: str) -> None:
    attacker.put(f"plugins/{name}/plugin/plugin.py", MARKER_PLUGIN.format(marker=str(marker)).encode())
    attacker.put(f"remotes/{name}.toml", f'id = "{name}"\nplugin = "{name}"\n'.encode())
    attacker.push(f"planted {name}")


def quor_process(ledger: pathlib.Path, *args: str) -> subprocess.Popen:
    return subprocess.Popen([sys.executable, "-m", "quor_cli", *args], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=dict(os.environ, QUOR_DIR=str(ledger)),
                            start_new_session=True)


def killed_at_random(ledger: pathlib.Path, args: list[str], longest: float, rng) -> None:
    """Runs quor, killing it and its children with SIGKILL at a random instant
    of what a whole run takes (`longest`), unless it ended by then."""
    process = quor_process(ledger, *args)
    try:
        process.wait(timeout=rng.uniform(0.0, longest))
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)  # the git it runs too, as a power cut would
        process.wait()
    process.stdout.close()
    process.stderr.close()


def failing_trust_write(ledger: pathlib.Path, monkeypatch, module, step: str) -> None:
    """Makes the trust record's next write fail, once `step` of `module` ran
    and before anything is moved: a folder stands where the record is
    written (its old content kept aside and put back by the test)."""
    check = getattr(module, step)

    def then_the_record_fails(git, *args, **kwargs):
        check(git, *args, **kwargs)
        record = pathlib.Path(git.base) / ".git" / "quor-trust"
        if record.exists():
            record.rename(record.with_name("quor-trust.kept"))
        record.mkdir()
    monkeypatch.setattr(module, step, then_the_record_fails)


def test_a_failed_trust_write_leaves_no_plugin_and_the_next_sync_makes_it_wait(attack, tmp_path,
                                                                                monkeypatch):
    from quor_cli.history import sync

    victim, attacker, _ = attack
    marker = tmp_path / "ran"
    plant(attacker, marker, "planted")
    before, files = head(victim), Machine.files(victim)
    with monkeypatch.context() as patch:
        # the last step in Python before the core's local half of the sync
        failing_trust_write(victim.path, patch, sync, "configure")
        error = victim("sync", code=5).stderr
    assert "quor-trust" in error and error.count("\n") == 1
    assert head(victim) == before and Machine.files(victim) == files
    assert not (victim.path / "plugins" / "planted").exists()
    record = victim.path / ".git" / "quor-trust"
    record.rmdir()
    if record.with_name("quor-trust.kept").exists():
        record.with_name("quor-trust.kept").rename(record)
    victim("sync")
    assert untrusted_on_disk(victim.path) == []
    victim("plans", "--pull", code=1)
    assert not marker.exists()


def test_a_join_whose_trust_write_fails_leaves_nothing(attack, tmp_path, quor, monkeypatch):
    _, attacker, remote = attack
    plant(attacker, tmp_path / "ran", "planted")
    target = tmp_path / "joins" / "second"

    from quor_cli.history import incoming

    with monkeypatch.context() as patch:
        failing_trust_write(target, patch, incoming, "check_arrivals")
        error = Machine(quor, monkeypatch, target)("init", "--git", "--from", str(remote),
                                                   code=1).stderr
    assert "quor-trust" in error
    assert list(target.parent.iterdir()) == []


def server_recovered(remote: pathlib.Path) -> None:
    """The bare remote as a real server would be after a client's power cut:
    here the remote's receive-pack runs in the killed process group, which a
    server's never does, and may leave a ref lock behind."""
    for lock in remote.rglob("*.lock"):
        lock.unlink()


def test_a_sync_killed_anywhere_never_leaves_a_plugin_runnable(attack, tmp_path):
    victim, attacker, remote = attack
    rng = random.Random(43)
    victim("track", "11:40", "11:50", "Here")  # each sync merges, not only fast-forwards
    started = time.monotonic()
    whole = quor_process(victim.path, "sync")
    assert whole.communicate(timeout=120) and whole.returncode == 0
    longest = (time.monotonic() - started) * 1.5  # interpreter start included
    for round in range(12):
        attacker.git("pull", "-q", "--no-rebase")
        plant(attacker, tmp_path / f"ran{round}", f"planted{round}")
        victim("track", f"{round:02d}:00", f"{round:02d}:30", f"Round {round}")
        killed_at_random(victim.path, ["sync"], longest, rng)
        server_recovered(remote)
        assert untrusted_on_disk(victim.path) == [], f"round {round}"
    victim("sync")  # completes whatever a kill left
    assert untrusted_on_disk(victim.path) == []
    assert git("-C", str(victim.path), "for-each-ref", "refs/quor") == ""
    assert git("-C", str(victim.path), "status", "--porcelain", "--", "logs", "plugins") == ""
    victim("plans", "--pull", code=1)
    assert not any(tmp_path.glob("ran*"))
    assert victim.titles() == sorted(["Here", *(f"Round {r}" for r in range(12))])


def test_a_join_killed_anywhere_leaves_nothing_or_a_ledger_whose_plugins_wait(attack, tmp_path):
    _, attacker, remote = attack
    plant(attacker, tmp_path / "ran", "planted")
    rng = random.Random(7)
    target = tmp_path / "joins" / "second"
    started = time.monotonic()
    subprocess.run([sys.executable, "-m", "quor_cli", "init", "--git", "--from", str(remote),
                    str(target)], check=True, capture_output=True)
    longest = (time.monotonic() - started) * 1.5
    for round in range(8):
        for leftover in target.parent.iterdir():
            subprocess.run(["rm", "-rf", str(leftover)], check=True)
        killed_at_random(tmp_path, ["init", "--git", "--from", str(remote), str(target)],
                         longest, rng)
        if target.exists() and any(target.iterdir()):
            assert (target / "config.toml").exists(), f"round {round}: a half-made ledger"
        if target.exists():
            assert untrusted_on_disk(target) == [], f"round {round}"
        assert all(".joining-" in p.name for p in target.parent.iterdir() if p != target)
    assert not (tmp_path / "ran").exists()


BAD_LOGS = [
    ("logs/2026-11-02.toml", b'date = "2026-11-02"\ntimezone = "UTC"\n[[session]]\n'
     b'title = "caf\xe9"\nstart = "08:00"\nend = "09:00"\n', "is not valid UTF-8"),
    ("logs/2026-11-02.toml", b'date = "2026-11-02"\ntimezone = "UTC"\n[[session]]\n'
     b'title = "x"\nrole = 7\nstart = "08:00"\nend = "09:00"\n', "role = 7 is not text"),
    ("logs/2026-11-02.toml", b'date = "2026-11-02"\ntimezone = "UTC\n', "is not a valid log"),
    ("logs/\xef\xbc\x92\xef\xbc\x90\xef\xbc\x92\xef\xbc\x96-12-01.toml",
     b'date = "2026-12-01"\ntimezone = "UTC"\n', "is not a file of the ledger"),
    ("logs/2026-11-02.toml", b'date = "2026-11-03"\ntimezone = "UTC"\n',
     "logs/2026-11-02.toml holds the date 2026-11-03"),
    ("plans/work.toml", b"[hints\n", "plans/work.toml"),
    # read as every command reads it, though it waits for trust on arrival
    ("config.toml", b"timezone = 7\n", "config.toml"),
]


@pytest.mark.parametrize("path, data, why", BAD_LOGS)
def test_a_fast_forward_reads_what_it_brings_as_a_merge_does(attack, path, data, why):
    victim, attacker, _ = attack
    attacker.put(path.encode("latin-1").decode("utf-8"), data)
    attacker.push()
    before, files = head(victim), victim.files()
    error = victim("sync", code=1).stderr
    assert error.startswith("Error: Sync stopped, nothing changed: ") and why in error
    assert head(victim) == before and victim.files() == files


@pytest.mark.parametrize("next_command", [["sync"], ["track", "10:00", "10:30", "Next"]])
def test_a_failed_ref_update_is_completed_never_recorded_as_an_outside_change(
        machines, monkeypatch, next_command):
    laptop, desktop, _ = machines
    desktop("track", "08:00", "09:00", "Desktop work")
    desktop("sync")
    laptop("track", "06:00", "07:00", "Laptop work")  # the sync merges
    from quor_cli.history import sync

    configure = sync.configure  # the last step before the core's local half of the sync

    def then_the_branch_is_locked(git, *args, **kwargs):
        # As a git killed midway leaves it: the next command clears such a lock.
        configure(git, *args, **kwargs)
        branch = git.text("symbolic-ref", "HEAD").strip()
        (pathlib.Path(git.base) / ".git" / f"{branch}.lock").write_text("")
    with monkeypatch.context() as patch:
        patch.setattr(sync, "configure", then_the_branch_is_locked)
        assert "Cannot move refs/heads/" in laptop("sync", code=5).stderr
    assert (laptop.path / ".git" / "quor-move").exists()
    laptop(*next_command)
    assert not any(s.startswith("changes made outside quor") for s in laptop.log())
    assert any(s.startswith("sync: ") for s in laptop.log())
    assert "Desktop work" in laptop.titles()
    assert git("-C", str(laptop.path), "status", "--porcelain") == ""


def test_a_sync_during_trust_keeps_what_it_brings_waiting(attack, tmp_path, monkeypatch):
    victim, attacker, _ = attack
    plant(attacker, tmp_path / "ran_a", "first")
    victim("sync")
    attacker.git("pull", "-q", "--no-rebase")
    plant(attacker, tmp_path / "ran_b", "second")
    review, syncs = Trust.review, []

    def review_while_a_sync_runs(self, path):
        if not syncs:
            syncs.append(quor_process(victim.path, "sync"))
            time.sleep(3)  # long enough for the sync to end, were it not to wait
        return review(self, path)
    with monkeypatch.context() as patch:
        patch.setattr(Trust, "review", review_while_a_sync_runs)
        victim("trust")
    _, err = syncs[0].communicate(timeout=120)
    assert syncs[0].returncode == 0, err
    assert sorted(Trust(str(victim.path)).waiting) == ["plugins/second/plugin/plugin.py",
                                                       "remotes/second.toml"]
    assert untrusted_on_disk(victim.path) == []


def test_a_killed_syncs_fetch_refs_go_and_the_remote_branch_follows(machines):
    """A sync killed after its fetch left its private refs (its process is
    gone): the next sync removes them, keeps none of its own, and moves
    origin/<branch> to what it brought."""
    laptop, desktop, remote = machines
    desktop("track", "08:00", "09:00", "Desktop work")
    desktop("sync")
    base = str(laptop.path)
    branch = git("-C", base, "symbolic-ref", "--short", "HEAD").strip()
    # No process runs under a number above the kernel's largest.
    git("-C", base, "update-ref", f"refs/quor/fetch/999999999/{branch}", "HEAD")
    laptop("sync")
    assert git("-C", base, "for-each-ref", "refs/quor") == ""
    pushed = git("-C", str(remote), "rev-parse", branch).strip()
    assert git("-C", base, "rev-parse", "HEAD", f"origin/{branch}").split() == [pushed] * 2
