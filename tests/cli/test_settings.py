"""The ledger's settings by command: `init --timezone` and `quor config`,
which edits config.toml in place."""
import datetime
import tomllib

import pytest

import quor_core

from cli_helpers import at

KEPT = '''# The laptop's ledger.
timezone = "Europe/London"   # where I work
long_session_hours = 12
custom = "kept"  # another reader's key

# Roles, each with its settings.
[[role]]
name = "engineer"
[role.config]
rate = 80
'''


def test_init_takes_a_zone_or_the_systems(quor, tmp_path, monkeypatch):
    monkeypatch.setenv("TZ", "Asia/Tokyo")
    assert "Time zone: Asia/Tokyo" in quor("init", str(tmp_path / "system"),
                                                 "--no-history").stdout
    out = quor("init", str(tmp_path / "berlin"), "--timezone", "Europe/Berlin",
               "--no-history").stdout
    assert "Time zone: Europe/Berlin" in out
    config = (tmp_path / "berlin" / "config.toml").read_text()
    assert tomllib.loads(config) == {"timezone": "Europe/Berlin", "role": []}

    refused = quor("init", str(tmp_path / "nowhere"), "--timezone", "Europe/Atlantis", code=2)
    assert "'Europe/Atlantis' is not a time zone" in refused.stderr
    assert not (tmp_path / "nowhere").exists()


def test_config_shows_and_sets_keeping_the_rest_of_the_file(quor, ledger):
    path = ledger / "config.toml"
    path.write_text(KEPT)
    assert quor("config").stdout == 'timezone = "Europe/London"\nlong_session_hours = 12\n'
    assert quor("config", "timezone").stdout == "Europe/London\n"
    assert quor("config", "custom").stdout == 'custom = "kept"\n'

    out = quor("config", "timezone", "Europe/Berlin").stdout
    assert out.splitlines() == [
        'Set timezone to "Europe/Berlin" (was "Europe/London")',
        "Days already recorded keep the zone they were written in; new days use this one."]
    assert path.read_text() == KEPT.replace('"Europe/London"   #', '"Europe/Berlin"   #')
    quor("config", "long_session_hours", "9.5")
    assert path.read_text() == KEPT.replace('"Europe/London"', '"Europe/Berlin"').replace(
        "long_session_hours = 12", "long_session_hours = 9.5")
    assert quor_core.Workspace().config().roles[0].config == {"rate": 80}
    assert str(quor_core.Workspace().timezone()) == "Europe/Berlin"


def test_a_setting_the_file_lacks_is_added_before_its_tables(quor, ledger):
    path = ledger / "config.toml"
    path.write_text('timezone = "UTC"\n\n# roles\n[[role]]\nname = "a"\n')
    assert quor("config", "long_session_hours").stdout == "12 (the default)\n"
    quor("config", "long_session_hours", "10")
    assert path.read_text() == (
        'timezone = "UTC"\nlong_session_hours = 10\n\n# roles\n[[role]]\nname = "a"\n')
    path.write_text('timezone = "UTC"')  # no line end
    quor("config", "long_session_hours", "8")
    assert path.read_text() == 'timezone = "UTC"\nlong_session_hours = 8\n'


@pytest.mark.parametrize("args, code, message", [
    (["timezone", "Mars/Olympus"], 2, "'Mars/Olympus' is not a time zone"),
    (["long_session_hours", "0"], 2, "'0' is not a number of hours"),
    (["long_session_hours", "nan"], 2, "'nan' is not a number of hours"),
    (["timezon", "UTC"], 1, "No setting 'timezon': the settings are timezone, "
                            "long_session_hours. Did you mean 'timezone'?"),
    (["role", "x"], 1, "No setting 'role'"),
])
def test_config_refuses_bad_values_and_changes_nothing(quor, ledger, args, code, message):
    before = (ledger / "config.toml").read_text()
    assert message in quor("config", *args, code=code).stderr
    assert (ledger / "config.toml").read_text() == before


def test_config_mends_a_zone_the_workspace_refuses(quor, ledger):
    (ledger / "config.toml").write_text('timezone = "Europe/Londn"\nrole = []\n')
    quor("status", code=1)
    quor("config", "timezone", "Europe/London")
    quor("status")


def test_a_long_session_hours_set_by_config_is_the_one_status_uses(quor, ledger, clock):
    monday = datetime.date(2026, 12, 14)
    clock.set(at(monday, 12))
    quor("start", "Build", "--at", "9:00")
    assert "running for" not in quor("status").stderr
    quor("config", "long_session_hours", "2.5")
    assert "Build has been running for 3:00" in quor("status").stderr
