"""Workspaces over ledgers written in Python."""
import datetime
import posixpath

import pytest

import quor_core
from quor_core import Workspace

CONFIG = 'timezone = "America/New_York"\nrole = []\n'


class MemoryLedger:
    """A ledger held in a dict of path to bytes."""

    def __init__(self, base="/mem"):
        self.base = base
        self.files = {posixpath.join(base, "config.toml"): CONFIG.encode()}
        self.calls = []

    def base_dir(self):
        return self.base

    def read_bytes(self, path):
        self.calls.append(("read_bytes", path))
        return self.files[path]

    def read_string(self, path):
        self.calls.append(("read_string", path))
        return self.files[path].decode()

    def write_bytes(self, path, data):
        self.files[path] = bytes(data)

    def write_string(self, path, text):
        self.files[path] = text.encode()

    def delete(self, path):
        del self.files[path]

    def exists(self, path):
        return path in self.files

    def create_dir_all(self, path):
        pass

    def list_files(self, dir, pattern):
        return sorted(p for p in self.files if posixpath.dirname(p) == dir)


def test_memory_ledger_opens_and_storage_view_uses_its_base_dir():
    obj = MemoryLedger()
    ws = Workspace(storage=obj)
    assert repr(ws) == "Workspace(timezone=America/New_York)"
    assert obj.calls == [("read_string", "/mem/config.toml")]
    view = ws.storage()
    assert view.log_dir() == "/mem/logs"
    assert view.exists("/mem/config.toml") is True
    assert view.list_files("/mem", "*") == ["/mem/config.toml"]


def test_file_system_storage_object_is_used_directly(ledger):
    ws = Workspace(quor_core.FileSystemStorage.at_path(str(ledger)))
    assert ws.storage().base_dir() == str(ledger)


class NoReadString:
    def base_dir(self):
        return "/x"


class NoBaseDir:
    def read_string(self, path):
        return CONFIG


class BytesConfig(MemoryLedger):
    def read_string(self, path):
        return CONFIG.encode()


class Raising(MemoryLedger):
    def read_string(self, path):
        raise KeyError(path)


@pytest.mark.parametrize("obj, message", [
    (NoReadString(), "Failed to call read_string"),
    (BytesConfig(), "read_string must return str"),
    (Raising(), "Failed to call read_string"),
])
def test_constructor_failures(obj, message):
    with pytest.raises(RuntimeError) as info:
        Workspace(storage=obj)
    assert str(info.value) == message


def test_missing_base_dir_is_an_internal_failure():
    with pytest.raises(quor_core.InternalError, match="^Failed to call base_dir"):
        Workspace(storage=NoBaseDir())


class Denying(MemoryLedger):
    """Raises PermissionError("denied") from the methods named in `denied`."""

    def __init__(self):
        super().__init__()
        self.denied = set()
        self.raised = []

    def check(self, method):
        if method in self.denied:
            self.raised.append(PermissionError("denied"))
            raise self.raised[-1]

    def base_dir(self):
        self.check("base_dir")
        return super().base_dir()

    def read_string(self, path):
        self.check("read_string")
        return super().read_string(path)

    def write_string(self, path, text):
        self.check("write_string")
        super().write_string(path, text)

    def exists(self, path):
        self.check("exists")
        return super().exists(path)


DAY = datetime.date(2025, 3, 4)


@pytest.mark.parametrize("method, call, exception, message", [
    ("read_string", lambda obj, ws: Workspace(storage=obj), RuntimeError,
     "Failed to call read_string"),
    ("read_string", lambda obj, ws: ws.logs.get_log(DAY), ValueError,
     "Failed to read log file for 2025-03-04"),
    ("write_string", lambda obj, ws: ws.logs.write_log(quor_core.models.Log(DAY, "UTC", []), {}),
     ValueError, "Failed to write log for 2025-03-04"),
    ("exists", lambda obj, ws: ws.logs.log_exists(DAY), quor_core.InternalError,
     "Failed to call exists"),
    ("base_dir", lambda obj, ws: ws.storage().log_dir(), quor_core.InternalError,
     "Failed to call base_dir"),
])
def test_a_storage_objects_exception_is_the_cause(method, call, exception, message):
    obj = Denying()
    ws = Workspace(storage=obj)
    ws.logs.write_log(quor_core.models.Log(DAY, "UTC", []), {})
    obj.denied.add(method)
    with pytest.raises(exception) as info:
        call(obj, ws)
    assert str(info.value).startswith(message)
    assert info.value.__cause__ is obj.raised[-1]
    assert str(info.value.__cause__) == "denied"
    # Its text also rides along: in the notes, or in the internal failure's full text.
    shown = [str(info.value)] if exception is quor_core.InternalError else info.value.__notes__
    assert shown[-1].endswith("PermissionError: denied")
    # A call on a day's file names the file, as the file-system storage does.
    if message.startswith("Failed to read log"):
        assert shown[-2] == f"Path: {obj.base}/logs/2025-03-04.toml", shown


class Stopping(Denying):
    """Raises `stop` (Ctrl-C, an exit) from the methods named in `denied`."""

    def __init__(self, stop):
        super().__init__()
        self.stop = stop

    def check(self, method):
        if method in self.denied:
            raise self.stop


@pytest.mark.parametrize("stop", [KeyboardInterrupt(), SystemExit(2), GeneratorExit()])
@pytest.mark.parametrize("method, call", [
    ("read_string", lambda ws: ws.logs.get_log(DAY)),
    ("write_string", lambda ws: ws.logs.write_log(quor_core.models.Log(DAY, "UTC", []), {})),
    ("exists", lambda ws: ws.logs.log_exists(DAY)),
])
def test_a_request_to_stop_raised_in_a_storage_object_passes_through(method, call, stop):
    obj = Stopping(stop)
    ws = Workspace(storage=obj)
    ws.logs.write_log(quor_core.models.Log(DAY, "UTC", []), {})
    obj.denied.add(method)
    with pytest.raises(type(stop)) as info:
        call(ws)
    assert info.value is stop


class IntExists(MemoryLedger):
    def exists(self, path):
        return 1


class TupleList(MemoryLedger):
    def list_files(self, dir, pattern):
        return tuple(super().list_files(dir, pattern))


class StrList(MemoryLedger):
    def list_files(self, dir, pattern):
        return "/mem/config.toml"


def test_result_checks_through_the_storage_view():
    with pytest.raises(quor_core.InternalError, match="^exists must return bool"):
        Workspace(storage=IntExists()).storage().exists("/mem/x")
    assert Workspace(storage=TupleList()).storage().list_files("/mem", "*") == ["/mem/config.toml"]
    with pytest.raises(RuntimeError, match="^list_files must return list of str$"):
        Workspace(storage=StrList()).storage().list_files("/mem", "*")


class Reentrant(MemoryLedger):
    """Calls a blocking method of the module from inside a storage call."""

    def __init__(self, inner):
        super().__init__()
        self.inner = inner

    def read_string(self, path):
        return self.inner.read_string(path)


def test_reentrant_blocking_call_is_refused(ledger):
    obj = Reentrant(quor_core.FileSystemStorage.at_path(str(ledger)))
    obj.base = str(ledger)
    with pytest.raises(quor_core.InternalError):
        Workspace(storage=obj)


class ResumesInternal(MemoryLedger):
    def read_string(self, path):
        raise quor_core.InternalError("boom from inside")


def test_internal_failure_from_python_passes_through_unchanged(capfd):
    with pytest.raises(quor_core.InternalError) as info:
        Workspace(storage=ResumesInternal())
    assert str(info.value) == "boom from inside"
    assert "boom from inside" in capfd.readouterr().err


def test_identity_manager_over_a_python_ledger():
    obj = MemoryLedger()
    manager = quor_core.managers.IdentityManager(obj)
    keys = manager.create_identity("bob", False)
    assert obj.files["/mem/keys/id_bob"].decode().strip() != ""
    assert manager.get_identity("bob") == keys["signing_key"]


class DotDotListing(MemoryLedger):
    def list_files(self, dir, pattern):
        return [dir + "/.."]


def test_identity_listing_refuses_a_path_without_a_file_name():
    manager = quor_core.managers.IdentityManager(DotDotListing())
    with pytest.raises(RuntimeError, match="^Invalid filename in identity directory"):
        manager.list_identities()
