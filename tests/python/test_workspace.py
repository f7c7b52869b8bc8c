import datetime
import zoneinfo

import pytest

import quor_core
from quor_core import Workspace


def test_missing_ledger_tells_how_to_create_one(no_ledger_env):
    with pytest.raises(quor_core.UninitializedLedgerError) as info:
        Workspace()
    assert str(info.value) == (
        f"No quor directory found at {no_ledger_env / '.quor'}. Run 'quor init' to create one.")


def test_quor_dir_without_config_is_a_runtime_error(tmp_path, monkeypatch):
    monkeypatch.setenv("QUOR_DIR", str(tmp_path))
    with pytest.raises(RuntimeError) as info:
        Workspace()
    assert not isinstance(info.value, quor_core.UninitializedLedgerError)
    assert str(info.value) == f"Failed to read file: {tmp_path / 'config.toml'}"


def test_invalid_config(ledger):
    (ledger / "config.toml").write_text("timezone = 3\n")
    with pytest.raises(RuntimeError, match="^Failed to parse config: invalid type"):
        Workspace()


def test_opens_initialised_ledger(ledger):
    ws = Workspace()
    assert ws.timezone() == zoneinfo.ZoneInfo("Europe/London")
    assert repr(ws) == "Workspace(timezone=Europe/London)"
    assert repr(ws.config()) == "Config(timezone=Europe/London, roles=0)"
    assert ws.storage().log_dir() == str(ledger / "logs")
    assert ws.storage().base_dir() == str(ledger)


def test_now_and_today(ledger):
    ws = Workspace()
    now = ws.now()
    assert now.tzinfo == zoneinfo.ZoneInfo("Europe/London")
    assert abs(now - datetime.datetime.now(datetime.timezone.utc)) < datetime.timedelta(seconds=5)
    today = ws.today()
    assert today == now.date() or today == now.date() + datetime.timedelta(days=1)


def test_natural_parsers(ledger):
    ws = Workspace()
    assert ws.parse_natural_date(None) == ws.today()
    assert ws.parse_natural_date("yesterday") == ws.today() - datetime.timedelta(days=1)
    assert ws.parse_natural_date("2025-03-04") == datetime.date(2025, 3, 4)
    assert abs(ws.parse_natural_datetime(None) - ws.now()) < datetime.timedelta(seconds=5)
    with pytest.raises(ValueError):
        ws.parse_natural_date("the day after never")
    with pytest.raises(TypeError, match="^argument 'date_str'"):
        ws.parse_natural_date(5)
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'date_str'"):
        ws.parse_natural_date()


def test_parse_natural_datetime_documents_only_forms_that_can_succeed(ledger):
    ws = Workspace()
    doc = Workspace.parse_natural_datetime.__doc__
    for never in ["yesterday", "days ago", "last monday", "April 1"]:
        assert never not in doc
    for form in ["now", "09:30", "3pm", "3:15pm", "noon", "midnight", "today", "today 14:30"]:
        assert form in doc
        assert ws.parse_natural_datetime(form).date() == ws.today(), form


def test_identities_share_the_workspace_manager(ledger):
    ws = Workspace()
    first, second = ws.identities, ws.identities
    assert first is not second
    first.create_identity("alice", False)
    assert second.identity_exists("alice")
    assert (ledger / "keys" / "id_alice").exists()
