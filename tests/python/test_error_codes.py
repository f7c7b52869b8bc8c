"""The module's exceptions name their cause in `code`; the type stays the
one the area fixes, and neither is read from the message's words."""
import datetime
import os
import textwrap

import pytest

import quor_core
from quor_core import FileSystemStorage, Workspace
from test_py_storage import MemoryLedger


def start_twice_out_of_order(ws):
    ws.logs.start_session(title="late", start_time=ws.now() - datetime.timedelta(minutes=1))
    ws.logs.start_session(title="early", start_time=ws.now() - datetime.timedelta(minutes=2))


def write_stale_log(ws):
    ws.logs.start_session(title="first")
    stale = ws.logs.get_log(ws.today())
    ws.logs.start_session(title="second")
    ws.logs.write_log(stale, {})


def read_a_day_file_of_another_date(ws):
    day = datetime.date(2020, 1, 1)
    other = quor_core.models.Log(day + datetime.timedelta(days=1), "Europe/London", [])
    with open(os.path.join(ws.storage().log_dir(), "2020-01-01.toml"), "w") as out:
        out.write(other.to_log_file({}))
    ws.logs.get_log(day)


def a_sheet(audience="a"):
    return quor_core.models.Timesheet(
        date=datetime.date(2025, 3, 4),
        compiled=datetime.datetime(2025, 3, 4, 18, tzinfo=datetime.timezone.utc),
        timezone="UTC", meta=quor_core.models.TimesheetMeta(audience))


class WrongTypes(MemoryLedger):
    def read_string(self, path):
        return 3


def write_through_link_outside(ws):
    outside = os.path.dirname(ws.storage().base_dir())
    os.symlink(outside, os.path.join(ws.storage().base_dir(), "out"))
    FileSystemStorage.at_path(ws.storage().base_dir()).write_string(
        os.path.join(ws.storage().base_dir(), "out", "x.toml"), "")


@pytest.mark.parametrize("act, kind, code", [
    (lambda ws: ws.logs.stop_current_session(), ValueError, "conflict"),
    (start_twice_out_of_order, ValueError, "conflict"),
    (lambda ws: ws.logs.start_session(start_time=ws.now() + datetime.timedelta(hours=1)),
     ValueError, "invalid_input"),
    (lambda ws: ws.logs.start_session(title="x", trackers=["acme:NOPE"]), ValueError, "not_found"),
    (write_stale_log, ValueError, "changed_since_read"),
    (lambda ws: ws.logs.read_log_raw(datetime.date(2020, 1, 1)), FileNotFoundError, "not_found"),
    (lambda ws: ws.identities.delete_identity("nobody"), RuntimeError, "not_found"),
    (lambda ws: ws.identities.create_identity("../x"), RuntimeError, "invalid_input"),
    (write_through_link_outside, RuntimeError, "refused"),
    (lambda ws: ws.parse_natural_date("the day after never"), ValueError, "invalid_input"),
    (lambda ws: quor_core.models.Log(ws.today(), "Nowhere/Atlantis", []), ValueError,
     "invalid_input"),
    (read_a_day_file_of_another_date, ValueError, "invalid_input"),
    (lambda ws: ws.timesheets.sign_timesheet(a_sheet(), ["nobody"]), RuntimeError, "not_found"),
    (lambda ws: Workspace(storage=WrongTypes()), RuntimeError, "invalid_input"),
], ids=["none-running", "overlap", "future", "unknown-tracker", "stale", "missing-day",
        "missing-identity", "bad-name", "outside", "bad-date-text", "bad-zone", "another-date",
        "no-signing-key", "storage-answer"])
def test_core_failures_carry_their_code_beside_the_fixed_type(ledger, act, kind, code):
    with pytest.raises(kind) as info:
        act(Workspace())
    assert type(info.value) is kind
    assert info.value.code == quor_core.error_code(info.value) == code


@pytest.mark.parametrize("setup, kind, code", [
    (lambda tmp, env: env.setenv("HOME", str(tmp)), quor_core.UninitializedLedgerError,
     "uninitialized"),
    (lambda tmp, env: env.setenv("QUOR_DIR", str(tmp)), RuntimeError, "not_found"),
    (lambda tmp, env: (env.setenv("QUOR_DIR", str(tmp)),
                       (tmp / "config.toml").write_text("timezone = 3\n")),
     RuntimeError, "invalid_input"),
])
def test_opening_a_ledger(tmp_path, monkeypatch, setup, kind, code):
    monkeypatch.delenv("QUOR_DIR", raising=False)
    setup(tmp_path, monkeypatch)
    with pytest.raises(kind) as info:
        Workspace()
    assert type(info.value) is kind
    assert info.value.code == code


class RaisingLedger(MemoryLedger):
    def __init__(self, error):
        super().__init__()
        self.error = error

    def read_string(self, path):
        raise self.error


# Each failure's message holds the words of the missing ledger's; only a
# missing ledger is one.
@pytest.mark.parametrize("open_ledger, code", [
    (lambda tmp, env: (env.setenv("QUOR_DIR", str(tmp)), (tmp / "config.toml").write_text(
        'timezone = "No quor directory found"\n'), Workspace()), "invalid_input"),
    (lambda tmp, env: (env.setenv("QUOR_DIR", str(tmp / "No quor directory found")),
                       (tmp / "No quor directory found").mkdir(), Workspace()), "not_found"),
    (lambda tmp, env: Workspace(storage=RaisingLedger(
        PermissionError("No quor directory found at /mem"))), "io"),
    (lambda tmp, env: Workspace(storage=RaisingLedger(
        FileNotFoundError("No quor directory found at /mem"))), "not_found"),
    (lambda tmp, env: Workspace(storage=RaisingLedger(
        KeyError("No quor directory found at /mem"))), "unspecified"),
])
def test_the_type_does_not_follow_words_in_the_message(tmp_path, monkeypatch, open_ledger, code):
    with pytest.raises(RuntimeError) as info:
        open_ledger(tmp_path, monkeypatch)
    assert "No quor directory found" in str(info.value) + "".join(info.value.__notes__)
    assert not isinstance(info.value, quor_core.UninitializedLedgerError)
    assert info.value.code == code


def test_the_bindings_own_argument_checks_carry_no_code(ledger):
    with pytest.raises(TypeError) as info:
        Workspace().logs.start_session(title=3)
    assert not hasattr(info.value, "code")


NAMELESS = """
from quor_core.plugins import Audience

class Nameless(Audience):
    @property
    def id(self):
        raise LookupError("zulu")

    @id.setter
    def id(self, value):
        pass

    def compile_time_sheet(self, log): ...
    def submit_timesheet(self, timesheet): ...
"""


# A plugin's exception becomes the cause only of the error that wraps it:
# here the plugin raised on the way (its id), and the error that follows
# merely repeats its words, in the audience id a caller gave.
def test_a_message_that_repeats_a_plugins_exception_does_not_take_it_as_cause(ledger):
    plugin = ledger / "plugins" / "nameless" / "plugin" / "plugin.py"
    plugin.parent.mkdir(parents=True)
    plugin.write_text(textwrap.dedent(NAMELESS))
    (ledger / "remotes" / "x.toml").write_text('id = "x"\nplugin = "nameless"\n')
    ws = Workspace()
    with pytest.raises(RuntimeError) as info:
        ws.timesheets.submit(a_sheet("LookupError: zulu"))
    assert str(info.value) == "No audience found for LookupError: zulu"
    assert info.value.code == "not_found"
    assert info.value.__cause__ is None


@pytest.mark.parametrize("error", [ValueError("plain"), SystemExit(3), KeyError("code")])
def test_error_code_is_none_for_exceptions_the_core_did_not_raise(error):
    assert quor_core.error_code(error) is None  # SystemExit's own `code` is its exit status
