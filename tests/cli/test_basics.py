"""The command as a whole: ledger creation, help, and how errors are reported."""
import click
import pytest

import quor_core

from quor_cli.app import cli


def all_commands(group: click.Group, prefix: tuple[str, ...] = ()):
    context = click.Context(group)
    for name in group.list_commands(context):
        command = group.get_command(context, name)
        assert command is not None, name
        yield prefix + (name,)
        if isinstance(command, click.Group):
            yield from all_commands(command, prefix + (name,))


@pytest.mark.parametrize("path", [(), *all_commands(cli)], ids=" ".join)
def test_every_command_has_help_with_an_example(quor, path):
    result = quor(*path, "--help")
    assert "Example" in result.stdout
    assert "quor " in result.stdout.split("Example", 1)[1]


def test_init_creates_a_ledger_and_refuses_a_second_time(quor, tmp_path, monkeypatch):
    monkeypatch.delenv("QUOR_DIR", raising=False)
    target = tmp_path / "new"
    result = quor("init", str(target), "--no-history")
    assert f"Created a ledger at {target}" in result.stdout
    assert not (target / ".git").exists()
    assert "export QUOR_DIR=" in result.stdout
    assert (target / "config.toml").exists()
    again = quor("init", str(target), code=4)
    assert again.stderr == f"Error: Quor ledger already initialized at {target}\n"


def test_init_defaults_to_the_ledger_option(quor, tmp_path):
    quor("--ledger", str(tmp_path / "l"), "init", "--no-history")
    assert (tmp_path / "l" / "config.toml").exists()


def test_a_new_ledger_has_history_so_the_first_change_can_be_undone(quor, tmp_path, monkeypatch):
    monkeypatch.setenv("HOME", str(tmp_path / "home"))
    monkeypatch.setenv("GIT_CONFIG_GLOBAL", "/dev/null")
    monkeypatch.setenv("GIT_CONFIG_NOSYSTEM", "1")
    for who in ("AUTHOR", "COMMITTER"):
        monkeypatch.setenv(f"GIT_{who}_NAME", "Tester")
        monkeypatch.setenv(f"GIT_{who}_EMAIL", "tester@example.org")
    monkeypatch.setenv("QUOR_DIR", str(tmp_path / "l"))
    assert quor("init").stdout.startswith(f"Created a ledger with history at {tmp_path / 'l'}")
    quor("track", "2026-03-02 09:00", "10:00", "Call")
    quor("undo")
    ws = quor_core.Workspace()
    assert not any(log.timeline for log in ws.logs.list_logs())
    for both in (["--git", "--no-history"], ["--from", str(tmp_path), "--no-history"]):
        assert "cannot be combined" in quor("init", str(tmp_path / "x"), *both, code=2).stderr


def test_missing_ledger_is_one_line_with_status_3(quor, tmp_path, monkeypatch):
    monkeypatch.setenv("QUOR_DIR", str(tmp_path / "nowhere"))
    for args in (["status"], ["identity", "list"], ["report"]):
        result = quor(*args, code=3)
        assert result.stderr.startswith("Error: No quor directory found at ")
        assert result.stderr.count("\n") == 1
        assert "Traceback" not in result.output


def test_usage_errors_exit_2(quor, ledger):
    assert quor("report", "--by", "colour", code=2).stderr.startswith("Usage:")
    quor("frobnicate", code=2)
    quor("rename", "role", code=2)
    assert "Invalid filter format" in quor("report", "role:dev", code=2).stderr
    assert "Invalid value for --from: " in quor("report", "--from", "blorp", code=2).stderr


def test_identities(quor, ledger):
    created = quor("identity", "create", "alice")
    assert "Created identity alice" in created.stdout
    assert created.stdout.splitlines()[1] == (
        "public key: " + (ledger / "keys" / "id_alice.pub").read_text())
    quor("identity", "create", "bob")
    assert quor("identity", "list").stdout == "alice\nbob\n"
    assert quor("identity", "create", "alice", code=4).stderr == (
        "Error: Identity 'alice' already exists\n")
    quor("identity", "create", "alice", "--overwrite")
    assert "needs --yes" in quor("identity", "delete", "alice", code=1).stderr
    quor("identity", "delete", "alice", "--yes")
    assert quor("identity", "list").stdout == "bob\n"
    assert quor("identity", "delete", "alice", "--yes", code=3).stderr == (
        "Error: Identity 'alice' does not exist\n")


@pytest.mark.parametrize("name", ["../x", "two\nlines", "tab\there", 'say "hi"', "a*", "[ab]",
                                  "-rf", "", "a b"])
def test_identity_names_stay_plain(quor, ledger, name):
    assert quor("identity", "create", "--", name, code=1).stderr == (
        "Error: An identity name holds only letters, digits, '.', '_', '@' and '-' (not first)\n")
    assert not any((ledger / "keys").iterdir())


def test_identities_the_module_made_under_other_names_stay_usable(quor, ledger):
    quor_core.Workspace().identities.create_identity("Ada L*")
    quor("identity", "create", "ada.l-2@acme")
    assert quor("identity", "list").stdout == "Ada L*\nada.l-2@acme\n"
    assert quor("identity", "show", "Ada L*").stdout.startswith("public key: ")


def noted(message: str, *notes: str, code: str) -> RuntimeError:
    """An error as the module raises it: its causes as notes, its kind as `code`."""
    error = RuntimeError(message)
    for note in notes:
        error.add_note(note)
    error.code = code
    return error


@pytest.mark.parametrize("error, line, status", [
    (noted("Failed to write log for 2026-12-13", "Failed to write file: /l/logs/2026-12-13.toml",
           "No space left on device", code="io"),
     "Failed to write log for 2026-12-13: No space left on device", 5),
    (noted("Failed to parse log file for 2025-03-04", "line 7: expected '='\n  title x",
           code="invalid_input"),
     "Failed to parse log file for 2025-03-04: line 7: expected '='   title x", 1),
    (noted("No active session to stop", code="conflict"), "No active session to stop", 4),
    (noted("Failed to submit timesheet: RuntimeError: down", "RuntimeError: down",
           code="unspecified"),
     "Failed to submit timesheet: RuntimeError: down", 1),
])
def test_errors_show_the_message_and_the_innermost_cause(quor, ledger, monkeypatch, error, line,
                                                         status):
    from quor_cli import front
    from quor_cli import ledger as reading

    # The day's reading fails as the module fails: the command words what it raised.
    def failing_day(*args: object) -> None:
        raise error

    monkeypatch.setattr(front, "core", lambda: type("Front", (), {"day": staticmethod(failing_day)}))
    monkeypatch.setattr(reading, "parse_date", lambda ws, text, hint: None)
    assert quor("day", code=status).stderr == f"Error: {line}\n"
