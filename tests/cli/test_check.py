"""quor check: a ledger read whole, one line a problem, and --fix."""
import datetime
import json
import os
import subprocess

import pytest

import quor_core
from cli_helpers import LONDON, write_log
from quor_core import models

DAY = datetime.date(2025, 3, 4)


def gone_pid() -> int:
    """The id of a process that has ended."""
    child = subprocess.Popen(["true"])
    child.wait()
    return child.pid


def store_signed_timesheet(ledger, day: datetime.date) -> tuple:
    """A timesheet of the day's log, signed by alice; its document's path."""
    ws = quor_core.Workspace()
    text = ws.logs.read_log_raw(day)
    sheet = models.Timesheet(
        actor={"name": "Ada"}, date=day, compiled=datetime.datetime(2025, 3, 5, 9, tzinfo=LONDON),
        timezone=LONDON, timeline=ws.logs.get_log(day).timeline,
        meta=models.TimesheetMeta("acme", log_hash=models.Log.calculate_hash(text)))
    ws.timesheets.write_timesheet(sheet.sign("alice", ws.identities.get_identity("alice")))
    return ledger / "timesheets" / "acme" / f"{day}.json"


def test_a_sound_ledger_passes(quor, ledger):
    write_log(ledger, DAY, [{"title": "Review", "start": (9, 0), "end": (10, 0)}])
    quor("identity", "create", "alice")
    store_signed_timesheet(ledger, DAY)
    (ledger / "logs" / f".{DAY}.toml.{os.getpid()}-0.tmp").write_text("a write under way")
    assert quor("check").stdout == "No problems found.\n"


def test_every_kind_of_problem_is_one_line(quor, ledger):
    logs = ledger / "logs"
    (logs / f"{DAY}.toml").write_text(
        'version = "1.2"\ndate = "2025-03-04"\ntimezone = "Europe/London"\n\n'
        '[[session]]\ntitle = "Plan"\nstart = "09:00"\nend = "10:00"\n\n'
        '[[session]]\ntitle = "Build"\nrole = 7\ntrackers = ["PRJ-1", 3]\nstart = "10:00"\n'
        'end = 11:00:00\nreflection_score = 4.5\n\n'
        '[[session]]\ntitel = "Test"\nstart = "11:00"\nreflection_score = 4294967296\n')
    (logs / "2025-03-05.toml").write_text('version = "1.2"\ndate = "2025-03-05"\ntitle x\n')
    write_log(ledger, datetime.date(2025, 3, 6), [{"title": "Fix", "start": (9, 0), "end": (10, 0)}])
    (ledger / "plans" / "local.2025-03-01.toml").write_text("roles = [\n")
    dead = gone_pid()
    (logs / f".2025-03-06.toml.{dead}-3.tmp").write_text("half a wri")

    quor("identity", "create", "alice")
    quor("identity", "create", "bob")
    quor("identity", "create", "carol")
    keys = ledger / "keys"
    (keys / "id_bob.pub").unlink()
    (keys / "id_carol.pub").write_bytes((keys / "id_alice.pub").read_bytes())
    (keys / "id_dave.pub").write_bytes((keys / "id_alice.pub").read_bytes())

    forged = store_signed_timesheet(ledger, datetime.date(2025, 3, 6))
    document = json.loads(forged.read_text())
    document["timeline"][0]["title"] = "Fix everything"
    forged.write_text(json.dumps(document))
    stale = datetime.date(2025, 3, 7)
    write_log(ledger, stale, [{"title": "Demo", "start": (9, 0), "end": (10, 0)}])
    store_signed_timesheet(ledger, stale)
    quor("identity", "create", "alice", "--overwrite")  # old signatures: another key now
    write_log(ledger, stale, [{"title": "Demo", "start": (9, 0), "end": (11, 0)}])

    result = quor("check", code=1)
    lines = result.stdout.splitlines()
    assert lines[0] == ("plans/local.2025-03-01.toml: is not named <source>.<YYYYMMDD>.toml: "
                        "it is never read")
    assert lines.pop(1) == ("plans/local.2025-03-01.toml: does not read: not valid TOML: TOML "
                            "parse error at line 1, column 11: Error while parsing array: "
                            "encountered end-of-file")
    assert lines[7] == ("logs/2025-03-05.toml: does not read: not valid TOML: TOML parse error "
                        "at line 3, column 7: Error while parsing key-value pair: expected '=', "
                        "saw 'x'")
    del lines[7]
    assert lines[1:] == [
        "logs/2025-03-04.toml, session 2: role = 7 is not text; fix it with quor edit",
        "logs/2025-03-04.toml, session 2: trackers = [ 'PRJ-1', 3 ] holds a value that is not "
        "text; fix it with quor edit",
        "logs/2025-03-04.toml, session 2: end = 11:00:00 is not text; fix it with quor edit",
        "logs/2025-03-04.toml, session 2: reflection_score = 4.5 is not a whole number; "
        "fix it with quor edit",
        'logs/2025-03-04.toml, session 3: titel = "Test" is not a known key; fix it with quor edit',
        "logs/2025-03-04.toml, session 3: reflection_score = 4294967296 is beyond 32 bits; "
        "fix it with quor edit",
        f"logs/.2025-03-06.toml.{dead}-3.tmp: a temporary of a write that did not finish "
        f"(its writer, process {dead}, is gone)",
        "keys/id_bob.pub: missing",
        "keys/id_carol.pub: does not match the private key keys/id_carol",
        "keys/id_dave.pub: a public key without its private key (someone else's, for checking "
        "their signatures)",
        "timesheets/acme/2025-03-06.json: signed by alice with a key other than that "
        "identity's key",
        "timesheets/acme/2025-03-07.json: signed by alice with a key other than that "
        "identity's key",
        "timesheets/acme/2025-03-07.json: stale: the log of 2025-03-07 changed after it "
        "was compiled",
    ]


def test_a_forged_signature_and_an_unknown_signer(quor, ledger):
    write_log(ledger, DAY, [{"title": "Review", "start": (9, 0), "end": (10, 0)}])
    quor("identity", "create", "alice")
    path = store_signed_timesheet(ledger, DAY)
    document = json.loads(path.read_text())
    document["timeline"][0]["title"] = "Review, all day"
    document["signatures"]["mallory"] = {"ed25519:" + "0" * 64: "00" * 64}
    path.write_text(json.dumps(document))
    assert quor("check", code=1).stdout.splitlines() == [
        f"timesheets/acme/{DAY}.json: the signature of alice does not verify",
        f"timesheets/acme/{DAY}.json: signed by mallory, who has no identity in this ledger "
        "to check it with",
    ]


def test_fix_removes_dead_temporaries_and_rewrites_public_keys(quor, ledger):
    write_log(ledger, DAY, [{"title": "Review", "start": (9, 0), "end": (10, 0)}])
    public = quor("identity", "create", "alice").stdout.split("public key: ")[1].split()[0]
    (ledger / "keys" / "id_alice.pub").write_text("not a key")
    quor("identity", "create", "bob")
    (ledger / "keys" / "id_bob.pub").unlink()
    dead = ledger / "logs" / f".{DAY}.toml.{gone_pid()}-0.tmp"
    dead.write_text("half")
    old = ledger / "plugin_state" / "outbox" / "outbox" / f".{DAY}.json.partial"
    old.parent.mkdir(parents=True)
    old.write_text("{")
    os.utime(old, (0, 0))
    live = ledger / "logs" / f".{DAY}.toml.{os.getpid()}-1.tmp"
    live.write_text("a write under way")
    (ledger / "logs" / "2025-03-05.toml").write_text("title x\n")

    result = quor("check", "--fix", code=1)  # the unreadable log is left to the user
    assert [line.rsplit(": ", 1)[1] for line in result.stdout.splitlines()[1:]] == [
        "removed", "removed", "rewritten from the private key", "rewritten from the private key"]
    assert not dead.exists() and not old.exists() and live.exists()
    assert (ledger / "keys" / "id_alice.pub").read_text() == public
    (ledger / "logs" / "2025-03-05.toml").unlink()
    assert quor("check").stdout == "No problems found.\n"


@pytest.mark.parametrize("name, text", [
    ("plans/deep.20250301.toml", "a" + ".a" * 100_000 + " = 1\n"),
    ("remotes/deep.toml", 'id = "deep"\n' + "[" + "t." * 100_000 + "t]\n"),
    (f"logs/{DAY}.toml", "x = " + "[" * 200_000 + "]" * 200_000 + "\n"),
])
def test_deep_nesting_is_refused_at_once_naming_the_file(quor, ledger, name, text):
    (ledger / name).write_text(text)
    [line] = quor("check", code=1).stdout.splitlines()
    assert line.startswith(f"{name}: does not read: ")
    assert "TOML parse error at line " in line and "256" in line  # the depth it stopped at


def test_another_machines_public_key_checks_what_it_signed(quor, ledger):
    """The second machine holds fran's .pub alone (the key stays on the first):
    it is normal, the sheets it signed verify with it, and a key file written
    with an editor inside the closed ledger is no problem for its mode. A .pub
    that does not read is named, and so is a forgery against it."""
    write_log(ledger, DAY, [{"title": "Review", "start": (9, 0), "end": (10, 0)}])
    quor("identity", "create", "alice")
    path = store_signed_timesheet(ledger, DAY)
    (ledger / "keys" / "id_alice").unlink()
    (ledger / "keys" / "id_alice.pub").chmod(0o644)
    ledger.chmod(0o700)
    assert quor("check").stdout.splitlines() == [
        "keys/id_alice.pub: a public key without its private key (someone else's, for checking "
        "their signatures)", "No problems found."]
    document = json.loads(path.read_text())
    document["timeline"][0]["title"] = "Review, all day"
    path.write_text(json.dumps(document))
    assert f"timesheets/acme/{DAY}.json: the signature of alice does not verify" in quor(
        "check", code=1).stdout
    (ledger / "keys" / "id_alice.pub").write_text("not a key")
    assert "keys/id_alice.pub: does not read as a public key" in quor("check", code=1).stdout
