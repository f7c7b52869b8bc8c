"""timesheet commands over the example outbox audience, on a past day's log."""
import datetime

import pytest

from cli_helpers import EXAMPLES, install_example_plugins, write_log

DAY = datetime.date(2025, 3, 4)

pytestmark = pytest.mark.skipif(not EXAMPLES.is_dir(), reason="no example plugins in this tree")


@pytest.fixture
def compiled(quor, ledger):
    install_example_plugins(ledger)
    write_log(ledger, DAY, [{"title": "Review", "start": (9, 0), "end": (10, 0)}])
    assert quor("timesheet", "compile", "2025-03-04").stdout == (
        "Compiled outbox for 2025-03-04: 1 session\n")
    return ledger


def test_list_sign_and_stale(quor, compiled):
    listing = quor("timesheet", "list").stdout.splitlines()
    assert listing[1].split() == ["2025-03-04", "outbox", "1", "compiled"]
    quor("identity", "create", "alice")
    quor("timesheet", "sign", "2025-03-04", "-a", "outbox", "-i", "alice")
    assert "alice" in quor("timesheet", "list", "2025-03-04").stdout
    assert quor("timesheet", "stale").stdout == "No stale timesheets.\n"
    write_log(compiled, DAY, [{"title": "Review", "start": (9, 0), "end": (11, 0)}])
    assert "outbox" in quor("timesheet", "stale").stdout.splitlines()[1]


def test_failed_submission_is_recorded(quor, compiled):
    state = compiled / "plugin_state" / "outbox"
    state.mkdir(parents=True, exist_ok=True)
    (state / "outbox").write_text("a file where the outbox folder should be")
    result = quor("timesheet", "submit", "2025-03-04", code=1)
    assert result.stderr.startswith("Error: outbox: Failed to submit timesheet")
    failed = quor("timesheet", "failed").stdout.splitlines()
    assert "failed" in failed[1] and "cannot write outbox file" in failed[1]


@pytest.mark.parametrize("args, message", [
    (["compile", "-a", "nobody"], "Error: No remote 'nobody' in the ledger\n"),
    (["compile", "-a", "acme"], "Error: The remote 'acme' is not an audience\n"),
    (["submit", "2025-03-05"], "Error: No timesheets on 2025-03-05."),
    (["sign", "2025-03-04", "-a", "nobody", "-i", "x"],
     "Error: No timesheet for audience 'nobody' on 2025-03-04\n"),
])
def test_mistakes(quor, compiled, args, message):
    assert quor("timesheet", *args, code=1).stderr.startswith(message)
