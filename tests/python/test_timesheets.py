import datetime
import hashlib
import json
import zoneinfo

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey, Ed25519PublicKey

from quor_core import models

Timesheet = models.Timesheet
TimesheetMeta = models.TimesheetMeta

UTC = zoneinfo.ZoneInfo("UTC")
LONDON = zoneinfo.ZoneInfo("Europe/London")
DAY = datetime.date(2025, 3, 4)
COMPILED = datetime.datetime(2025, 3, 4, 17, 30, tzinfo=UTC)
VERSION = "Zelnary-generated timesheet v1.0 please see https://quor.dev for details"
KEY = bytes(range(32))


def make(**fields):
    args = dict(date=DAY, compiled=COMPILED, timezone="Europe/London", meta=TimesheetMeta("acme"))
    args.update(fields)
    return Timesheet(**args)


def session(title="Design \"review\"\n", start="09:00", end="10:30"):
    return models.Session.from_dict_with_tz(
        {"title": title, "trackers": ["jira:Q-1"], "start": start, "end": end}, DAY, LONDON)


def test_minimal_timesheet_has_empty_collections():
    sheet = make()
    assert sheet.actor == {} and sheet.timeline == [] and sheet.signatures == {}
    assert sheet.date == DAY and sheet.compiled == COMPILED
    assert sheet.timezone == LONDON
    assert sheet.meta.audience_id == "acme"
    assert sheet.meta.log_hash == ""
    assert not hasattr(sheet, "version")


def test_timezone_accepts_zoneinfo_and_refuses_unknown_names():
    berlin = zoneinfo.ZoneInfo("Europe/Berlin")
    assert make(timezone=berlin).timezone == berlin
    with pytest.raises(ValueError) as info:
        make(timezone="Mars/Olympus")
    assert str(info.value) == "Invalid timezone: Mars/Olympus"


@pytest.mark.parametrize("field, value", [
    ("date", "2025-03-04"),
    ("compiled", DAY),
    ("timeline", "not sessions"),
    ("timeline", [{"start": "09:00"}]),
    ("actor", {"role": 5}),
    ("signatures", {"a": "b"}),
    ("meta", {"audience_id": "acme"}),
])
def test_constructor_refuses_wrong_types(field, value):
    with pytest.raises(TypeError, match=f"^argument '{field}'"):
        make(**{field: value})


def test_constructor_is_keyword_only_and_copies_values():
    with pytest.raises(TypeError):
        Timesheet(None, DAY, COMPILED, "UTC", None, None, TimesheetMeta("a"))  # type: ignore[misc]
    actor = {"role": "dev"}
    timeline = [session()]
    sheet = make(actor=actor, timeline=timeline, signatures={"s": {"k": "v"}})
    actor["role"] = "changed"
    assert sheet.actor == {"role": "dev"}
    assert sheet.timeline[0].title == "Design \"review\"\n"
    assert sheet.signatures == {"s": {"k": "v"}}


def test_canonical_form_of_the_worked_example():
    text = make(actor={"role": "engineer"}).submittable_timesheet().canonical_form()
    assert text == ('{"actor":{"role":"engineer"},"compiled":"2025-03-04T17:30:00Z",'
                    '"date":"2025-03-04","timeline":[],"timezone":"Europe/London","version":'
                    + json.dumps(VERSION) + "}")


def test_submittable_timesheet_mirrors_the_content():
    sheet = make(actor={"a": "b"}, timeline=[session()]).sign("me", KEY)
    sub = sheet.submittable_timesheet()
    for name in ("actor", "date", "compiled", "timezone", "timeline", "signatures"):
        assert getattr(sub, name) == getattr(sheet, name)
    assert not hasattr(sub, "meta")
    with pytest.raises(TypeError):
        models.SubmittableTimesheet()


def json_time(value: datetime.datetime) -> str:
    """Whole seconds only: UTC as ...Z, other zones as RFC 3339 with their offset."""
    if str(value.tzinfo) in ("UTC", "Etc/UTC"):
        return value.strftime("%Y-%m-%dT%H:%M:%SZ")
    return value.isoformat()


def signed_message(sheet) -> bytes:
    """The signed content, rebuilt here from the getters alone."""
    doc = {}
    if sheet.actor:
        doc["actor"] = sheet.actor
    doc["version"] = VERSION
    doc["date"] = sheet.date.isoformat()
    doc["compiled"] = json_time(sheet.compiled)
    doc["timezone"] = str(sheet.timezone)
    doc["timeline"] = [{
        "title": s.title, "role": s.role, "impact": s.impact, "mode": s.mode,
        "subject": s.subject, "trackers": s.trackers, "start": json_time(s.start),
        "end": json_time(s.end) if s.end else None, "note": s.note,
    } for s in sheet.timeline]
    return json.dumps(doc, ensure_ascii=False, separators=(",", ":")).encode()


def test_signature_verifies_with_an_independent_implementation():
    sheet = make(actor={"role": "dev\u0001"},
                 timeline=[session(), session("é/x", "11:00", "12:00")])
    signed = sheet.sign("alice", KEY)
    public = Ed25519PrivateKey.from_private_bytes(KEY).public_key().public_bytes(
        serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    [(key_id, signature)] = signed.signatures["alice"].items()
    assert key_id == "ed25519:" + hashlib.sha256(public).hexdigest()
    assert len(signature) == 128 and signature == signature.lower()
    Ed25519PublicKey.from_public_bytes(public).verify(bytes.fromhex(signature),
                                                      signed_message(sheet))
    assert sheet.signatures == {}


def test_signing_again_replaces_only_that_signer():
    other = bytes([7]) * 32
    sheet = make().sign("b", other).sign("a", other).sign("a", KEY)
    assert set(sheet.signatures) == {"a", "b"}
    assert sheet.signatures["a"] == make().sign("a", KEY).signatures["a"]
    text = sheet.submittable_timesheet().canonical_form()
    assert text.index('"a":{') < text.index('"b":{')


def test_sign_checks_the_key():
    with pytest.raises(ValueError, match="^Signing key must be exactly 32 bytes$"):
        make().sign("a", b"12345")
    with pytest.raises(TypeError, match="^argument 'signing_key'"):
        make().sign("a", "k" * 32)


def test_update_meta_returns_a_new_timesheet():
    sheet = make(meta=TimesheetMeta("acme", "hash", COMPILED))
    moved = sheet.update_meta("other")
    assert moved.meta.audience_id == "other"
    assert moved.meta.submitted_at is None
    assert moved.meta.log_hash == "hash"
    assert sheet.meta.audience_id == "acme" and sheet.meta.submitted_at == COMPILED
    later = datetime.datetime(2025, 3, 5, 9, 0, tzinfo=LONDON)
    assert sheet.update_meta("x", submitted_at=later).meta.submitted_at == later


def base_dict(**extra):
    d = {"date": "2025-03-04", "compiled": "2025-03-04T18:30:00+01:00",
         "timezone": "Europe/London", "meta": {"audience_id": "acme"}}
    d.update(extra)
    return d


def test_from_dict_builds_a_timesheet():
    sheet = Timesheet.from_dict(base_dict(
        actor={"role": "dev"}, version="ignored", signatures={"s": {"k": "v"}},
        timeline=[{"title": "t", "start": "09:00", "end": "10:00"}]))
    assert sheet.compiled == COMPILED and sheet.compiled.tzinfo == UTC
    assert sheet.actor == {"role": "dev"} and sheet.signatures == {"s": {"k": "v"}}
    assert [s.title for s in sheet.timeline] == ["t"]
    assert sheet.timeline[0].start == datetime.datetime(2025, 3, 4, 9, 0, tzinfo=LONDON)
    assert sheet.meta.log_hash is None
    assert VERSION in sheet.submittable_timesheet().canonical_form()
    assert Timesheet.from_dict(base_dict(timeline=({"start": "09:00"},))).timeline == []


@pytest.mark.parametrize("change, error, message", [
    ({"meta": None}, ValueError, "^Missing 'meta' field$"),
    ({"date": None}, ValueError, "^Missing 'date' field$"),
    ({"compiled": None}, ValueError, "^Missing 'compiled' field$"),
    ({"timezone": None}, ValueError, "^Missing 'timezone' field$"),
    ({"date": "2025-02-30"}, ValueError, "^Invalid date format: "),
    ({"compiled": "yesterday"}, ValueError, "^Invalid compiled datetime: "),
    ({"timezone": "Mars/Olympus"}, ValueError, "^Invalid timezone: Mars/Olympus$"),
    ({"timeline": [{"end": "10:00"}]}, ValueError, "^Missing 'start' field in session dict$"),
    ({"timeline": ["09:00"]}, TypeError, "^argument 'timeline'"),
    ({"date": DAY}, TypeError, "^argument 'date'"),
    ({"actor": ["x"]}, TypeError, "^argument 'actor'"),
    ({"signatures": {"s": "v"}}, TypeError, "^argument 'signatures'"),
    ({"meta": {"audience_id": "a", "log_hash": 5}}, ValueError,
     "^Unsupported type for key 'log_hash'$"),
])
def test_from_dict_errors(change, error, message):
    d = base_dict()
    for key, value in change.items():
        if value is None:
            del d[key]
        else:
            d[key] = value
    with pytest.raises(error, match=message):
        Timesheet.from_dict(d)


def test_meta_constructor_and_as_dict():
    meta = TimesheetMeta("acme")
    assert list(meta.as_dict().items()) == [("audience_id", "acme"), ("log_hash", "")]
    assert meta.submitted_at is None and meta.submission_status is None
    assert meta.submission_error is None
    with pytest.raises(TypeError, match="^argument 'audience_id'"):
        TimesheetMeta(5)


def test_meta_from_dict():
    meta = TimesheetMeta.from_dict({"audience_id": "acme", "submitted_at": "2025-03-05T09:00:00+01:00",
                                    "log_hash": "h", "submission_status": "failed",
                                    "submission_error": "boom", "other": "ignored"})
    assert meta.submitted_at == datetime.datetime(2025, 3, 5, 8, 0, tzinfo=UTC)
    assert meta.submitted_at.tzinfo == UTC
    assert list(meta.as_dict()) == ["audience_id", "submitted_at", "log_hash",
                                    "submission_status", "submission_error"]
    assert meta.submission_status == "failed" and meta.submission_error == "boom"
    with pytest.raises(ValueError, match="^Unsupported type for key 'submitted_at'$"):
        TimesheetMeta.from_dict(meta.as_dict())

    class Text(str):
        pass

    lenient = TimesheetMeta.from_dict({"audience_id": Text("a"), "submission_status": "done",
                                       "submitted_at": "yesterday"})
    assert lenient.audience_id == "a"
    assert lenient.submission_status is None and lenient.submitted_at is None
    with pytest.raises(ValueError, match="^Missing 'audience_id' field$"):
        TimesheetMeta.from_dict({"log_hash": "h"})


CONTROLS = "".join(map(chr, range(0x20)))


@settings(max_examples=200, deadline=None)
@given(st.text(st.characters(blacklist_categories=["Cs"])))
def test_canonical_text_is_strict_json_for_any_text(text):
    sheet = make(actor={text: text}, timeline=[session(text or "t")])
    canonical = sheet.sign("alice", KEY).submittable_timesheet().canonical_form()
    document = json.loads(canonical, strict=True)
    assert document["actor"] == {text: text}
    assert document["timeline"][0]["title"] == (text or "t")


def test_canonical_text_escapes_control_characters_as_json_does():
    canonical = make(actor={"a": CONTROLS + "\"\\/é"}).submittable_timesheet().canonical_form()
    # One escape form for each character, the same the signed message uses.
    assert json.dumps(CONTROLS + "\"\\/é", ensure_ascii=False) in canonical
    assert "\\n" in canonical and "\\u001f" in canonical and "\n" not in canonical


def test_from_canonical_reads_a_canonical_form_back():
    sheet = make(actor={"role": "engineer"},
                 timeline=[session(), session("Plain", "11:00", "12:00")])
    signed = sheet.sign("alice", KEY)
    text = signed.submittable_timesheet().canonical_form()
    assert '"impact":null' in text  # what from_dict refuses
    back = Timesheet.from_canonical(text)
    assert back.submittable_timesheet().canonical_form() == text
    assert (back.signatures, back.actor) == (signed.signatures, {"role": "engineer"})


@pytest.mark.parametrize("text", ["", "[]", "{}", '{"date": "2025-03-04", "date": "2025-03-05"}',
                                  "{\"version\": 1}"])
def test_from_canonical_refuses_what_is_no_timesheet_document(text):
    with pytest.raises(ValueError):
        Timesheet.from_canonical(text)
