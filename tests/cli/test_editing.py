"""edit and rename: changing stored logs without losing anything."""
import datetime
import pathlib
import sys
import textwrap

import pytest

import quor_core
from cli_helpers import write_log

DAY = datetime.date(2025, 3, 4)


@pytest.fixture
def editor(tmp_path, monkeypatch):
    """$EDITOR as a script that applies queued edits, one per run."""
    queue = tmp_path / "edits"
    queue.mkdir()
    script = tmp_path / "editor.py"
    script.write_text(textwrap.dedent(f"""
        import pathlib, sys
        queue = sorted(pathlib.Path({str(queue)!r}).iterdir())
        target = pathlib.Path(sys.argv[1])
        old, new = queue[0].read_text().split("\\0")
        assert old in target.read_text(), (old, target.read_text())
        target.write_text(target.read_text().replace(old, new))
        queue[0].unlink()
    """))
    monkeypatch.setenv("EDITOR", f"{sys.executable} {script}")
    monkeypatch.delenv("VISUAL", raising=False)

    def add(old: str, new: str) -> None:
        (queue / f"{len(list(queue.iterdir())):03d}").write_text(f"{old}\0{new}")
    return add


@pytest.fixture
def day(ledger):
    write_log(ledger, DAY, [{"title": "Write report", "role": "dev", "start": (9, 0),
                             "end": (10, 0)}])
    return ledger / "logs" / "2025-03-04.toml"


def titles():
    return [s.title for s in quor_core.Workspace().logs.get_log(DAY).timeline]


def test_edit_saves_a_text_that_reads_back(quor, day, editor):
    editor('"Write report"', '"Write the report"')
    assert quor("edit", "2025-03-04").stdout == "Saved the log of 2025-03-04.\n"
    assert titles() == ["Write the report"]


def test_edit_restores_after_a_typo(quor, day, editor):
    before = day.read_text()
    editor('start', 'strat')
    result = quor("edit", "2025-03-04", input="r\n", code=1)
    assert "does not read back" in result.stderr and "session 1" in result.stderr
    kept = pathlib.Path(result.stderr.rsplit("your edit is in ", 1)[1].strip())
    assert "strat" in kept.read_text()
    kept.unlink()
    assert day.read_text() == before


def test_edit_again_fixes_the_typo(quor, day, editor):
    editor('= "09:00"', '= "09:0o"')
    editor('= "09:0o"', '= "08:30"')
    result = quor("edit", "2025-03-04", input="e\n")
    assert "does not read back" in result.stderr
    assert quor_core.Workspace().logs.get_log(DAY).timeline[0].start.hour == 8


def test_edit_reports_broken_toml_and_a_wrong_date(quor, day, editor):
    editor('[[session]]', '[[session]')
    assert "not valid TOML" in quor("edit", "2025-03-04", input="r\n", code=1).stderr
    editor('"2025-03-04"', '"2025-03-05"')
    assert "logs/2025-03-04.toml holds the date 2025-03-05" in quor("edit", "2025-03-04", input="r\n",
                                                   code=1).stderr


def test_edit_without_changes(quor, day, editor):
    editor("Write", "Write")
    assert quor("edit", "2025-03-04").stdout == "No changes.\n"


def test_rename(quor, ledger):
    write_log(ledger, DAY, [{"title": "a", "role": "dev", "start": (9, 0), "end": (10, 0)},
                            {"title": "b", "role": "Dev", "start": (10, 0), "end": (11, 0)}])
    write_log(ledger, DAY + datetime.timedelta(days=1),
              [{"title": "c", "role": "dev", "start": (9, 0), "end": (10, 0)}])
    dry = quor("rename", "role", "dev", "engineer", "--dry-run").stdout
    assert dry.splitlines() == ["role 'dev': 2 sessions on 2 days", "Dry run: nothing changed."]
    done = quor("rename", "role", "dev", "engineer").stdout
    assert "in 2 sessions of 2 logs." in done
    roles = [s.role for s in quor_core.Workspace().logs.get_log(DAY).timeline]
    assert roles == ["engineer", "Dev"]
    miss = quor("rename", "role", "dve", "x", code=3).stderr
    assert miss == "Error: No session has the role 'dve'. Did you mean 'Dev'?\n"
    assert "Unsupported" not in quor("rename", "tracker", "a", "b", code=2).stderr


def test_rename_in_plans_too(quor, ledger):
    from quor_core import models

    ws = quor_core.Workspace()
    ws.plans.write_plan(models.Plan("acme", DAY, roles=["dev", "qa"]))
    write_log(ledger, DAY, [{"title": "a", "role": "acme:dev", "start": (9, 0), "end": (10, 0)}])
    out = quor("rename", "role", "acme:dev", "acme:engineer", "--plans").stdout.splitlines()
    assert out[0] == "role 'acme:dev': 1 session on 1 day, 1 use in plans"
    assert out[-1] == "Renamed role 'acme:dev' to 'acme:engineer' in 1 session of 1 log and 1 plan."
    assert ws.plans.get_roles(DAY) == ["acme:engineer", "acme:qa"]
