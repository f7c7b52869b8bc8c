"""quor_core.verify_timesheet: a receiver's check of a signed timesheet,
against documents the module signs and rewrites a hostile sender could make."""
import base64
import datetime
import hashlib
import json
import zoneinfo

import pytest
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

import quor_core
from quor_core import models

SEED = bytes(range(1, 33))
OTHER_SEED = bytes(range(2, 34))


def public_of(seed: bytes) -> bytes:
    """The public key by an implementation other than the core's."""
    return Ed25519PrivateKey.from_private_bytes(seed).public_key().public_bytes(
        serialization.Encoding.Raw, serialization.PublicFormat.Raw)


PUBLIC = public_of(SEED)
OTHER = public_of(OTHER_SEED)
KEY_ID = "ed25519:" + hashlib.sha256(PUBLIC).hexdigest()
ZONE = zoneinfo.ZoneInfo("Europe/Berlin")


def sheet(*signers: tuple[str, bytes]) -> str:
    at = lambda hour: datetime.datetime(2025, 3, 5, hour, tzinfo=ZONE)  # noqa: E731
    made = models.Timesheet(
        actor={"name": "Ada"}, date=datetime.date(2025, 3, 5), compiled=at(18), timezone=ZONE,
        timeline=[models.Session(at(9), title="Café", role="acme:dev", end=at(11),
                                 note="a\nb")],
        meta=models.TimesheetMeta("acme"))
    for name, seed in signers:
        made = made.sign(name, seed)
    return made.submittable_timesheet().canonical_form()


@pytest.fixture(scope="module")
def signed() -> str:
    return sheet(("alice", SEED))


def rewritten(text: str, change) -> str:
    doc = json.loads(text)
    change(doc)
    return json.dumps(doc, ensure_ascii=False)


def test_a_signed_sheet_verifies_and_names_the_key(signed):
    # The key as bytes, as a .pub file's text, and as get_public_identity gives it.
    for key in (PUBLIC, bytearray(PUBLIC), base64.b64encode(PUBLIC).decode() + "\n",
                {"verifying_key": PUBLIC, "key_id": KEY_ID}):
        found = quor_core.verify_timesheet(signed, {"alice": key})
        assert found and found.unsigned_members == []
        [check] = found.checks
        assert (check.signer, check.key_id, check.outcome, check.key, check.ok) == \
            ("alice", KEY_ID, "good", PUBLIC, True)
    # The same from bytes, and with the signer's other machine's key listed too.
    found = quor_core.verify_timesheet(signed.encode(), {"alice": [OTHER, PUBLIC]})
    assert found and found.checks[0].key == PUBLIC


def test_each_of_an_identitys_keys_verifies_what_it_signed():
    text = sheet(("alice", OTHER_SEED), ("bob", SEED))
    found = quor_core.verify_timesheet(text, {"alice": [PUBLIC, OTHER], "bob": [PUBLIC]})
    assert found and [(c.signer, c.key) for c in found.checks] == [("alice", OTHER),
                                                                  ("bob", PUBLIC)]


@pytest.mark.parametrize("keys, outcome", [
    ({"bob": PUBLIC}, "unknown key"),
    ({"alice": []}, "unknown key"),
    ({"alice": OTHER}, "other key"),
    ({"alice": [OTHER, OTHER]}, "other key"),
])
def test_a_signature_without_its_key_does_not_hold(signed, keys, outcome):
    found = quor_core.verify_timesheet(signed, keys)
    assert not found and [(c.outcome, c.key) for c in found.checks] == [(outcome, None)]


def signature(change):
    return lambda doc: doc["signatures"]["alice"].__setitem__(
        KEY_ID, change(doc["signatures"]["alice"][KEY_ID]))


@pytest.mark.parametrize("change, outcome", [
    (lambda doc: doc["timeline"][0].__setitem__("title", "Café, 8 h"), "bad"),
    (lambda doc: doc["actor"].__setitem__("name", "Mallory"), "bad"),
    (lambda doc: doc.__setitem__("date", "2025-03-06"), "bad"),
    (signature(lambda s: s[64:] + s[:64]), "bad"),
    (signature(str.upper), "malformed"),
    (signature(lambda s: s[:126]), "malformed"),
    (signature(lambda s: 7), "malformed"),
])
def test_a_rewritten_document_fails(signed, change, outcome):
    found = quor_core.verify_timesheet(rewritten(signed, change), {"alice": PUBLIC})
    assert not found and [c.outcome for c in found.checks] == [outcome]


def test_members_no_signature_covers_are_named_and_fail_unless_allowed(signed):
    text = rewritten(signed, lambda doc: (doc.__setitem__("total_hours", 9),
                                          doc["timeline"][0].__setitem__("billable", 8)))
    found = quor_core.verify_timesheet(text, {"alice": PUBLIC})
    assert not found and found.checks[0].ok
    assert found.unsigned_members == [(None, "total_hours"), (0, "billable")]
    assert quor_core.verify_timesheet(text, {"alice": PUBLIC}, allow_unsigned=True)


def test_an_unsigned_document_does_not_hold():
    found = quor_core.verify_timesheet(sheet(), {"alice": PUBLIC})
    assert not found and found.checks == []


@pytest.mark.parametrize("text, message", [
    (b"\xff{}", "not UTF-8 text"),
    ("\ud800", "not UTF-8 text"),
    ("not json", "parse error"),
    ("[]", "the JSON is not an object"),
    ('{"signatures": {}}', "missing member `version`"),
    ('{"a": 1, "a": 1}', "duplicate field `a`"),
    ('{"rate": NaN}', "syntax error"),
    ("[" * 100_000 + "]" * 100_000, "nesting too deep"),
    ('{"actor": {}, "version": 1, "date": 1, "compiled": 1, "timezone": 1, "timeline": []}',
     "the actor is written as {}"),
    ('{"version": 1, "date": 1, "compiled": 1, "timezone": 1, "timeline": [1]}',
     "the timeline is not a list of sessions"),
    ('{"version": 1, "date": 1, "compiled": 1, "timezone": 1, "timeline": [],'
     ' "signatures": {"alice": {}}}', "malformed signature of alice"),
])
def test_what_does_not_read_raises(text, message):
    with pytest.raises(ValueError, match="^not a timesheet document") as raised:
        quor_core.verify_timesheet(text, {"alice": PUBLIC})
    assert message in str(raised.value)


def test_a_signer_given_twice_does_not_read(signed):
    forged = signed.replace('"signatures":{', '"signatures":{"alice":{"k":"00"},', 1)
    with pytest.raises(ValueError, match="duplicate field `alice`"):
        quor_core.verify_timesheet(forged, {"alice": PUBLIC})


def test_the_size_is_bounded(signed):
    with pytest.raises(ValueError, match=r"larger than 100 bytes"):
        quor_core.verify_timesheet(signed, {"alice": PUBLIC}, max_size=100)
    huge = signed[:-1] + ',"pad":"' + "x" * (17 << 20) + '"}'
    with pytest.raises(ValueError, match=r"larger than 16777216 bytes"):
        quor_core.verify_timesheet(huge, {"alice": PUBLIC})


@pytest.mark.parametrize("key, error, message", [
    ("!!!", ValueError, "the key of alice: not Base64 text"),
    (base64.b64encode(PUBLIC[:31]).decode(), ValueError, "has 32 bytes, this one 31"),
    (PUBLIC + b"\0", ValueError, "has 32 bytes, this one 33"),
    ({"verifying_key": PUBLIC, "key_id": "ed25519:00"}, ValueError, "its key_id is not"),
    ({"key_id": KEY_ID}, ValueError, "without verifying_key"),
    (7, TypeError, "the key of alice must be bytes"),
])
def test_a_key_that_does_not_read_is_refused(signed, key, error, message):
    with pytest.raises(error, match=message):
        quor_core.verify_timesheet(signed, {"alice": key})
