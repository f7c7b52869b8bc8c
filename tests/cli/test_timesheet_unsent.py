"""What was billed and what was not, on two machines that sync: a day the
other machine sent counts as sent once its record arrives; a day not synced
yet when the week went out, or changed since, is listed."""
import datetime

from test_history import Machine, env, git, machines  # noqa: F401 (fixtures)

from cli_helpers import write_log

MON, TUE = datetime.date(2025, 3, 3), datetime.date(2025, 3, 4)
BUILD = {"title": "Build", "role": "acme:engineer"}


def unsent(machine: Machine) -> list[list[str]]:
    out = machine("timesheet", "unsent", "--period", "2025-03").stdout.splitlines()
    return [line.split()[1:3] + [" ".join(line.split()[3:5])] for line in out[1:-1]]


def test_unsent_lists_what_the_other_machine_did_not_send(machines, tmp_path):
    laptop, desktop, _ = machines
    laptop("remote", "add", "acme", "--outbox", str(tmp_path / "pickup"))
    write_log(laptop.path, MON, [{**BUILD, "start": (9, 0), "end": (12, 0)}])
    laptop("sync")
    desktop("sync")
    desktop("trust")  # the remote file came from the laptop
    write_log(desktop.path, TUE, [{**BUILD, "start": (9, 0), "end": (11, 0)}])
    desktop("day", "2025-03-04")  # records the day in the desktop's history

    # The laptop bills March before the desktop's Tuesday arrived.
    laptop("timesheet", "send", "2025-03", "-a", "acme", "--yes")
    assert sorted(p.name for p in (tmp_path / "pickup").iterdir()) == ["2025-03-03.json"]
    assert unsent(laptop) == []
    laptop("sync")
    desktop("sync")
    assert unsent(desktop) == [["2025-03-04", "acme", "never sent"]]

    # A sent day changed afterwards is listed again; sending it clears it.
    write_log(desktop.path, MON, [{**BUILD, "start": (9, 0), "end": (12, 30)}])
    assert unsent(desktop) == [["2025-03-03", "acme", "changed since"],
                               ["2025-03-04", "acme", "never sent"]]
    desktop("timesheet", "send", "2025-03", "-a", "acme", "--yes")
    assert desktop("timesheet", "unsent", "--period", "2025-03").stdout.startswith("Every day")


def test_a_sent_copy_that_does_not_read_counts_as_nothing_sent(machines, tmp_path):
    laptop, _, _ = machines
    laptop("remote", "add", "acme", "--outbox", str(tmp_path / "pickup"))
    write_log(laptop.path, MON, [{**BUILD, "start": (9, 0), "end": (12, 0)}])
    laptop("timesheet", "send", "2025-03", "-a", "acme", "--yes")
    sent = laptop.path / "timesheets" / "acme" / "2025-03-03.json.sent"
    sent.write_text('{"timeline": [], "timeline": []}')  # a duplicate key: refused
    assert unsent(laptop) == [["2025-03-03", "acme", "never sent"]]
