"""Dates and datetimes crossing into the core and back (through Toy and Session)."""
import datetime
import re
import zoneinfo

import pytest

import quor_core
from quor_core import models

LONDON = zoneinfo.ZoneInfo("Europe/London")
NEW_YORK = zoneinfo.ZoneInfo("America/New_York")
TOY = models.Toy("t")


class PytzLike(datetime.tzinfo):
    """A tzinfo that names its zone through a `zone` attribute."""

    def __init__(self, zone: object, offset: datetime.timedelta | None = None) -> None:
        self.zone = zone
        self.offset = offset

    def utcoffset(self, dt: datetime.datetime | None) -> datetime.timedelta | None:
        return self.offset


class NamedByStr(datetime.tzinfo):
    def __str__(self) -> str:
        return "Asia/Tokyo"

    def utcoffset(self, dt: datetime.datetime | None) -> datetime.timedelta:
        return datetime.timedelta(hours=9)


def offset(hours: int, seconds: int = 0) -> datetime.timedelta:
    return datetime.timedelta(hours=hours, seconds=seconds)


@pytest.mark.parametrize(
    "value, message",
    [
        (datetime.datetime(2025, 3, 4, 9, 0), "Expected timezone-aware datetime"),
        (datetime.datetime(2025, 3, 30, 1, 30, tzinfo=LONDON), "Ambiguous or invalid datetime"),
        (datetime.datetime(2025, 3, 9, 2, 30, tzinfo=NEW_YORK), "Ambiguous or invalid datetime"),
        (datetime.datetime(2025, 3, 4, tzinfo=datetime.timezone(datetime.timedelta(hours=2))),
         "Unrecognized timezone 'UTC+02:00'"),
        (datetime.datetime(2025, 3, 4, tzinfo=PytzLike("Mars/Olympus")),
         "Unrecognized timezone 'Mars/Olympus'"),
        (datetime.datetime(1600, 1, 1, 9, 0, tzinfo=LONDON),
         "Date 1600-01-01 is outside the supported range 1678-01-01 to 2261-12-31"),
        (datetime.datetime(2262, 1, 1, tzinfo=datetime.timezone.utc),
         "Date 2262-01-01 is outside the supported range 1678-01-01 to 2261-12-31"),
    ],
)
def test_datetime_conversion_refuses_unusable_datetimes(value: datetime.datetime,
                                                         message: str) -> None:
    # The message alone (pytest matches notes too; a skipped time has one).
    for call in (TOY.do_a_datetime, models.Session):
        with pytest.raises(ValueError) as raised:
            call(value)
        assert str(raised.value) == message


def test_zone_attribute_must_be_text() -> None:
    with pytest.raises(TypeError):
        TOY.do_a_datetime(datetime.datetime(2025, 3, 4, tzinfo=PytzLike(5)))
    # A zone name that cannot be UTF-8 is refused like any other text argument.
    with pytest.raises(UnicodeEncodeError):
        TOY.do_a_datetime(datetime.datetime(2025, 3, 4, tzinfo=PytzLike("Europe/\ud800")))
    with pytest.raises(UnicodeEncodeError):
        models.Session.from_dict_with_tz({"start": "09:00"}, datetime.date(2025, 3, 4),
                                         "Europe/\ud800")


@pytest.mark.parametrize(
    "tzinfo, local",
    [
        (datetime.timezone.utc, "2025-03-04 09:00:00 UTC"),
        (PytzLike("Europe/Paris", offset(1)), "2025-03-04 09:00:00 CET"),
        (NamedByStr(), "2025-03-04 09:00:00 JST"),
    ],
)
def test_zone_name_comes_from_key_zone_or_str(tzinfo: datetime.tzinfo, local: str) -> None:
    assert TOY.do_a_datetime(datetime.datetime(2025, 3, 4, 9, 0, tzinfo=tzinfo)) == local


@pytest.mark.parametrize(
    "value, message",
    [
        (datetime.datetime(2026, 1, 1, 9, tzinfo=datetime.timezone(offset(5), "EST")),
         "Timezone 'EST' gives -05:00 at 2026-01-01 09:00, but the datetime's offset is +05:00"),
        # The zone's offset is the one of the datetime's fold: the first 01:30 is still BST.
        (datetime.datetime(2026, 10, 25, 1, 30, tzinfo=datetime.timezone(offset(0), "Europe/London")),
         "Timezone 'Europe/London' gives +01:00 at 2026-10-25 01:30, but the datetime's offset is "
         "+00:00"),
        (datetime.datetime(2026, 10, 25, 1, 30, fold=1,
                           tzinfo=datetime.timezone(offset(1), "Europe/London")),
         "Timezone 'Europe/London' gives +00:00 at 2026-10-25 01:30, but the datetime's offset is "
         "+01:00"),
        (datetime.datetime(2026, 7, 1, 9, tzinfo=PytzLike("Europe/London", offset(1, 5))),
         "Timezone 'Europe/London' gives +01:00 at 2026-07-01 09:00, but the datetime's offset is "
         "+01:00:05"),
        # A tzinfo that gives no offset makes the datetime naive, as Python reads it.
        (datetime.datetime(2026, 7, 1, 9, tzinfo=PytzLike("Europe/London")),
         "Expected timezone-aware datetime"),
    ],
)
def test_a_zone_name_whose_offset_differs_from_the_datetimes_is_refused(
        value: datetime.datetime, message: str, ledger) -> None:
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        models.Session(value)
    workspace = quor_core.Workspace()
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        workspace.logs.start_session("t", start_time=value)
    assert not list((ledger / "logs").iterdir())


def test_a_zone_name_with_the_datetimes_own_offset_is_taken() -> None:
    for fold, hours in ((0, 1), (1, 0)):
        value = datetime.datetime(2026, 10, 25, 1, 30, fold=fold,
                                  tzinfo=datetime.timezone(offset(hours), "Europe/London"))
        start = models.Session(value).start
        # Datetimes in a repeated hour never compare equal across zones: compare in UTC.
        utc = datetime.timezone.utc
        assert (start.astimezone(utc), start.fold) == (value.astimezone(utc), fold)


@pytest.mark.parametrize(
    "value, text",
    [
        (datetime.datetime(2025, 3, 4, 9, 30, tzinfo=LONDON), "2025-03-04 09:30:00 GMT"),
        (datetime.datetime(2025, 7, 4, 9, 30, 0, 250000, tzinfo=LONDON),
         "2025-07-04 09:30:00.250 BST"),
        (datetime.datetime(2025, 7, 4, 9, 30, 0, 1, tzinfo=NEW_YORK),
         "2025-07-04 09:30:00.000001 EDT"),
    ],
)
def test_do_a_datetime_shows_wall_clock_fraction_and_abbreviation(value: datetime.datetime,
                                                                  text: str) -> None:
    assert TOY.do_a_datetime(value) == text


@pytest.mark.parametrize("zone", ["Europe/London", "America/New_York", "Australia/Sydney",
                                  "America/Nuuk", "Asia/Jerusalem", "Pacific/Chatham"])
def test_past_the_zone_files_last_transition_the_core_reads_as_zoneinfo(zone: str) -> None:
    tz = zoneinfo.ZoneInfo(zone)
    for year in (2040, 2200):
        for month in (1, 4, 7, 10):
            at = datetime.datetime(year, month, 1, 12, tzinfo=datetime.timezone.utc).astimezone(tz)
            assert TOY.do_a_datetime(at) == at.strftime("%Y-%m-%d %H:%M:%S %Z")


def test_add_days_counts_elapsed_time_across_daylight_saving() -> None:
    moved = TOY.add_days(datetime.datetime(2025, 3, 29, 12, 0, tzinfo=LONDON), 1)
    assert moved == datetime.datetime(2025, 3, 30, 13, 0, tzinfo=LONDON)
    assert moved.tzinfo == LONDON
    back = TOY.add_days(datetime.datetime(2025, 3, 30, 13, 0, tzinfo=LONDON), -1)
    assert back.hour == 12
    # 01:30 GMT on 26 October is the second 01:30 of that night: fold 1.
    repeated = TOY.add_days(datetime.datetime(2025, 10, 25, 2, 30, tzinfo=LONDON), 1)
    assert (repeated.hour, repeated.minute, repeated.fold) == (1, 30, 1)
    assert repeated.tzinfo is not None and repeated.tzinfo.key == "Europe/London"  # type: ignore[attr-defined]


@pytest.mark.parametrize("days", [10**6, -(10**6), 2**62])
def test_add_days_out_of_range_is_an_internal_failure(days: int) -> None:
    with pytest.raises(quor_core.InternalError):
        TOY.add_days(datetime.datetime(2025, 3, 4, tzinfo=LONDON), days)


@pytest.mark.parametrize("zone, wall, utc_hours", [
    (LONDON, datetime.datetime(2025, 10, 26, 1, 30), (0, 1)),
    (NEW_YORK, datetime.datetime(2025, 11, 2, 1, 30, 15, 500), (5, 6)),
])
def test_repeated_wall_clock_times_are_told_apart_by_fold(zone, wall, utc_hours) -> None:
    for fold, utc_hour in zip((0, 1), utc_hours):
        value = wall.replace(tzinfo=zone, fold=fold)
        assert value.astimezone(datetime.timezone.utc).hour == utc_hour
        back = models.Session(value).start
        assert back.astimezone(datetime.timezone.utc) == value.astimezone(datetime.timezone.utc)
        assert (back.replace(tzinfo=None), back.fold) == (wall, fold)


def test_datetimes_round_trip_with_microseconds_and_zoneinfo() -> None:
    value = datetime.datetime(2025, 3, 4, 9, 30, 15, 123456, tzinfo=NEW_YORK)
    back = models.Session(value).start
    assert back == value
    assert (back.microsecond, back.fold) == (123456, 0)
    assert isinstance(back.tzinfo, zoneinfo.ZoneInfo) and back.tzinfo.key == "America/New_York"


def test_date_arguments_read_isoformat() -> None:
    session = models.Session.from_dict_with_tz({"start": "09:00"}, datetime.date(2025, 3, 4), "UTC")
    assert session.start == datetime.datetime(2025, 3, 4, 9, 0, tzinfo=datetime.timezone.utc)
    with pytest.raises(ValueError, match="^trailing input$"):
        models.Session.from_dict_with_tz({"start": "09:00"},
                                         datetime.datetime(2025, 3, 4, 9, 0), "UTC")

    class BadDate(datetime.date):
        def isoformat(self) -> str:
            return 5  # type: ignore[return-value]

    with pytest.raises(TypeError):
        models.Session.from_dict_with_tz({"start": "09:00"}, BadDate(2025, 3, 4), "UTC")


def test_wrong_argument_types_name_the_argument() -> None:
    with pytest.raises(TypeError, match="argument 'datetime'"):
        TOY.do_a_datetime(datetime.date(2025, 3, 4))
    with pytest.raises(TypeError, match="argument 'days'"):
        TOY.add_days(datetime.datetime(2025, 3, 4, tzinfo=LONDON), 1.5)


def test_a_skipped_wall_clock_time_names_itself_in_a_note() -> None:
    with pytest.raises(ValueError) as raised:
        models.Session(datetime.datetime(2025, 3, 30, 1, 30, tzinfo=LONDON))
    assert str(raised.value) == "Ambiguous or invalid datetime"
    assert raised.value.code == "invalid_input"  # type: ignore[attr-defined]
    assert raised.value.__notes__ == [
        "2025-03-30 01:30:00 does not exist in Europe/London (a clock change skips it)"]
