import subprocess
import sys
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


def _run_isolated(code: str) -> subprocess.CompletedProcess:
    """Runs `code` in a fresh interpreter, so that a crash fails one test only."""
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=120)


@pytest.mark.parametrize("build", [
    "x = []\nfor _ in range(50_000): x = [x]",
    "x = {}\nfor _ in range(50_000): x = {'k': x}",
    "x = []\nx.append(x)",
])
def test_deep_nesting_is_a_value_error_not_a_crash(build):
    code = build + """
from quor_core import models
try:
    models.Config.from_dict({"timezone": "UTC", "role": [{"name": "r", "config": {"x": x}}]})
except ValueError as e:
    print(e)
"""
    result = _run_isolated(code)
    assert (result.returncode, result.stdout) == (0, "nesting too deep (more than 256 levels)\n")


def test_nesting_up_to_the_limit_converts_both_ways():
    def nested(levels):
        x = "leaf"
        for _ in range(levels):
            x = [x]
        return x

    # The document, the role list, the role and its config take four levels.
    deepest = nested(252)
    config = models.Config.from_dict(
        {"timezone": "UTC", "role": [{"name": "r", "config": {"x": deepest}}]})
    assert config.roles[0].config == {"x": deepest}
    with pytest.raises(ValueError, match=r"^nesting too deep \(more than 256 levels\)$"):
        models.Config.from_dict(
            {"timezone": "UTC", "role": [{"name": "r", "config": {"x": nested(253)}}]})


@pytest.mark.parametrize("value", [2**70, -2**63 - 1])
def test_integer_beyond_64_bits_is_named_in_the_error(value):
    with pytest.raises(ValueError) as info:
        models.Config.from_dict({"timezone": "UTC", "role": [{"name": "r", "config": {"n": value}}]})
    assert str(info.value) == f"integer {value} is out of range: TOML integers are signed 64-bit"
