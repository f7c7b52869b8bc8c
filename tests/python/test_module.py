import importlib
import inspect
import pathlib
import struct
import sys
import tomllib

import pytest

import quor_core
from quor_core import models


def siphash13(data: bytes) -> int:
    """An independent SipHash-1-3 with an all-zero key."""
    mask = (1 << 64) - 1

    def rotl(x: int, b: int) -> int:
        return ((x << b) | (x >> (64 - b))) & mask

    v = [0x736F6D6570736575, 0x646F72616E646F6D, 0x6C7967656E657261, 0x7465646279746573]

    def sipround() -> None:
        v[0] = (v[0] + v[1]) & mask; v[1] = rotl(v[1], 13) ^ v[0]; v[0] = rotl(v[0], 32)
        v[2] = (v[2] + v[3]) & mask; v[3] = rotl(v[3], 16) ^ v[2]
        v[0] = (v[0] + v[3]) & mask; v[3] = rotl(v[3], 21) ^ v[0]
        v[2] = (v[2] + v[1]) & mask; v[1] = rotl(v[1], 17) ^ v[2]; v[2] = rotl(v[2], 32)

    tail = len(data) % 8
    blocks = [struct.unpack("<Q", data[i:i + 8])[0] for i in range(0, len(data) - tail, 8)]
    last = (len(data) & 0xFF) << 56
    for i, byte in enumerate(data[len(data) - tail:]):
        last |= byte << (8 * i)
    for m in blocks + [last]:
        v[3] ^= m
        sipround()
        v[0] ^= m
    v[2] ^= 0xFF
    for _ in range(3):
        sipround()
    h = v[0] ^ v[1] ^ v[2] ^ v[3]
    return h - (1 << 64) if h >= 1 << 63 else h


def test_registration_order():
    assert quor_core.__all__ == [
        "hello_world", "version", "models", "managers", "Workspace", "FileSystemStorage",
        "Storage", "Filter", "query_sessions", "start_watching", "QuorEvent", "EventStream",
        "SignatureCheck", "TimesheetVerification", "verify_timesheet",
        "UninitializedLedgerError", "InternalError"]
    assert models.__all__ == [
        "Config", "Role", "Session", "Log", "Plan", "TimesheetMeta", "Timesheet",
        "SubmittableTimesheet", "Toy"]
    assert quor_core.managers.__all__ == [
        "IdentityManager", "LogManager", "PlanManager", "PluginManager", "TimesheetManager"]
    for name in quor_core.__all__:
        assert hasattr(quor_core, name)
    for name in models.__all__:
        assert not hasattr(quor_core, name)


def test_submodules_are_plain_attributes():
    assert "quor_core.models" not in sys.modules
    with pytest.raises(ModuleNotFoundError):
        importlib.import_module("quor_core.models")
    assert quor_core.models.Toy is models.Toy
    assert not hasattr(quor_core, "Toy")


def test_version_text_is_stable():
    first, second = quor_core.version(), quor_core.version()
    assert first == second
    # The package version is read from pyproject.toml at build time.
    with open(pathlib.Path(__file__).parents[2] / "pyproject.toml", "rb") as f:
        assert first.startswith(tomllib.load(f)["project"]["version"] + " (")
    stamp = first.rsplit("-dirty, ", 1)[1]
    assert stamp.endswith("Z)") and len(stamp) == len("2026-03-21T12:32:09.000000000Z)")
    commit = first.split(" ")[2].removesuffix("-dirty,")
    assert len(commit) == 40 and all(c in "0123456789abcdef" for c in commit)
    assert isinstance(quor_core.hello_world(), str)


def test_exception_types():
    err = quor_core.UninitializedLedgerError
    assert issubclass(err, Exception) and err.__module__ == "quor_core"
    assert err.__doc__ == "Raised when attempting to use a quor ledger that has not been initialized."
    assert issubclass(quor_core.InternalError, BaseException)
    assert not issubclass(quor_core.InternalError, Exception)


def test_bare_type_names_and_no_constructor():
    assert repr(quor_core.FileSystemStorage) == "<class 'FileSystemStorage'>"
    assert models.Toy.__module__ == "builtins"
    for cls in (quor_core.FileSystemStorage, models.Config, models.Role):
        with pytest.raises(TypeError):
            cls()


def test_text_signatures_and_argument_matching():
    toy = models.Toy("a")
    assert models.Toy.toy.__text_signature__ == "($self, word)"
    assert str(inspect.signature(toy.toy)) == "(word)"
    assert str(inspect.signature(models.Toy)) == "(word)"
    cases = [
        ((), {}, "toy() missing 1 required positional argument: 'word'"),
        (("a", "b"), {}, "toy() takes 1 positional argument but 2 were given"),
        ((), {"bogus": 1}, "toy() got an unexpected keyword argument 'bogus'"),
        (("a",), {"word": "b"}, "toy() got multiple values for argument 'word'"),
    ]
    for args, kwargs, message in cases:
        with pytest.raises(TypeError) as info:
            toy.toy(*args, **kwargs)
        assert str(info.value) == message
    with pytest.raises(TypeError, match="^argument 'word'"):
        toy.toy(5)


def test_toy_equality_prints_and_orderings_refuse(capsys):
    a, b = models.Toy("same"), models.Toy("same")
    assert a == b
    assert capsys.readouterr().out == "I'm __eq__ing!\n"
    assert (a == 1) is False
    assert capsys.readouterr().out == ""
    with pytest.raises(TypeError):
        a < b  # noqa: B015
    assert a.toy("other").word == "other" and a.word == "same"


@pytest.mark.parametrize("word", ["", "a", "same", "eight by", "a longer word over 16 bytes", "é"])
def test_toy_hash_is_siphash13(word, capsys):
    expected = siphash13(word.encode() + b"\xff")
    if expected == -1:
        expected = -2
    assert hash(models.Toy(word)) == expected
    assert capsys.readouterr().out == "I'm hashing!\n"


@pytest.mark.parametrize("cls", [models.Toy, models.Session, models.Log, models.Plan,
                                 models.Timesheet, quor_core.Workspace])
def test_bare_new_is_refused_but_subclasses_construct(cls):
    # An object made by __new__ alone would hold an unconstructed value.
    with pytest.raises(TypeError, match="created by calling the class"):
        cls.__new__(cls)


def test_subclass_of_a_model_constructs():
    class Word(models.Toy):
        pass

    assert Word("w").hello() == "w"
