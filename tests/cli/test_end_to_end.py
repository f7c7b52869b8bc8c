"""The installed `quor` in a subprocess, over a ledger with the example plugins.

In CI the package is installed before the tests run, and the `quor` script
beside the interpreter is what runs here; elsewhere `python -m quor_cli` runs
the command from this tree.
"""
import os
import pathlib
import shutil
import subprocess
import sys

import icalendar
import pytest

import quor_cli
import quor_core
from cli_helpers import EXAMPLES, install_example_plugins



def command_and_env(tmp_path):
    env = {k: v for k, v in os.environ.items() if k not in ("NO_COLOR", "PYTHONPATH")}
    env.update(TZ="Europe/London", QUOR_DIR=str(tmp_path / "ledger"))
    if os.environ.get("CI"):
        installed = shutil.which("quor", path=os.path.dirname(sys.executable))
        assert installed, "the package should be installed in CI"
        return [installed], env
    env["PYTHONPATH"] = os.pathsep.join(
        str(pathlib.Path(m.__file__).parent.parent) for m in (quor_core, quor_cli))
    return [sys.executable, "-m", "quor_cli"], env


@pytest.mark.skipif(not EXAMPLES.is_dir(), reason="no example plugins in this tree")
def test_a_day_from_init_to_a_submitted_timesheet(tmp_path):
    command, env = command_and_env(tmp_path)
    ledger = tmp_path / "ledger"

    def quor(*args: str) -> str:
        done = subprocess.run(command + list(args), env=env, capture_output=True, text=True,
                              timeout=120)
        assert done.returncode == 0, (args, done.stdout, done.stderr)
        assert "\x1b" not in done.stdout
        return done.stdout

    assert quor("init", "--no-history").startswith(f"Created a ledger at {ledger}")
    install_example_plugins(ledger)
    assert "Pulled the plan of acme" in quor("plans", "--pull")
    quor("identity", "create", "alice")
    assert "acme:engineer" in quor("start", "Redesign basket", "--role", "engineer", "-t", "PRJ-12")
    assert quor("stop").startswith("Stopped Redesign basket")
    report = quor("report", "--by", "tracker", "--format", "csv")
    assert report.splitlines()[1].startswith("acme:PRJ-12,")
    calendar = icalendar.Calendar.from_ical(quor("export", "--from", "today", "--to", "today",
                                                 "--format", "ical"))
    assert [str(e["SUMMARY"]) for e in calendar.walk("VEVENT")] == ["Redesign basket"]
    assert "Compiled outbox" in quor("timesheet", "compile")
    assert "Signed outbox" in quor("timesheet", "sign", "--identity", "alice")
    assert "Submitted outbox" in quor("timesheet", "submit")
    listing = quor("timesheet", "list").splitlines()
    assert "outbox" in listing[1] and "alice" in listing[1] and "success" in listing[1]
    outbox = list((ledger / "plugin_state" / "outbox" / "outbox").glob("*.json"))
    assert len(outbox) == 1 and "Redesign basket" in outbox[0].read_text()


def test_tracks_from_two_processes_lose_no_session(tmp_path):
    """Two shells recording past sessions on one day at once: each track either
    lands or fails saying so; none is silently overwritten by the other."""
    command, env = command_and_env(tmp_path)
    subprocess.run(command + ["init", "--no-history"], env=env, check=True, capture_output=True, timeout=120)
    script = ("import subprocess, sys\n"
              "ok = 0\n"
              "for i in range(12):\n"
              "    h, m = divmod(int(sys.argv[1]) * 12 + i, 4)\n"
              "    at = f'2025-03-04 {6 + h:02d}:{m * 15:02d}'\n"
              "    to = f'2025-03-04 {6 + h:02d}:{m * 15 + 10:02d}'\n"
              "    done = subprocess.run(sys.argv[2:] + ['track', at, to, f'p{sys.argv[1]}-{i}'],\n"
              "                          capture_output=True, text=True)\n"
              "    ok += done.returncode == 0\n"
              "    assert done.returncode == 0 or 'changed since it was read' in done.stderr, done.stderr\n"
              "print(ok)\n")
    workers = [subprocess.Popen([sys.executable, "-c", script, str(n), *command], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
               for n in (0, 1)]
    outputs = [w.communicate(timeout=600) for w in workers]
    assert all(w.returncode == 0 for w in workers), outputs
    recorded = sum(int(out) for out, _ in outputs)
    text = (tmp_path / "ledger" / "logs" / "2025-03-04.toml").read_text()
    assert text.count("[[session]]") == recorded > 0
