"""Settings files that travel by sync (config.toml, rates.toml) are read by the
core's reader: a dotted key nested far too deep is one line naming the file,
at once, and what a file holds reads as Python's own TOML reader gives it."""
import datetime

import pytest

from quor_cli import tomlread

DEEP = ".".join(["a"] * 20000) + " = 1\n"


@pytest.mark.parametrize("name, head, args, said", [
    ("config.toml", 'timezone = "UTC"\nlong_session_hours = 5\n', ["status"],
     "Error: Failed to parse config: "),
    ("config.toml", 'timezone = "UTC"\nlong_session_hours = 5\n', ["config"],
     "Error: {path}: not valid TOML: "),
    ("config.toml", 'timezone = "UTC"\n', ["config", "long_session_hours", "3"],
     "Error: {path}: not valid TOML: "),
    ("rates.toml", 'currency = "EUR"\n', ["report", "--amounts"],
     "Error: {path}: not valid TOML: "),
])
def test_a_key_nested_too_deep_is_one_line(quor, ledger, name, head, args, said):
    path = ledger / name
    path.write_text(head + DEEP)
    [line] = quor(*args, code=1).stderr.splitlines()
    assert line.startswith(said.format(path=path)) and "nesting too deep" in line
    assert path.read_text() == head + DEEP


def test_check_names_a_rates_file_that_does_not_read(quor, ledger):
    (ledger / "rates.toml").write_text('currency = "EUR"\n' + DEEP)
    [line] = quor("check", code=1).stdout.splitlines()
    assert line.startswith("rates.toml: does not read: not valid TOML: ")


@pytest.mark.parametrize("text, value", [
    ("v = 2025-03-04", datetime.date(2025, 3, 4)),
    ("v = 07:32:00.5", datetime.time(7, 32, 0, 500000)),
    ("v = 1979-05-27T07:32:00", datetime.datetime(1979, 5, 27, 7, 32)),
    ("v = 1979-05-27T07:32:00-01:30", datetime.datetime(
        1979, 5, 27, 7, 32, tzinfo=datetime.timezone(-datetime.timedelta(hours=1, minutes=30)))),
    ("v = [{ d = 2025-03-04 }]", [{"d": datetime.date(2025, 3, 4)}]),
    # A table that only looks like the core's way of writing a date stays a table.
    ('v."$__toml_private_datetime" = "not a date"', {"$__toml_private_datetime": "not a date"}),
    ('v."$__toml_private_datetime" = 2025-03-04',
     {"$__toml_private_datetime": datetime.date(2025, 3, 4)}),
    ("v = 0x7fffffffffffffff", 2**63 - 1),
])
def test_values_read_as_pythons_reader_gives_them(text, value):
    assert tomlread.loads(text) == {"v": value}


@pytest.mark.parametrize("text", ["v = 9223372036854775808", "v = [" * 300 + "]" * 300, "v ="])
def test_what_the_core_refuses_is_a_value_error(text):
    with pytest.raises(ValueError, match="^not valid TOML: TOML parse error at line 1"):
        tomlread.loads(text)


def test_a_settings_file_past_the_limit_is_refused_unread(tmp_path):
    path = tmp_path / "rates.toml"
    with open(path, "wb") as f:
        f.write(b'acme = 100\n')
        f.truncate(tomlread.MAX_FILE_SIZE + 1)
    with pytest.raises(ValueError, match=r"rates.toml: larger than 16 MB, .*; not read$"):
        tomlread.read_file(path)
    path.write_bytes(b"acme = 100\n")
    assert tomlread.read_file(path) == {"acme": 100}


def test_config_sets_a_key_beside_dates_and_times(quor, ledger):
    path = ledger / "config.toml"
    path.write_text('timezone = "UTC"\nsince = 2025-03-04\nat = 07:30:00\n')
    quor("config", "long_session_hours", "3")
    assert path.read_text() == ('timezone = "UTC"\nsince = 2025-03-04\nat = 07:30:00\n'
                                "long_session_hours = 3\n")
