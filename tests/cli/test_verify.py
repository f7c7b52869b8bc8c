"""quor identity show and quor verify: what a sender shares and what a
receiver checks, with no ledger on the receiver's side."""
import base64
import datetime
import hashlib
import pathlib
import shutil

import pytest

from cli_helpers import install_example_plugins, write_log

FIXTURE = pathlib.Path(__file__).resolve().parents[1] / "data" / "timesheets" / \
    "2025-03-05-raw-controls.json"  # signed by alice, stored with raw control characters
ALICE = "oTyQibjqOpmGZ8S3f8Blxussqgu9Wqkv13ve2FWGXRw="
BOB = base64.b64encode(bytes(range(32))).decode()
ALICE_ID = "ed25519:" + hashlib.sha256(base64.b64decode(ALICE)).hexdigest()


@pytest.fixture
def received(tmp_path, monkeypatch):
    """A folder of received documents, and no ledger anywhere."""
    monkeypatch.setenv("QUOR_DIR", str(tmp_path / "no-ledger"))
    folder = tmp_path / "received"
    folder.mkdir()
    shutil.copy(FIXTURE, folder / "good.json")
    tampered = FIXTURE.read_text(encoding="utf-8").replace("Review", "Reviev")
    (folder / "tampered.json").write_text(tampered, encoding="utf-8")
    return folder


def test_identity_show_prints_the_shared_key_and_its_id(quor, ledger):
    created = quor("identity", "create", "alice").stdout.splitlines()
    shared = (ledger / "keys" / "id_alice.pub").read_text()
    key_id = "ed25519:" + hashlib.sha256(base64.b64decode(shared)).hexdigest()
    assert created[1:] == [f"public key: {shared}", f"key id:     {key_id}"]
    assert quor("identity", "show", "alice").stdout.splitlines() == created[1:]
    assert quor("identity", "show", "bob", code=3).stderr == "Error: Identity 'bob' does not exist\n"


def test_verify_reports_each_signer(quor, received):
    good = quor("verify", str(received / "good.json"), "--key", f"alice={ALICE}").stdout
    assert good == f"{received / 'good.json'}: ok\n  alice: good signature ({ALICE_ID})\n"
    both = quor("verify", str(received / "good.json"), str(received / "tampered.json"),
                "--key", f"alice={ALICE}", code=1).stdout.splitlines()
    assert both[2:] == [f"{received / 'tampered.json'}: FAILED",
                        f"  alice: BAD signature ({ALICE_ID})"]


@pytest.mark.parametrize("keys, outcome", [
    (["--key", f"bob={BOB}"], "unknown signer: no key given for this name"),
    (["--key", f"alice={BOB}"], "signed with a key other than the one given for this name"),
])
def test_verify_fails_without_the_signers_key(quor, received, keys, outcome):
    result = quor("verify", str(received / "good.json"), *keys, code=1)
    assert result.stdout.splitlines()[1] == f"  alice: {outcome} ({ALICE_ID})"


def test_verify_takes_a_folder_of_shared_keys(quor, received, tmp_path):
    keys = tmp_path / "keys"
    keys.mkdir()
    (keys / "id_alice.pub").write_text(ALICE + "\n")
    (keys / "bob.pub").write_text(BOB)
    assert quor("verify", str(received / "good.json"), "--keys", str(keys)).stdout.endswith(
        "alice: good signature (" + ALICE_ID + ")\n")
    (keys / "carol.pub").write_text("c2hvcnQ=")
    assert "carol.pub: an Ed25519 public key has 32 bytes, this one 5" in quor(
        "verify", str(received / "good.json"), "--keys", str(keys), code=2).stderr


@pytest.mark.parametrize("content, message", [
    (b'{"version": "v", "date": "2025-03-05", "compiled": "x", "timezone": "UTC",'
     b' "timeline": []}', "not signed"),
    (b"not json", "not a timesheet document ([json.exception.parse_error.101] parse error"),
    (b'{"signatures": {"alice": {"k": "00"}}}', "not a timesheet document (missing member "
                                                 "`version`)"),
    (b'\xff\xfe{}', "not a timesheet document (not UTF-8 text)"),
])
def test_verify_fails_on_unsigned_and_broken_files(quor, received, content, message):
    (received / "odd.json").write_bytes(content)
    result = quor("verify", str(received / "odd.json"), "--key", f"alice={ALICE}", code=1)
    assert result.stdout.startswith(f"{received / 'odd.json'}: {message}")


@pytest.mark.parametrize("args, message", [
    ([], "Give the signers' public keys"),
    (["--key", "alice"], "'alice' is not NAME=BASE64"),
    (["--key", "alice=!!"], "the key of alice: not Base64 text"),
])
def test_verify_usage_mistakes(quor, received, args, message):
    assert message in quor("verify", str(received / "good.json"), *args, code=2).stderr


def test_a_timesheet_signed_in_a_ledger_verifies_with_the_shown_key(quor, ledger, tmp_path):
    install_example_plugins(ledger)
    write_log(ledger, datetime.date(2025, 3, 4),
              [{"title": "Tab\there", "note": "two\nlines", "role": "acme:engineer",
                "start": (9, 0), "end": (10, 0)}])
    quor("identity", "create", "alice")
    key = quor("identity", "show", "alice").stdout.split()[2]
    quor("timesheet", "compile", "2025-03-04")
    quor("timesheet", "sign", "2025-03-04", "-i", "alice")
    document = ledger / "timesheets" / "outbox" / "2025-03-04.json"
    assert quor("verify", str(document), "--key", f"alice={key}").stdout.startswith(
        f"{document}: ok\n")
    assert quor("verify", str(document), "--keys", str(ledger / "keys")).stdout.startswith(
        f"{document}: ok\n")


def test_verify_reads_no_more_than_its_limit(quor, received, tmp_path):
    key = ["--key", f"alice={ALICE}"]
    huge = quor("verify", "/dev/zero", *key, code=1).stdout
    assert huge == "/dev/zero: larger than 16 MB (--max-size MB raises it); not read\n"
    big = received / "big.json"
    with open(big, "wb") as f:
        f.truncate(2 << 20)
    assert quor("verify", str(big), *key, "--max-size", "1", code=1).stdout.endswith(
        "larger than 1 MB (--max-size MB raises it); not read\n")
    assert "not a timesheet document" in quor("verify", str(big), *key, code=1).stdout
    keys = tmp_path / "keys"
    keys.mkdir()
    with open(keys / "alice.pub", "wb") as f:
        f.truncate(1 << 20)
    assert "alice.pub: larger than a public key file; not read" in quor(
        "verify", str(received / "good.json"), "--keys", str(keys), code=2).stderr
