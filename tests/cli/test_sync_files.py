"""What travels between a user's machines besides the days: the rates of
rates.toml go both ways, and the compiled Python that loading a plugin
leaves beside it never leaves the machine, nor is taken from a sync."""
import sys

import pytest

from test_history import Machine, env, git, machines  # noqa: F401 (fixtures)
from test_hostile_remote import Attacker, attack, refused  # noqa: F401 (fixtures)

from cli_helpers import install_example_plugins

RATES = 'currency = "EUR"\n[rate]\nacme = 90\n'


def tree(machine: Machine) -> list[str]:
    return git("-C", str(machine.path), "ls-tree", "-r", "--name-only", "HEAD").splitlines()


def test_rates_travel_both_ways(machines):
    laptop, desktop, _ = machines
    (laptop.path / "rates.toml").write_text(RATES)
    laptop("sync")
    desktop("sync")
    assert (desktop.path / "rates.toml").read_text() == RATES
    (desktop.path / "rates.toml").write_text(RATES.replace("90", "95"))
    desktop("sync")
    laptop("sync")
    assert (laptop.path / "rates.toml").read_text() == RATES.replace("90", "95")


def test_a_plugins_compiled_python_is_never_recorded(machines, monkeypatch):
    laptop, desktop, _ = machines
    monkeypatch.setattr(sys, "dont_write_bytecode", False)  # as a user's Python writes it
    install_example_plugins(laptop.path)
    laptop("plans", "--pull")
    (laptop.path / "tickets.json").unlink()  # the example's input, not the ledger's
    compiled = sorted(p.relative_to(laptop.path).as_posix()
                      for p in (laptop.path / "plugins").rglob("*.pyc"))
    assert compiled and all("/__pycache__/" in p for p in compiled)
    laptop("sync")
    assert "plugins/tickets/plugin/plugin.py" in tree(laptop)
    assert not [p for p in tree(laptop) if "__pycache__" in p]
    desktop("sync")
    assert "plugins/tickets/plugin/plugin.py" in tree(desktop)


@pytest.mark.parametrize("path, expected", [
    ("plugins/x/plugin/__pycache__/plugin.cpython-311.pyc",
     "plugins/x/plugin/__pycache__/plugin.cpython-311.pyc is compiled Python, which each "
     "machine makes for itself"),
    ("plugins/x/plugin/evil.pyc", "plugins/x/plugin/evil.pyc is compiled Python, which each "
                                  "machine makes for itself"),
    ("plans/rates.toml/x", "plans/rates.toml/x is not a file of the ledger"),
    ("rates.toml.bak", "rates.toml.bak is not a file of the ledger"),
])
def test_a_sync_bringing_compiled_python_or_a_stray_name_stops(attack, path, expected):
    victim, attacker, _ = attack
    attacker.put(path, b"\x00\x01")
    attacker.push()
    refused(victim, expected)


@pytest.mark.parametrize("path, data, mode, why", [
    ("tickets.json", b"{}", 0o644, "tickets.json is not a file of the ledger"),
    ("plugins/p/run.sh", b"#!/bin/sh\n", 0o755,
     "plugins/p/run.sh is an executable file, and the ledger holds plain files only"),
    (".gitignore", b"*.bak\n", 0o644, ".gitignore differs from the one quor writes"),
])
def test_a_file_another_machine_would_refuse_stays_unrecorded(machines, path, data, mode, why):
    laptop, desktop, _ = machines
    (laptop.path / path).parent.mkdir(parents=True, exist_ok=True)
    (laptop.path / path).write_bytes(data)
    (laptop.path / path).chmod(mode)
    (laptop.path / "rates.toml").write_text(RATES)
    out = laptop("sync").stdout.splitlines()
    assert out[0] == f"Not recorded, kept on this machine only: {why}"
    assert laptop("sync").stdout.splitlines()[0] == out[0]  # said again until mended
    assert (laptop.path / path).read_bytes() == data
    desktop("sync")
    assert (desktop.path / "rates.toml").read_text() == RATES
    assert not (desktop.path / path).exists() or (desktop.path / path).read_bytes() != data
