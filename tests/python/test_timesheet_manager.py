"""Workspace.timesheets over a temporary ledger holding the example outbox
audience: compiling, signing, storing, listing, staleness and submission."""
import base64
import datetime
import gc
import hashlib
import json
import pathlib
import shutil
import textwrap
import zoneinfo

import pytest
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PublicKey

import quor_core
from quor_core import models

AUDIENCES = pathlib.Path(__file__).resolve().parents[2] / "cli" / "quor_cli" / "audiences"
DAY = datetime.date(2025, 3, 4)
LONDON = zoneinfo.ZoneInfo("Europe/London")

# The members of a session in the order of its JSON form, which the signed
# message keeps (the stored canonical text sorts them).
SESSION_MEMBERS = ["title", "role", "impact", "mode", "subject", "trackers", "start", "end",
                   "note", "reflection_score", "reflection"]


def at(hour: int, minute: int = 0) -> datetime.datetime:
    return datetime.datetime(2025, 3, 4, hour, minute, tzinfo=LONDON)


def store_log(ledger: pathlib.Path, log: models.Log) -> None:
    path = ledger / "logs" / f"{log.date.isoformat()}.toml"
    path.write_text(log.to_log_file({}), encoding="utf-8")


def day_log(*titles: str) -> models.Log:
    sessions = [models.Session(at(9 + i), title=title, role="outbox:dev", end=at(10 + i))
                for i, title in enumerate(titles)]
    return models.Log(DAY, "Europe/London", sessions)


@pytest.fixture
def ws(ledger: pathlib.Path) -> quor_core.Workspace:
    """A workspace whose one remote is the example outbox audience, with a
    stored log for DAY."""
    shutil.copytree(AUDIENCES / "outbox", ledger / "plugins" / "outbox")
    (ledger / "remotes" / "outbox.toml").write_text(textwrap.dedent("""\
        id = "outbox"
        plugin = "outbox"

        [connection]
        actor = { name = "Ada Lovelace" }
        """))
    store_log(ledger, day_log("Write report", "Review"))
    return quor_core.Workspace()


def compiled(ws: quor_core.Workspace, log: models.Log | None = None) -> models.Timesheet:
    audience = ws.timesheets.get_audience("outbox")
    return ws.timesheets.compile(log or day_log("Write report", "Review"), audience)


def signed_message(document: dict) -> bytes:
    """The bytes a signature covers, rebuilt from a stored document."""
    message = {"actor": document["actor"]} if document.get("actor") else {}
    for key in ("version", "date", "compiled", "timezone"):
        message[key] = document[key]
    message["timeline"] = [{key: session[key] for key in SESSION_MEMBERS if key in session}
                           for session in document["timeline"]]
    return json.dumps(message, separators=(",", ":"), ensure_ascii=False).encode()


def test_compile_sign_write_and_read_back(ws, ledger):
    ts = ws.timesheets
    [audience] = ts.audiences()
    assert audience.id == "outbox"
    sheet = ts.compile(day_log("something else"), audience)
    stored_text = (ledger / "logs" / "2025-03-04.toml").read_text(encoding="utf-8")
    assert sheet.meta.log_hash == models.Log.calculate_hash(stored_text)
    assert sheet.meta.audience_id == "outbox"
    assert sheet.actor == {"name": "Ada Lovelace"}
    assert [s.title for s in sheet.timeline] == ["something else"]

    keys = {name: ws.identities.create_identity(name) for name in ("alice", "bob")}
    signed = ts.sign_timesheet(sheet, ("alice", "bob"))
    assert set(signed.signatures) == {"alice", "bob"}
    assert sheet.signatures == {}
    ts.write_timesheet(signed)

    folder = ledger / "timesheets" / "outbox"
    assert sorted(p.name for p in folder.iterdir()) == ["2025-03-04.json", "2025-03-04.json.meta"]
    document_text = (folder / "2025-03-04.json").read_text(encoding="utf-8")
    assert document_text == signed.submittable_timesheet().canonical_form()
    assert json.loads((folder / "2025-03-04.json.meta").read_text()) == {
        "audience_id": "outbox", "log_hash": sheet.meta.log_hash}

    document = json.loads(document_text)
    for name, key in keys.items():
        [(key_id, signature)] = document["signatures"][name].items()
        assert key_id == "ed25519:" + hashlib.sha256(key["verifying_key"]).hexdigest()
        Ed25519PublicKey.from_public_bytes(key["verifying_key"]).verify(
            bytes.fromhex(signature), signed_message(document))

    [listed] = ts.list_timesheets()
    assert (listed.compiled, listed.timeline) == (signed.compiled, signed.timeline)
    assert listed.signatures == signed.signatures
    assert listed.meta.as_dict() == signed.meta.as_dict()
    assert ts.get_timesheet("outbox", DAY).signatures == signed.signatures
    assert ts.list_timesheets(DAY + datetime.timedelta(days=1)) == []


def verify_all(document_text: str, keys: dict, strict: bool = True) -> None:
    """Checks every signature of a stored document with an independent Ed25519
    implementation, over the message rebuilt from the document alone."""
    document = json.loads(document_text, strict=strict)
    for name, [(_, signature)] in ((n, e.items()) for n, e in document["signatures"].items()):
        Ed25519PublicKey.from_public_bytes(keys[name]["verifying_key"]).verify(
            bytes.fromhex(signature), signed_message(document))


def test_signatures_still_match_after_a_storage_round_trip(ws, ledger):
    # Offsets other than "Z" (Paris, and London's +00:00) must be read back
    # as they were signed, or the re-written form no longer matches.
    ts = ws.timesheets
    paris = zoneinfo.ZoneInfo("Europe/Paris")
    session = models.Session(datetime.datetime(2025, 3, 4, 9, 15, 0, 250000, tzinfo=paris),
                             title="Audit", end=datetime.datetime(2025, 3, 4, 10, 0, tzinfo=LONDON))
    sheet = models.Timesheet(actor={"name": "Ada"}, date=DAY,
                             compiled=datetime.datetime(2025, 3, 4, 18, 0, 0, 1, tzinfo=paris),
                             timezone=paris, timeline=[session],
                             meta=models.TimesheetMeta("outbox"))
    keys = {"alice": ws.identities.create_identity("alice")}
    signed = ts.sign_timesheet(sheet, ["alice"])
    ts.write_timesheet(signed)
    stored = (ledger / "timesheets" / "outbox" / "2025-03-04.json").read_text(encoding="utf-8")

    [listed] = ts.list_timesheets(DAY)
    for back in (listed, ts.get_timesheet("outbox", DAY)):
        assert back.submittable_timesheet().canonical_form() == stored
        verify_all(back.submittable_timesheet().canonical_form(), keys)
    ts.write_timesheet(ts.sign_timesheet(listed, ["alice"]))
    assert (ledger / "timesheets" / "outbox" / "2025-03-04.json").read_text() == stored
    ts.submit(listed)
    delivered = ledger / "plugin_state" / "outbox" / "outbox" / "2025-03-04.json"
    assert delivered.read_text(encoding="utf-8") == stored


def test_signed_message_takes_the_actor_entries_in_key_order(ws, ledger):
    ts = ws.timesheets
    actor = {key: key.upper() for key in ("team", "name", "email", "b", "a", "role", "z1", "id")}
    keys = {"alice": ws.identities.create_identity("alice")}
    ts.write_timesheet(ts.sign_timesheet(models.Timesheet(
        actor=actor, date=DAY, compiled=at(18), timezone=LONDON,
        meta=models.TimesheetMeta("outbox")), ["alice"]))
    verify_all((ledger / "timesheets" / "outbox" / "2025-03-04.json").read_text(), keys)


def test_signing_skips_identities_without_keys(ws, capfd):
    ws.identities.create_identity("bob")
    sheet = ws.timesheets.sign_timesheet(compiled(ws), ["alice", "bob"])
    assert list(sheet.signatures) == ["bob"]
    assert capfd.readouterr().err == "Warning: No identity key found for 'alice'\n"
    with pytest.raises(RuntimeError, match=r"^No valid signing keys found for any of the 1 "
                                           r"signing IDs$"):
        ws.timesheets.sign_timesheet(sheet, ["alice"])
    with pytest.raises(TypeError):
        ws.timesheets.sign_timesheet(sheet, "bob")


def test_stale_once_the_log_changes(ws, ledger):
    ts = ws.timesheets
    ts.write_timesheet(compiled(ws, ws.logs.get_log(DAY)))
    assert ts.find_stale_timesheets() == []
    ws.logs.start_session(title="Late fix", start_time=at(12))
    [stale] = ts.find_stale_timesheets(DAY)
    assert stale.meta.audience_id == "outbox"
    (ledger / "logs" / "2025-03-04.toml").unlink()
    assert ts.find_stale_timesheets() == []


def test_submit_success_delivers_and_records(ws, ledger):
    ts = ws.timesheets
    ws.identities.create_identity("alice")
    sheet = ts.sign_timesheet(compiled(ws), ["alice"])
    ts.write_timesheet(sheet)
    before = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    ts.submit(sheet)

    outbox = ledger / "plugin_state" / "outbox" / "outbox" / "2025-03-04.json"
    assert outbox.read_text() == sheet.submittable_timesheet().canonical_form()
    meta = ts.get_timesheet("outbox", DAY).meta
    assert meta.submission_status == "success"
    assert meta.submission_error is None
    assert meta.submitted_at >= before
    assert meta.submitted_at.utcoffset() == datetime.timedelta(0)
    assert ts.find_failed_submissions() == []


def test_submit_failure_is_stored_before_it_is_raised(ws, ledger):
    ts = ws.timesheets
    sheet = compiled(ws)
    # A file where the outbox folder belongs makes the plugin raise.
    state = ledger / "plugin_state" / "outbox"
    state.mkdir(parents=True, exist_ok=True)
    (state / "outbox").write_text("in the way")
    with pytest.raises(RuntimeError) as raised:
        ts.submit(sheet)
    message = str(raised.value)
    assert message.startswith("Failed to submit timesheet: RuntimeError: cannot write outbox file")

    [failed] = ts.find_failed_submissions(DAY)
    assert failed.meta.submission_status == "failed"
    assert "Failed to submit timesheet: " + failed.meta.submission_error == message
    assert failed.meta.log_hash == sheet.meta.log_hash
    document = ledger / "timesheets" / "outbox" / "2025-03-04.json"
    assert document.read_text() == sheet.submittable_timesheet().canonical_form()


def test_submit_to_an_unknown_audience_stores_nothing(ws, ledger):
    sheet = compiled(ws).update_meta("zulu")
    with pytest.raises(RuntimeError, match="^No audience found for zulu$"):
        ws.timesheets.submit(sheet)
    assert list((ledger / "timesheets").iterdir()) == []


@pytest.mark.parametrize("audience_id", ["", ".", "..", "../logs", "a/b"])
def test_unsafe_audience_ids_are_refused_before_anything_is_written(ws, ledger, audience_id):
    sheet = compiled(ws).update_meta(audience_id)
    message = f"^Invalid audience name '{audience_id}'$".replace(".", r"\.")
    for call in (lambda: ws.timesheets.write_timesheet(sheet),
                 lambda: ws.timesheets.submit(sheet),
                 lambda: ws.timesheets.get_timesheet(audience_id, DAY),
                 lambda: ws.timesheets.delete_timesheet(audience_id, DAY)):
        with pytest.raises(RuntimeError, match=message):
            call()
    assert list((ledger / "timesheets").iterdir()) == []
    assert not (ledger / "2025-03-04.json").exists()
    assert not (ledger / "logs" / "2025-03-04.json").exists()


def test_listing_reports_bad_entries_and_leaves_them(ws, ledger, capfd):
    ws.timesheets.write_timesheet(compiled(ws))
    folder = ledger / "timesheets" / "outbox"
    (folder / "notes.json").write_text("{}")
    (folder / "2025-03-05.json").write_text("{broken")
    (ledger / "timesheets" / "README").write_text("a plain file")
    [only] = ws.timesheets.list_timesheets()
    assert only.date == DAY
    assert capfd.readouterr().err == (
        "[ERROR] Failed to load timesheet outbox/2025-03-05: Failed to parse timesheet for "
        "outbox on 2025-03-05\n"
        "[WARN] Skipping file with invalid date format 'notes': input contains invalid "
        "characters\n")
    assert (folder / "2025-03-05.json").read_text() == "{broken"
    assert (folder / "notes.json").read_text() == "{}"


def test_get_and_delete(ws):
    ts = ws.timesheets
    assert ts.get_timesheet("outbox", DAY) is None
    with pytest.raises(RuntimeError, match="^Timesheet for audience 'outbox' on 2025-03-04 does "
                                           "not exist$"):
        ts.delete_timesheet("outbox", DAY)
    ts.write_timesheet(compiled(ws))
    ts.delete_timesheet("outbox", DAY)
    assert ts.get_timesheet("outbox", DAY) is None
    with pytest.raises(TypeError, match="date"):
        ts.get_timesheet("outbox", "2025-03-04")
    with pytest.raises(TypeError, match="timesheet"):
        ts.write_timesheet(DAY)


class Stub:
    """Any object with the audience methods serves as the plugin of compile."""

    def __init__(self, result):
        self.result = result

    def compile_time_sheet(self, log):
        if isinstance(self.result, BaseException):
            raise self.result
        return self.result


def test_compile_with_any_plugin_object(ws):
    made = models.Timesheet(date=DAY, compiled=at(18), timezone="UTC",
                            meta=models.TimesheetMeta("elsewhere", log_hash="mine"))
    sheet = ws.timesheets.compile(day_log(), Stub(made))
    assert sheet.meta.audience_id == "elsewhere"
    assert sheet.meta.log_hash != "mine"
    no_rates = ValueError("no rates")
    with pytest.raises(RuntimeError) as raised:
        ws.timesheets.compile(day_log(), Stub(no_rates))
    assert str(raised.value) == "Failed to compile timesheet: ValueError: no rates"
    assert raised.value.__cause__ is no_rates
    with pytest.raises(RuntimeError, match="^Failed to compile timesheet: TypeError: "):
        ws.timesheets.compile(day_log(), Stub(42))
    other_day = models.Log(DAY + datetime.timedelta(days=1), "Europe/London")
    with pytest.raises(RuntimeError) as raised:
        ws.timesheets.compile(other_day, Stub(made))
    assert str(raised.value) == "Failed to read log file for 2025-03-05"


@pytest.mark.parametrize("stop", [KeyboardInterrupt(), SystemExit(3), GeneratorExit()])
def test_a_request_to_stop_raised_in_a_plugin_passes_through_unchanged(ws, stop):
    with pytest.raises(type(stop)) as raised:
        ws.timesheets.compile(day_log(), Stub(stop))
    assert raised.value is stop


def test_the_manager_keeps_its_workspace_alive(ws):
    ts = quor_core.Workspace().timesheets  # the workspace object is dropped at once
    gc.collect()
    assert ts.get_audience("outbox").id == "outbox"
    assert [a.id for a in ts.audiences()] == ["outbox"]
    ts.write_timesheet(ts.compile(day_log("Write report"), ts.get_audience("outbox")))
    assert len(ts.list_timesheets()) == 1


# A document signed by "alice" and stored before control characters were
# escaped: its note, title, actor and reflection hold them raw.
RAW_FIXTURE = pathlib.Path(__file__).resolve().parents[1] / "data" / "timesheets" / \
    "2025-03-05-raw-controls.json"
RAW_FIXTURE_KEY = base64.b64decode("oTyQibjqOpmGZ8S3f8Blxussqgu9Wqkv13ve2FWGXRw=")


def test_documents_signed_before_escaping_still_read_and_verify(ws, ledger):
    raw = RAW_FIXTURE.read_bytes()
    with pytest.raises(json.JSONDecodeError):
        json.loads(raw, strict=True)
    keys = {"alice": {"verifying_key": RAW_FIXTURE_KEY}}
    verify_all(raw.decode(), keys, strict=False)

    folder = ledger / "timesheets" / "acme"
    folder.mkdir(parents=True)
    (folder / "2025-03-05.json").write_bytes(raw)
    sheet = ws.timesheets.get_timesheet("acme", datetime.date(2025, 3, 5))
    assert sheet.timeline[0].note == "line one\nline two\r\n\x1fend \\ done \u2615"
    ws.timesheets.write_timesheet(sheet)
    rewritten = (folder / "2025-03-05.json").read_text(encoding="utf-8")
    assert json.loads(rewritten, strict=True) == json.loads(raw, strict=False)
    verify_all(rewritten, keys)


def test_every_stored_document_is_strict_json(ws, ledger):
    controls = "".join(map(chr, range(0x20)))
    ws.identities.create_identity("alice")
    log = models.Log(DAY, "Europe/London", [models.Session(
        at(9), title=f"t{controls}", role="outbox:dev", note=controls, end=at(10))])
    store_log(ledger, log)
    sheet = ws.timesheets.sign_timesheet(compiled(ws, log), ["alice"])
    ws.timesheets.write_timesheet(sheet)
    ws.timesheets.submit(sheet)
    stored = [p for p in ledger.rglob("*.json*") if p.is_file()]
    assert len(stored) == 3  # the document, its metadata and the delivered copy
    for path in stored:
        json.loads(path.read_text(encoding="utf-8"), strict=True)
