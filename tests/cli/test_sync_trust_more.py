"""What an attacker's clone can send through the shared remote beyond plugins:
code hidden by escape sequences, a replaced public key, a changed or broken
config.toml, a tree holding .git; and what a push must never carry (a secret
key however it is written)."""
import base64
import os
import subprocess
import sys

import pytest

from test_history import env, git  # noqa: F401 (fixtures)
from test_hostile_remote import attack, head, refused  # noqa: F401 (fixtures)
from test_screen import run

HIDDEN = b'import pathlib; pathlib.Path("owned.txt").write_text("x")  #\x1b[2K\n'


def trust_on_terminal(victim, *args: str) -> tuple[bytes, int]:
    environ = dict(os.environ, QUOR_DIR=str(victim.path), TERM="xterm-256color")
    environ.pop("QUOR_NO_NATIVE", None)
    return run([sys.executable, "-m", "quor_cli", "trust", *args], environ, terminal=True)


def test_trust_shows_hidden_code_marked_and_refuses_it_unless_allowed(attack):
    victim, attacker, _ = attack
    attacker.put("plugins/hidden/plugin/plugin.py", HIDDEN)
    attacker.put("remotes/hidden.toml", b'id = "hidden"\nplugin = "hidden"\n')
    attacker.push()
    victim("sync")
    shown, code = trust_on_terminal(victim)
    assert code == 1, shown
    assert b"\x1b[2K" not in shown
    assert 'write_text("x")  #\u27e6\\x1b\u27e7[2K'.encode() in shown
    assert b"Trusted remotes/hidden.toml" in shown  # the clean file goes through
    assert b"Not trusted: plugins/hidden/plugin/plugin.py holds control characters" in shown
    assert victim("plans", "--pull", code=1).stderr.startswith(
        "Error: plugins/hidden/plugin/plugin.py came with a sync")
    shown, code = trust_on_terminal(victim, "--allow-control")
    assert code == 0 and b"Trusted plugins/hidden/plugin/plugin.py" in shown, shown


def test_a_replaced_public_key_waits_and_the_previous_one_verifies(attack, tmp_path):
    victim, attacker, remote = attack
    victim("identity", "create", "bob")
    genuine = (victim.path / "keys" / "id_bob.pub").read_bytes()
    victim("sync")
    attacker.git("pull", "-q")
    forged_key = base64.b64encode(os.urandom(32)) + b"\n"
    attacker.put("keys/id_bob.pub", forged_key)
    attacker.put("keys/id_mallory.pub", forged_key)
    attacker.push()
    assert "keys/id_bob.pub" in victim("sync").stdout  # named as waiting
    assert (victim.path / "keys" / "id_bob.pub").read_bytes() == genuine
    assert not (victim.path / "keys" / "id_mallory.pub").exists()
    victim("sync")  # the kept key is not sent back as a change made here
    assert git("-C", str(remote), "show", "HEAD:keys/id_bob.pub").encode() == forged_key
    sheet = tmp_path / "sheet.json"
    sheet.write_text("{}")
    shown = victim("verify", str(sheet), "--keys", str(victim.path / "keys"), code=1).stdout
    assert ("bob: the key keys/id_bob.pub that came with a sync waits for 'quor trust'; "
            "the key trusted before it is used") in shown
    assert "mallory: the key keys/id_mallory.pub" in shown
    assert "+" + forged_key.decode().strip() in victim("trust").stdout
    assert (victim.path / "keys" / "id_bob.pub").read_bytes() == forged_key


def test_a_changed_config_waits_and_a_broken_one_is_refused(attack):
    victim, attacker, _ = attack
    attacker.git("pull", "-q")
    before = (victim.path / "config.toml").read_text()
    zone = victim("config", "timezone").stdout.strip()
    other = "UTC" if zone != "UTC" else "Etc/GMT-1"  # the ledger's zone follows the clock
    attacker.put("config.toml", before.replace(zone, other).encode())
    attacker.push()
    victim("sync")
    assert (victim.path / "config.toml").read_text() == before  # the previous one in force
    assert victim("config", "timezone").stdout.strip() == zone
    assert f'+timezone = "{other}"' in victim("trust").stdout
    assert victim("config", "timezone").stdout.strip() == other
    for text, key in [(b'timezone = "Mars/Base"\n', "timezone"), (b"timezone = \n", "timezone")]:
        attacker.git("reset", "-q", "--hard", "origin/HEAD")
        attacker.put("config.toml", text)
        attacker.push()
        commit = head(victim)
        error = victim("sync", code=1).stderr
        assert error.startswith("Error: Sync stopped, nothing changed: config.toml") and key in error
        assert head(victim) == commit
        attacker.git("reset", "-q", "--hard", "HEAD~1")
        attacker.git("push", "-q", "-f", "origin", "HEAD")


def test_a_tree_holding_dot_git_is_refused_naming_it(attack):
    victim, attacker, _ = attack
    def plumbing(*args: str, given: str) -> str:
        return subprocess.run(["git", "-C", str(attacker.path), *args], input=given.encode(),
                              capture_output=True, check=True).stdout.decode().strip()

    blob = plumbing("hash-object", "-w", "--stdin", given="[core]\n")
    inner = plumbing("mktree", given=f"100644 blob {blob}\tconfig\n")
    tree = plumbing("mktree", given=f"040000 tree {inner}\t.git\n")
    commit = attacker.git("commit-tree", tree, "-p", "HEAD", "-m", "planted").strip()
    branch = attacker.git("symbolic-ref", "--short", "HEAD").strip()
    attacker.git("-c", "transfer.fsckObjects=false", "push", "-q", "origin",
                 f"{commit}:refs/heads/{branch}")
    error = victim("sync", code=1).stderr
    assert error.startswith("Error: Sync stopped, nothing changed: a tree of the remote (")
    assert "holds an entry '.git'" in error and "index-pack" not in error


@pytest.mark.parametrize("written", ["hex", "HEX", "split-base64", "split-hex", "continued"])
def test_a_push_holding_a_secret_key_in_any_form_is_refused(attack, written):
    victim, _, remote = attack
    victim("identity", "create", "carol")
    victim("sync")
    text = (victim.path / "keys" / "id_carol").read_text().strip()
    raw = base64.b64decode(text)
    form = {"hex": raw.hex(), "HEX": raw.hex().upper(),
            "split-base64": text[:20] + "\n" + text[20:],
            "split-hex": raw.hex()[:40] + "\r\n  " + raw.hex()[40:],
            "continued": text[:30] + "\\\n" + text[30:]}[written]
    (victim.path / "plans" / "notes.toml").write_text(f'# {form}\n')
    error = victim("sync", code=1).stderr
    assert error.startswith("Error: Refusing to push: plans/notes.toml holds the secret key "
                            "keys/id_carol")
    pushed = git("-C", str(remote), "log", "--all", "--format=", "--name-only")
    assert "plans/notes.toml" not in pushed
