"""quor edit: what a text that reads may still mean wrongly, a file changed meanwhile,
and a stored file that does not read."""
import datetime
import pathlib
import tempfile
import textwrap

import click
import pytest

import quor_core
from quor_core import models

DAY = datetime.date(2025, 3, 4)
TEXT = textwrap.dedent("""\
    date = "2025-03-04"
    timezone = "Europe/London"

    [[session]]
    title = "Write report"
    role = "acme:dev"
    start = "09:00"
    end = "10:00"

    [[session]]
    title = "Review"
    start = "10:30"
    end = "11:00"
    """)


@pytest.fixture
def day(ledger):
    quor_core.Workspace().plans.write_plan(models.Plan("acme", DAY, roles=["dev", "qa"]))
    path = ledger / "logs" / "2025-03-04.toml"
    path.write_text(TEXT)
    return path


@pytest.fixture
def editor(monkeypatch, tmp_path):
    """click.edit replaced by a list of functions, one per editor run, each
    given the text shown and returning the text saved."""
    runs, shown = [], []
    monkeypatch.setattr(tempfile, "tempdir", str(tmp_path))  # for the kept copies

    def edit(text, **_):
        shown.append(text)
        return runs.pop(0)(text)
    monkeypatch.setattr(click, "edit", edit)
    return runs, shown


def replacing(old, new):
    def run(text):
        assert old in text, (old, text)
        return text.replace(old, new)
    return run


def kept_copy(stderr: str) -> pathlib.Path:
    path = pathlib.Path(stderr.rsplit("your edit is in ", 1)[1].split()[0].rstrip(";"))
    assert path.is_file()
    return path


@pytest.mark.parametrize("old, new, message, confirm", [
    ('end = "10:00"', 'end = "08:00"',
     'line 8: session 1 ends at 08:00, before it starts at 09:00; for time past midnight use '
     'quor track "2025-03-04 09:00" "2025-03-05 08:00"', False),
    ('end = "10:00"\n', '',
     "line 4: session 1 has no end, but only the last session of the day can be running", False),
    ('end = "1', '# end = "1',
     "line 10: sessions 1, 2 have no end: only one session can be running", False),
    ('start = "10:30"', 'start = "09:30"',
     "line 10: sessions 1 and 2 overlap from 09:30 to 10:00", True),
    ('"acme:dev"', '"acme:astronaut"',
     "line 6: session 1: the role 'acme:astronaut' is not in the day's plans", True),
    ('title = "Review"', 'titel = "Review"',
     "line 11: session 2: unknown key 'titel' (did you mean 'title'?)", False),
    ('[[session]]\ntitle = "Review"', '[[sessions]]\ntitle = "Review"',
     "line 10: unknown table [[sessions]] (sessions are [[session]]): its contents would be "
     "ignored", False),
    ('"acme:dev"', '7', "line 6: session 1: role = 7 is not text (quote it)", False),
    ('end = "11:00"', 'end = 11:00:00', "line 13: session 2: end = 11:00:00 is not text (quote it)",
     False),
    ('timezone = "Europe/London"', 'timezone = "Europe/London"\ntimzone = "UTC"',
     "line 3: unknown key 'timzone' (did you mean 'timezone'?)", False),
])
def test_edit_refuses_each_mistake_and_keeps_the_file(quor, day, editor, old, new, message,
                                                      confirm):
    editor[0].append(replacing(old, new))
    result = quor("edit", "2025-03-04", input="r\n", code=1)
    assert f"  {message}\n" in result.stderr
    assert ("[s]ave anyway" in result.stderr) == confirm
    assert new in kept_copy(result.stderr).read_text()
    assert day.read_text() == TEXT


def test_a_confirmed_overlap_is_saved(quor, day, editor):
    editor[0].append(replacing('start = "10:30"', 'start = "09:30"'))
    quor("edit", "2025-03-04", input="s\n")
    assert 'start = "09:30"' in day.read_text()


def test_a_value_the_day_already_held_is_not_asked_again(quor, day, editor):
    day.write_text(TEXT.replace('"acme:dev"', '"acme:old"'))
    editor[0].append(replacing('"Review"', '"Review draft"'))
    assert quor("edit", "2025-03-04").stdout == "Saved the log of 2025-03-04.\n"


LUNCH = '\n[[session]]\ntitle = "Lunch"\nstart = "12:00"\nend = "12:30"\n'


@pytest.mark.parametrize("answer", ["e", "r"])
def test_a_file_changed_while_editing_is_never_overwritten(quor, day, editor, answer):
    def meanwhile(text):  # another command writes the day while the editor is open
        day.write_text(TEXT + LUNCH)
        return text.replace('"Review"', '"Review v2"')
    runs, shown = editor
    runs += [meanwhile, replacing('"Review"', '"Review v3"')]
    result = quor("edit", "2025-03-04", input=f"{answer}\n", code=0 if answer == "e" else 4)
    assert "The log of 2025-03-04 changed while you edited it" in result.stderr
    assert '"Review v2"' in kept_copy(result.stderr).read_text()
    if answer == "r":
        assert day.read_text() == TEXT + LUNCH
        return
    assert shown[1].startswith("# quor: the file changed while you edited it; your edit is in ")
    assert "Lunch" in shown[1]
    assert day.read_text() == (TEXT + LUNCH).replace('"Review"', '"Review v3"')


def test_a_file_that_does_not_read_opens_as_raw_text(quor, day, editor):
    broken = TEXT.replace('start = "10:30"', 'start = "10:3o"')
    day.write_text(broken)
    runs, shown = editor
    runs += [replacing('"10:3o"', '"10:3x"'), replacing('"10:3x"', '"10:30"')]
    result = quor("edit", "2025-03-04", input="e\n")
    assert shown[0].startswith("# quor: this file does not read: ")
    assert shown[0].endswith(broken)
    assert "does not read back" in result.stderr
    assert day.read_text() == TEXT  # the note above the text is not saved


def test_a_file_that_does_not_read_stays_until_a_fix_reads(quor, day, editor):
    day.write_text("date = \n")
    editor[0].append(replacing("date = ", "data = "))
    assert "not valid TOML" in quor("edit", "2025-03-04", input="r\n", code=1).stderr
    assert day.read_text() == "date = \n"
