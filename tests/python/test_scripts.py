"""Text in other scripts than Latin: plan ids (transliteration to ASCII) and
case-insensitive filters (Unicode case mapping). The table is shared with the
wheel's tests, which run it against the cut of ICU's data the wheel carries."""
import datetime
import json
import pathlib
import zoneinfo

import pytest

import quor_core
from quor_core import models

TABLE = json.loads((pathlib.Path(__file__).parents[1] / "data" / "scripts" / "text.json")
                   .read_text(encoding="utf-8"))
MARCH_1 = datetime.date(2025, 3, 1)
LONDON = zoneinfo.ZoneInfo("Europe/London")


@pytest.mark.parametrize(("name", "slug"), TABLE["slugs"])
def test_plan_ids_are_ascii_slugs_of_any_script(name: str, slug: str) -> None:
    assert models.Plan(name, MARCH_1).id() == slug


@pytest.mark.parametrize(("title", "value", "matches"), TABLE["contains"])
def test_contains_filters_ignore_case_in_any_script(title: str, value: str, matches: bool) -> None:
    start = datetime.datetime(2025, 3, 1, 9, tzinfo=LONDON)
    session = models.Session(start, end=start + datetime.timedelta(minutes=1), title=title)
    logs = [models.Log(MARCH_1, LONDON, [session])]
    found = quor_core.query_sessions(logs, [quor_core.Filter.parse(f"title~{value}")], None, None)
    assert found == ({(title,): 60} if matches else {})
