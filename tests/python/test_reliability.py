"""Failures that say why, values never erased, and the odd file."""
import datetime
import os

import pytest

import quor_core

TUESDAY = datetime.date(2025, 3, 4)


def day_text(extra: str) -> str:
    return (
        'date = "2025-03-04"\ntimezone = "Europe/London"\n\n'
        '[[session]]\ntitle = "a"\nstart = "09:00"\nend = "10:00"\n\n'
        f'[[session]]\ntitle = "b"\nstart = "10:00"\n{extra}\n'
    )


def test_causes_ride_along_as_notes_under_the_unchanged_message(ledger):
    ws = quor_core.Workspace()
    (ledger / "logs" / "2025-03-04.toml").write_text("date = \n")
    with pytest.raises(ValueError) as raised:
        ws.logs.get_log(TUESDAY)
    assert str(raised.value) == "Failed to parse log file for 2025-03-04"
    notes = raised.value.__notes__
    assert notes[0] == f"Failed to parse file: {ledger}/logs/2025-03-04.toml"
    assert notes[-1].startswith("TOML parse error at line 1, column 8: ")

    # The operating system's reason is the innermost note.
    (ledger / "logs" / "2025-03-04.toml").unlink()
    (ledger / "logs").rmdir()
    (ledger / "logs").write_text("a file where the directory belongs")
    with pytest.raises(ValueError) as raised:
        ws.logs.start_session(title="x")
    assert str(raised.value) == f"Failed to write log for {ws.today()}"
    assert raised.value.__notes__[-1] == "Not a directory"

    # A single message has no notes.
    with pytest.raises(ValueError) as raised:
        ws.logs.stop_current_session()
    assert not hasattr(raised.value, "__notes__")


def test_a_day_with_dropped_values_reads_but_does_not_change(ledger):
    ws = quor_core.Workspace()
    path = ledger / "logs" / "2025-03-04.toml"
    path.write_text(day_text("role = 7\nreflection_score = 4.5"))
    assert [s.title for s in ws.logs.get_log(TUESDAY).timeline] == ["a", "b"]
    assert ws.logs.dropped_values(TUESDAY) == [
        {"file": "logs/2025-03-04.toml", "session": 2, "key": key, "value": value,
         "reason": reason, "text": f"logs/2025-03-04.toml, session 2: {key} = {value} {reason}"}
        for key, value, reason in [("role", "7", "is not text"),
                                   ("reflection_score", "4.5", "is not a whole number")]
    ]
    log = ws.logs.get_log(TUESDAY)
    later = quor_core.models.Session(
        datetime.datetime(2025, 3, 4, 11, 0, tzinfo=datetime.timezone.utc), title="c")
    for changed in (log.append_session(later), log.with_timeline(log.timeline[:1])):
        with pytest.raises(ValueError) as raised:
            ws.logs.write_log(changed, {})
        assert str(raised.value) == (
            "logs/2025-03-04.toml, session 2: role = 7 is not text; fix it with quor edit")
    assert path.read_text() == day_text("role = 7\nreflection_score = 4.5")
    assert ws.logs.dropped_values(datetime.date(2025, 3, 5)) == []


def test_a_dangling_link_is_written_through_and_a_looping_link_fails(ledger):
    ws = quor_core.Workspace()
    today = ws.today()
    day = ledger / "logs" / f"{today}.toml"
    target = ledger / "elsewhere.toml"
    day.symlink_to(target)
    ws.logs.start_session(title="through the link")
    assert day.is_symlink() and target.is_file()
    assert "through the link" in target.read_text()

    other = ledger / "logs" / "2025-03-04.toml"
    other.symlink_to(other.name)
    with pytest.raises(ValueError) as raised:
        ws.logs.get_log(TUESDAY)
    assert str(raised.value) == "Failed to read log file for 2025-03-04"
    assert raised.value.__notes__[-1] == "Too many levels of symbolic links"
    with pytest.raises(ValueError) as raised:
        ws.logs.write_log_raw(TUESDAY, day_text(""))
    assert str(raised.value) == "Failed to write log for 2025-03-04"
    assert raised.value.__notes__[-1] == "Too many levels of symbolic links"
    assert other.is_symlink()


@pytest.mark.parametrize("day", [datetime.date(1, 1, 1), datetime.date(9999, 12, 31)])
def test_a_day_outside_the_supported_years_says_so(day):
    with pytest.raises(ValueError) as raised:
        quor_core.models.Session.from_dict_with_tz({"start": "09:00"}, day, "UTC")
    assert str(raised.value) == (
        f"Date {day.isoformat()} is outside the supported range 1678-01-01 to 2261-12-31")
