import base64
import hashlib
import pathlib
import stat

import pytest

import quor_core
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

from quor_core import FileSystemStorage, managers

IdentityManager = managers.IdentityManager


@pytest.fixture
def keys(ledger: pathlib.Path) -> pathlib.Path:
    return ledger / "keys"


@pytest.fixture
def manager(ledger: pathlib.Path) -> managers.IdentityManager:
    return IdentityManager(FileSystemStorage.at_path(str(ledger)))


def public_key_of(secret: bytes) -> bytes:
    key = Ed25519PrivateKey.from_private_bytes(secret).public_key()
    return key.public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)


def test_create_writes_owner_only_base64_files(manager, keys):
    created = manager.create_identity("alice")
    assert list(created) == ["signing_key", "verifying_key"]
    secret, public = created["signing_key"], created["verifying_key"]
    assert len(secret) == 32 and public == public_key_of(secret)
    assert (keys / "id_alice").read_text() == base64.b64encode(secret).decode()
    assert (keys / "id_alice.pub").read_text() == base64.b64encode(public).decode()
    assert stat.S_IMODE((keys / "id_alice").stat().st_mode) == 0o600
    assert stat.S_IMODE(keys.stat().st_mode) == 0o700
    assert manager.identity_exists("alice") is True
    assert manager.get_identity("alice") == secret
    assert manager.list_identities() == {"alice": secret}


def test_the_public_identity_is_the_verifying_key_and_its_id(manager, keys):
    created = manager.create_identity("alice")
    public = created["verifying_key"]
    assert manager.get_public_identity("alice") == {
        "verifying_key": public, "key_id": "ed25519:" + hashlib.sha256(public).hexdigest()}
    assert manager.get_public_identity("bob") is None


def test_create_existing_needs_overwrite(manager, keys):
    first = manager.create_identity("alice")
    with pytest.raises(RuntimeError, match="^Identity 'alice' already exists$"):
        manager.create_identity("alice")
    assert manager.get_identity("alice") == first["signing_key"]
    second = manager.create_identity("alice", overwrite=True)
    assert second["signing_key"] != first["signing_key"]
    assert manager.get_identity("alice") == second["signing_key"]


def test_missing_identity(manager, keys):
    assert manager.get_identity("bob") is None
    assert manager.identity_exists("bob") is False
    assert manager.list_identities() == {}
    with pytest.raises(RuntimeError, match="^Identity 'bob' does not exist$"):
        manager.delete_identity("bob")


def test_delete_removes_both_files(manager, keys):
    manager.create_identity("alice")
    assert manager.delete_identity("alice") is None
    assert list(keys.iterdir()) == []


def test_malformed_key_file_fails_every_lookup(manager, keys):
    manager.create_identity("alice")
    (keys / "id_short").write_text(base64.b64encode(b"k" * 16).decode() + "\n")
    message = "^Invalid key length for identity 'short': expected 32 bytes, got 16$"
    with pytest.raises(RuntimeError, match=message):
        manager.list_identities()
    with pytest.raises(RuntimeError, match=message):
        manager.get_identity("alice")
    assert manager.identity_exists("short") is True


@pytest.mark.parametrize("name", ["", ".", "..", "../escape", "a/b", "nul\x00x"])
def test_unsafe_names_are_refused(manager, keys, name):
    # A NUL is shown escaped, so that the message does not stop at it.
    message = "Invalid identity name '{}'".format(name.replace("\x00", "\\0"))
    for call in (lambda: manager.create_identity(name, True), lambda: manager.get_identity(name),
                 lambda: manager.identity_exists(name), lambda: manager.delete_identity(name)):
        with pytest.raises(RuntimeError) as info:
            call()
        assert str(info.value) == message
    assert list(keys.iterdir()) == []


def test_argument_types(manager, ledger):
    # Any object is taken as a storage; one without the methods fails when used.
    with pytest.raises(quor_core.InternalError, match="^Failed to call base_dir"):
        IdentityManager(str(ledger)).create_identity("x")
    with pytest.raises(TypeError, match="^argument 'name'"):
        manager.get_identity(5)
    with pytest.raises(TypeError):
        IdentityManager()
