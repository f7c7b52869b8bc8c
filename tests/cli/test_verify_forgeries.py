"""Forged and rewritten timesheet documents, each held against `quor verify`
and against a receiver's own check written from the README alone.

The documents are signed by the module; the receiver's check below uses only
`json` and `cryptography`, so the two verifiers share no code."""
import base64
import datetime
import hashlib
import json
import re
import zoneinfo

import pytest
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey, Ed25519PublicKey

from quor_core import models

SEED = bytes(range(1, 33))
PUBLIC = Ed25519PrivateKey.from_private_bytes(SEED).public_key().public_bytes(
    serialization.Encoding.Raw, serialization.PublicFormat.Raw)
KEY_ID = "ed25519:" + hashlib.sha256(PUBLIC).hexdigest()
KEY = base64.b64encode(PUBLIC).decode()
BOB = base64.b64encode(bytes(32)).decode()
LONDON = zoneinfo.ZoneInfo("Europe/London")
DAY = datetime.date(2025, 3, 5)
SESSION_ORDER = ["title", "role", "impact", "mode", "subject", "trackers", "start", "end",
                 "note", "reflection_score", "reflection"]
TOP = {"actor", "version", "date", "compiled", "timezone", "timeline", "signatures"}


def signed_document(actor: dict[str, str]) -> str:
    """A day of two sessions signed by alice, as the module stores it."""
    at = lambda hour: datetime.datetime(2025, 3, 5, hour, tzinfo=LONDON)  # noqa: E731
    sessions = [
        models.Session(at(9), title="Café plan", role="acme:engineer", trackers=["acme:PRJ-12"],
                       end=at(10), note="two\nlines"),
        models.Session(at(11), title="Review", end=at(12)).with_reflection(4, "ok"),
    ]
    sheet = models.Timesheet(actor=actor, date=DAY, compiled=at(17), timezone=LONDON,
                             timeline=sessions, meta=models.TimesheetMeta("acme"))
    return sheet.sign("alice", SEED).submittable_timesheet().canonical_form()


def receiver_accepts(text: str) -> bool:
    """A receiver's check from the README's description: strict JSON, only the
    signed members, the actor left out or an object of texts, alice's
    signature as 128 lower-case hex digits over the rebuilt message."""
    def once(pairs):
        if len({key for key, _ in pairs}) != len(pairs):
            raise ValueError("a member given twice")
        return dict(pairs)

    def no_constant(name):
        raise ValueError(name)

    try:
        doc = json.loads(text, strict=False, object_pairs_hook=once, parse_constant=no_constant)
    except (ValueError, RecursionError):
        return False
    if set(doc) - TOP or any(set(s) - set(SESSION_ORDER) for s in doc["timeline"]):
        return False
    if "actor" in doc and not (isinstance(doc["actor"], dict) and doc["actor"]
                               and all(isinstance(v, str) for v in doc["actor"].values())):
        return False
    if doc.get("signatures") != {"alice": {KEY_ID: doc["signatures"]["alice"].get(KEY_ID)}}:
        return False
    signature = doc["signatures"]["alice"][KEY_ID]
    if not isinstance(signature, str) or not re.fullmatch("[0-9a-f]{128}", signature):
        return False
    signed = {"actor": dict(sorted(doc["actor"].items()))} if "actor" in doc else {}
    signed |= {k: doc[k] for k in ("version", "date", "compiled", "timezone")}
    signed["timeline"] = [{k: s[k] for k in SESSION_ORDER if k in s} for s in doc["timeline"]]
    message = json.dumps(signed, ensure_ascii=False, separators=(",", ":")).encode()
    try:
        Ed25519PublicKey.from_public_bytes(PUBLIC).verify(bytes.fromhex(signature), message)
    except InvalidSignature:
        return False
    return True


# ---- rewrites of the stored text --------------------------------------------------

def edited(change):
    """A rewrite through a JSON reader: `change` edits the parsed document."""
    def rewrite(text: str) -> str:
        doc = json.loads(text, strict=False)
        doc = change(doc) or doc
        return json.dumps(doc, ensure_ascii=False, separators=(",", ":"))
    return rewrite


def before(anchor: str, member: str):
    """A member written in front of the first `anchor` (a reader keeping the
    first of two equal names sees this one)."""
    return lambda text: text.replace(anchor, anchor + member + ",", 1)


def reordered(doc):
    for session in doc["timeline"]:
        items = list(session.items())[::-1]
        session.clear()
        session.update(items)
    if "actor" in doc:
        doc["actor"] = dict(reversed(doc["actor"].items()))
    return dict(reversed(doc.items()))


def signature(change):
    def apply(doc):
        doc["signatures"]["alice"][KEY_ID] = change(doc["signatures"]["alice"][KEY_ID])
    return edited(apply)


def session(member: str, value):
    return edited(lambda doc: doc["timeline"][0].__setitem__(member, value))


def top(member: str, value):
    return edited(lambda doc: doc.__setitem__(member, value))


ACTOR = {"name": "Ada", "email": "ada@example.org", "team": "Ops"}
GOOD = [
    ("as stored", lambda t: t),
    ("keys reordered at every depth", edited(reordered)),
    ("pretty-printed", lambda t: json.dumps(json.loads(t), indent=2, ensure_ascii=False)),
    ("non-ASCII as \\u escapes", lambda t: json.dumps(json.loads(t), ensure_ascii=True)),
]
FORGED = [
    ("a date given twice, the forged one first", before("{", '"date":"2099-12-31"')),
    ("a session's end given twice", before('"timeline":[{', '"end":"2025-03-05T23:00:00Z"')),
    ("a session's title given twice", before('"timeline":[{', '"title":"Forged"')),
    ("a signer given twice", before('"signatures":{', f'"alice":{{"{KEY_ID}":"{"0" * 128}"}}')),
    ("an unsigned top-level member", top("total_hours", 12)),
    ("an unsigned session member", session("billable_hours", 8)),
    ("an unsigned alias", session("alias", "Cafe")),
    ("an unsigned table", top("meta", {"approved": True})),
    ("an unsigned NaN", lambda t: t[:-1] + ',"rate":NaN}'),
    ("a changed title", session("title", "Café plan, 8 h")),
    ("a signature in upper case", signature(str.upper)),
    ("a signature with spaces", signature(lambda s: " ".join(s[i:i + 2] for i in range(0, 128, 2)))),
    ("a truncated signature", signature(lambda s: s[:64])),
    ("a signature that is a number", signature(lambda s: 1)),
    ("a signer with no signature", edited(lambda d: d["signatures"].__setitem__("alice", {}))),
    ("a second signer without a key", edited(
        lambda d: d["signatures"].__setitem__("mallory", {KEY_ID: "ab" * 64}))),
    ("an array nested 100,000 deep", lambda t: t[:-1] + ',"x":' + "[" * 100_000 + "]" * 100_000 + "}"),
]
WITH_ACTOR = [
    ("the actor's entries reordered", edited(lambda d: d.__setitem__(
        "actor", dict(reversed(d["actor"].items())))), True),
    ("an actor entry given twice", before('"actor":{', '"name":"Mallory"'), False),
    ("an actor entry changed", edited(lambda d: d["actor"].__setitem__("team", "Finance")), False),
    ("an actor entry that is not text", edited(lambda d: d["actor"].__setitem__("team", 1)), False),
]
NO_ACTOR = [(f"actor written as {spelling}", before("{", f'"actor":{spelling}'), False)
            for spelling in ("{}", '""', "null", "false", "0", "[]")]
CASES = ([(name, change, {}, True) for name, change in GOOD]
         + [(name, change, ACTOR, True) for name, change in GOOD]
         + [(name, change, ACTOR, False) for name, change in FORGED]
         + [(name, change, {}, False) for name, change in FORGED[:4]]
         + [(name, change, ACTOR, good) for name, change, good in WITH_ACTOR]
         + [(name, change, {}, good) for name, change, good in NO_ACTOR])


@pytest.fixture
def receive(tmp_path, monkeypatch):
    monkeypatch.setenv("QUOR_DIR", str(tmp_path / "no-ledger"))

    def write(text: str):
        path = tmp_path / "received.json"
        path.write_text(text, encoding="utf-8")
        return path
    return write


@pytest.mark.parametrize("name, change, actor, good", CASES,
                         ids=[f"{'actor' if c[2] else 'no actor'}: {c[0]}" for c in CASES])
def test_both_verifiers_agree(quor, receive, name, change, actor, good):
    text = change(signed_document(actor))
    assert receiver_accepts(text) is good
    path = receive(text)
    result = quor("verify", str(path), "--key", f"alice={KEY}", code=0 if good else 1)
    if good:
        assert result.stdout == f"{path}: ok\n  alice: good signature ({KEY_ID})\n"


def test_unsigned_members_are_named_and_pass_only_when_allowed(quor, receive):
    doc = json.loads(signed_document(ACTOR))
    doc["total_hours"] = 12
    doc["timeline"][1]["billable_hours"] = 1
    doc["timeline"][1]["a\nb"] = "a name that would break the line"
    path = receive(json.dumps(doc))
    named = '  not covered by any signature: total_hours, timeline[1]."a\\nb", ' \
            "timeline[1].billable_hours"
    refused = quor("verify", str(path), "--key", f"alice={KEY}", code=1).stdout.splitlines()
    assert refused == [f"{path}: FAILED", f"  alice: good signature ({KEY_ID})", named]
    allowed = quor("verify", str(path), "--key", f"alice={KEY}", "--allow-unsigned")
    assert allowed.stdout.splitlines() == [f"{path}: ok", f"  alice: good signature ({KEY_ID})",
                                           named]


@pytest.mark.parametrize("text, message", [
    ('{"date":"2099-12-31","date":"2025-03-05"}', "duplicate field `date`)"),
    ('{"timeline":[{"a":1,"a":1}]}', "duplicate field `a`)"),
    ('{"rate":NaN}', "[json.exception.parse_error.101] parse error at line 1, column 9: "
                     "syntax error while parsing value - invalid literal; last read: "
                     "'\"rate\":N')"),
    ('{"actor":null}', "the actor is written as null: a signed document leaves it out or "
                       "holds an object of texts)"),
    ("[" * 100_000 + "]" * 100_000, "nesting too deep (more than 256 levels))"),
])
def test_refusals_say_why(quor, receive, text, message):
    path = receive(text)
    assert quor("verify", str(path), "--key", f"alice={KEY}", code=1).stdout.startswith(
        f"{path}: not a timesheet document ({message}")


def test_two_keys_for_one_name_are_refused(quor, receive, tmp_path):
    keys = tmp_path / "keys"
    keys.mkdir()
    (keys / "alice.pub").write_text(KEY)
    (keys / "id_alice.pub").write_text(BOB)
    path = receive(signed_document({}))
    error = quor("verify", str(path), "--keys", str(keys), code=2).stderr
    assert f"Two different keys for alice: {keys / 'alice.pub'} and {keys / 'id_alice.pub'}" \
        in error
    (keys / "id_alice.pub").write_text(KEY + "\n")  # the same key twice is no ambiguity
    quor("verify", str(path), "--keys", str(keys))
    error = quor("verify", str(path), "--keys", str(keys), "--key", f"alice={BOB}", code=2).stderr
    assert f"Two different keys for alice: {keys / 'id_alice.pub'} and --key alice" in error
