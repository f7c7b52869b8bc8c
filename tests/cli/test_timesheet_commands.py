"""timesheet commands over the example outbox audience, on a past day's log."""
import datetime
import json
import subprocess

import pytest

from cli_helpers import EXAMPLES, install_example_plugins, write_log

DAY = datetime.date(2025, 3, 4)

pytestmark = pytest.mark.skipif(not EXAMPLES.is_dir(), reason="no example plugins in this tree")


@pytest.fixture
def compiled(quor, ledger):
    install_example_plugins(ledger)
    write_log(ledger, DAY, [{"title": "Review", "role": "acme:engineer", "start": (9, 0),
                             "end": (10, 0)}])
    assert quor("timesheet", "compile", "2025-03-04").stdout == (
        "Compiled outbox for 2025-03-04: 1 session\n")
    return ledger


def test_list_sign_and_stale(quor, compiled):
    listing = quor("timesheet", "list").stdout.splitlines()
    assert listing[1].split() == ["2025-03-04", "outbox", "1", "compiled"]
    quor("identity", "create", "alice")
    quor("timesheet", "sign", "2025-03-04", "-a", "outbox", "-i", "alice")
    assert "alice" in quor("timesheet", "list", "2025-03-04").stdout
    assert quor("timesheet", "stale").stdout == "No stale timesheets.\n"
    write_log(compiled, DAY, [{"title": "Review", "role": "acme:engineer", "start": (9, 0),
                               "end": (11, 0)}])
    assert "outbox" in quor("timesheet", "stale").stdout.splitlines()[1]


def test_failed_submission_is_recorded(quor, compiled):
    state = compiled / "plugin_state" / "outbox"
    state.mkdir(parents=True, exist_ok=True)
    (state / "outbox").write_text("a file where the outbox folder should be")
    result = quor("timesheet", "submit", "2025-03-04", code=1)
    assert result.stderr.startswith("Error: outbox: Failed to submit timesheet")
    failed = quor("timesheet", "failed").stdout.splitlines()
    assert "failed" in failed[1] and "cannot write outbox file" in failed[1]


@pytest.mark.parametrize("args, status, message", [
    (["compile", "-a", "nobody"], 3, "Error: No remote 'nobody' in the ledger\n"),
    (["compile", "-a", "acme"], 1, "Error: The remote 'acme' is not an audience\n"),
    (["submit", "2025-03-05"], 3, "Error: No timesheets on 2025-03-05."),
    (["sign", "2025-03-04", "-a", "nobody", "-i", "x"], 3,
     "Error: No timesheet for audience 'nobody' on 2025-03-04\n"),
])
def test_mistakes(quor, compiled, args, status, message):
    assert quor("timesheet", *args, code=status).stderr.startswith(message)


def stored(ledger, audience="outbox"):
    return (ledger / "timesheets" / audience / "2025-03-04.json").read_bytes()


def test_compile_refuses_a_day_without_a_log_or_with_a_running_session(quor, compiled):
    assert quor("timesheet", "compile", "2026-12-05", code=3).stderr == (
        "Error: No log for 2026-12-05\n")
    write_log(compiled, DAY, [{"title": "Review", "role": "acme:engineer", "start": (9, 0),
                               "end": (10, 0)},
                              {"title": "Fix", "role": "acme:engineer", "start": (10, 0)}])
    before = stored(compiled)
    assert quor("timesheet", "compile", "2025-03-04", code=4).stderr == (
        "Error: The log of 2025-03-04 has a running session ('Fix' since 10:00): "
        "stop it first, or pass --allow-running\n")
    assert stored(compiled) == before
    quor("timesheet", "compile", "2025-03-04", "--allow-running")
    document = json.loads(stored(compiled))
    assert [s["end"] for s in document["timeline"]] == ["2025-03-04T10:00:00+00:00", None]


def test_recompile_keeps_a_signed_timesheet_until_its_log_changes(quor, compiled):
    quor("identity", "create", "alice")
    quor("timesheet", "sign", "2025-03-04", "-i", "alice")
    signed = stored(compiled)
    assert quor("timesheet", "compile", "2025-03-04").stdout == (
        "Kept outbox for 2025-03-04: signed by alice, and its sessions have not changed\n")
    assert stored(compiled) == signed
    forced = quor("timesheet", "compile", "2025-03-04", "--force")
    assert forced.stderr.startswith("Warning: outbox for 2025-03-04 was signed by alice;")
    assert "signatures" not in json.loads(stored(compiled))
    quor("timesheet", "sign", "2025-03-04", "-i", "alice")
    write_log(compiled, DAY, [{"title": "Review", "role": "acme:engineer", "start": (9, 0),
                               "end": (11, 0)}])
    result = quor("timesheet", "compile", "2025-03-04")
    assert result.stdout == "Compiled outbox for 2025-03-04: 1 session\n"
    assert result.stderr.startswith("Warning: outbox for 2025-03-04 was signed by alice;")
    assert "signatures" not in json.loads(stored(compiled))


def test_submit_refuses_unsigned_when_the_remote_asks_for_signatures(quor, compiled):
    remote = compiled / "remotes" / "outbox.toml"
    remote.write_text('require_signatures = ["alice", "bob"]\n' + remote.read_text())
    quor("identity", "create", "alice")
    quor("timesheet", "sign", "2025-03-04", "-i", "alice")
    result = quor("timesheet", "submit", "2025-03-04", code=1)
    assert result.stderr == (
        "Error: outbox: not submitted: the remote asks for signatures by bob: sign it with "
        "quor timesheet sign 2025-03-04 -a outbox -i bob, or pass --force\n")
    assert not (compiled / "plugin_state" / "outbox" / "outbox").exists()
    assert json.loads((compiled / "timesheets" / "outbox" / "2025-03-04.json.meta")
                      .read_text()).get("submission_status") is None
    quor("identity", "create", "bob")
    quor("timesheet", "sign", "2025-03-04", "-i", "bob")
    assert quor("timesheet", "submit", "2025-03-04").stdout == "Submitted outbox for 2025-03-04\n"

    remote.write_text('require_signatures = "alice"\n' + remote.read_text().split("\n", 1)[1])
    assert "require_signatures must be a list of identity names" in quor(
        "timesheet", "submit", "2025-03-04", code=1).stderr


def test_submit_refuses_to_replace_a_signed_timesheet_by_an_unsigned_one(quor, compiled):
    delivered = compiled / "plugin_state" / "outbox" / "outbox" / "2025-03-04.json"
    quor("identity", "create", "alice")
    quor("timesheet", "sign", "2025-03-04", "-i", "alice")
    quor("timesheet", "submit", "2025-03-04")
    signed = delivered.read_bytes()
    write_log(compiled, DAY, [{"title": "Review", "role": "acme:engineer", "start": (9, 0),
                               "end": (11, 0)}])
    quor("timesheet", "compile", "2025-03-04")
    result = quor("timesheet", "submit", "2025-03-04", code=1)
    assert result.stderr == ("Error: outbox: not submitted: the timesheet it would replace was "
                             "signed by alice: sign this one too, or pass --force\n")
    assert delivered.read_bytes() == signed
    quor("timesheet", "submit", "2025-03-04", "--force")
    assert "signatures" not in json.loads(delivered.read_bytes())


def test_a_signed_timesheet_sent_without_a_kept_copy_counts_as_signed(quor, compiled):
    # A ledger whose signed timesheet went out before copies were kept.
    quor("identity", "create", "alice")
    quor("timesheet", "sign", "2025-03-04", "-i", "alice")
    quor("timesheet", "submit", "2025-03-04")
    (compiled / "timesheets" / "outbox" / "2025-03-04.json.sent").unlink()
    write_log(compiled, DAY, [{"title": "Review", "role": "acme:engineer", "start": (9, 0),
                               "end": (11, 0)}])
    quor("timesheet", "compile", "2025-03-04")
    assert "was signed by alice" in quor("timesheet", "submit", "2025-03-04", code=1).stderr


def test_submit_refuses_a_signature_that_no_longer_holds(quor, compiled):
    quor("identity", "create", "alice")
    quor("timesheet", "sign", "2025-03-04", "-i", "alice")
    path = compiled / "timesheets" / "outbox" / "2025-03-04.json"
    path.write_bytes(path.read_bytes().replace(b'"Review"', b'"Reviewed"'))
    assert quor("timesheet", "submit", "2025-03-04", code=1).stderr == (
        "Error: outbox: not submitted: the signature of alice does not hold: sign it again with "
        "quor timesheet sign 2025-03-04 -a outbox -i alice, or pass --force\n")
    quor("timesheet", "sign", "2025-03-04", "-i", "alice")
    quor("timesheet", "submit", "2025-03-04")


def test_each_change_is_named_in_the_history(quor, compiled, tmp_path, monkeypatch):
    home = tmp_path / "home"
    home.mkdir()
    for key, value in {"HOME": str(home), "GIT_CONFIG_GLOBAL": "/dev/null",
                       "GIT_CONFIG_NOSYSTEM": "1", "GIT_AUTHOR_NAME": "Tester",
                       "GIT_AUTHOR_EMAIL": "t@example.org", "GIT_COMMITTER_NAME": "Tester",
                       "GIT_COMMITTER_EMAIL": "t@example.org"}.items():
        monkeypatch.setenv(key, value)
    quor("history", "enable")
    quor("identity", "create", "alice")
    quor("timesheet", "sign", "2025-03-04", "-i", "alice")
    quor("timesheet", "compile", "2025-03-04", "--force")
    quor("timesheet", "submit", "2025-03-04", "--force")
    log = subprocess.run(["git", "-C", str(compiled), "log", "--format=%s", "-3"], check=True,
                         capture_output=True, text=True).stdout.splitlines()
    assert log == ["timesheet submit outbox 2025-03-04", "timesheet compile outbox 2025-03-04",
                   "timesheet sign outbox 2025-03-04 as alice"]
