import zoneinfo

import pytest

from quor_core import models


def test_from_dict_reads_zone_and_roles():
    config = models.Config.from_dict(
        {"timezone": "Europe/London",
         "role": [{"name": "dev", "config": {"rate": 1.5, "tags": ["a"], "deep": {"n": 1}}},
                  {"name": "bare"}],
         "ignored": True})
    assert config.timezone == zoneinfo.ZoneInfo("Europe/London")
    assert [r.name for r in config.roles] == ["dev", "bare"]
    assert config.roles[0].config == {"rate": 1.5, "tags": ["a"], "deep": {"n": 1}}
    assert config.roles[1].config == {}
    assert repr(config.roles[0]) == "Role(name=dev)"


def test_repr():
    assert repr(models.Config.from_dict({"timezone": "UTC"})) == "Config(timezone=UTC, roles=0)"


@pytest.mark.parametrize("data, message", [
    ({}, "missing field `timezone`"),
    ({"timezone": "Mars/Base"}, "'Mars/Base' is not a valid timezone"),
    ({"timezone": "UTC", "role": [{"config": {}}]}, "missing field `name`"),
    ({"timezone": 5}, "invalid type: integer, expected a string"),
])
def test_from_dict_errors(data, message):
    with pytest.raises(ValueError) as info:
        models.Config.from_dict(data)
    assert str(info.value) == message


def test_from_dict_refuses_non_dict():
    with pytest.raises(TypeError, match="^argument 'dict'"):
        models.Config.from_dict([("timezone", "UTC")])


def test_datetime_settings_round_trip_as_private_tables():
    when = {"$__toml_private_datetime": "2024-01-02T03:04:05Z"}
    config = models.Config.from_dict(
        {"timezone": "UTC", "role": [{"name": "x", "config": {"when": when}}]})
    assert config.roles[0].config == {"when": when}
