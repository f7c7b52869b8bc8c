import pytest

import quor_core

HEAD = 'date = "2025-03-04"\ntimezone = "Europe/London"\n'


def day(*sessions: str) -> str:
    return HEAD + "".join(sessions)


def session(start: str, end: str, title: str, extra: str = "") -> str:
    return f'[[session]]\ntitle = "{title}"\nstart = "{start}"\nend = "{end}"\n{extra}'


A = session("09:00", "10:00", "a")
B = session("10:00", "11:00", "b", 'trackers = "acme:1"\n')
C = session("11:00", "12:00", "c")


def test_merge_keeps_sessions_of_both_sides_and_writes_a_log_file() -> None:
    text, reports = quor_core.merge_logs(day(A), day(A, B), day(A, C), {"acme:1": "One"})
    assert reports == []
    assert text.count("[[session]]") == 3
    assert 'trackers = "acme:1" # One' in " ".join(text.split())
    assert text.index('"a"') < text.index('"b"') < text.index('"c"')


def test_conflicting_edit_is_reported_and_kept_in_the_note() -> None:
    text, reports = quor_core.merge_logs(None, day(session("09:00", "10:00", "mine")),
                                         day(session("09:00", "10:00", "theirs")))
    assert reports == ["09:00 mine: title changed on both sides; kept mine, "
                       "the other theirs is in the note"]
    assert 'note     = "[other title: theirs]"' in text


@pytest.mark.parametrize("base, ours, theirs, message", [
    ("x = [", day(A), day(A), "Cannot merge: the common version is not a valid log"),
    (day(A), day(A), HEAD.replace("2025-03-04", "2025-03-05"),
     "Cannot merge logs of different days: 2025-03-04 and 2025-03-05"),
])
def test_merge_refuses_what_is_not_one_day(base: str, ours: str, theirs: str, message: str) -> None:
    with pytest.raises(ValueError, match=message):
        quor_core.merge_logs(base, ours, theirs)


@pytest.mark.parametrize("side", ["ours", "theirs"])
@pytest.mark.parametrize("extra, named", [
    ("role = 7\n", "session 1: role = 7 "),
    ("reflection_score = 4.5\n", "session 1: reflection_score = 4.5 "),
    ("mood = \"fine\"\n", "session 1: mood = \"fine\" "),
])
def test_a_side_whose_reading_drops_a_value_is_refused(side: str, extra: str, named: str) -> None:
    # Merged, the value would be erased on both machines.
    held = day(session("09:00", "10:00", "a", extra))
    sides = {"ours": day(A), "theirs": day(A, C), side: held}
    which = "our" if side == "ours" else "their"
    with pytest.raises(ValueError, match=f"^Cannot merge: {which} version holds values reading "
                       f"leaves out: {named}.*; fix it with quor edit$"):
        quor_core.merge_logs(day(A), sides["ours"], sides["theirs"])
