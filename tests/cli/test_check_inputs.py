"""Files `check` and `edit` meet that could come from anywhere: numbers beyond
64 bits and nesting too deep for a reader give one line naming the file, and
a public key kept alone is information, not a fault."""
import pytest

HEAD = 'version = "1.2"\ndate = "2026-12-01"\ntimezone = "Europe/London"\n'
HUGE = HEAD + ('\n[[session]]\ntitle = "a"\nstart = "09:00"\nend = "10:00"\n'
               "reflection_score = 99999999999999999999999\n")
DEEP = HEAD + "x = " + "[" * 3000 + "]" * 3000 + "\n"


@pytest.mark.parametrize("text, reason", [
    (HUGE, "line 9, column 43: Error while parsing decimal integer: '99999999999999999999999' "
           "is not representable in 64 bits"),
    (DEEP, "not valid TOML: TOML parse error at line 4, column 261: Error while parsing value: "
           "exceeded maximum nested value depth of 256"),
])
def test_a_hostile_day_file_is_one_line_naming_it(quor, ledger, monkeypatch, text, reason):
    (ledger / "logs" / "2026-12-01.toml").write_text(text)
    for args in (["check"], ["check", "--fix"]):
        [line] = quor(*args, code=1).stdout.splitlines()
        assert line.startswith("logs/2026-12-01.toml: does not read: ") and reason in line
    monkeypatch.setenv("EDITOR", "true")  # closes with the text unchanged
    edited = quor("edit", "2026-12-01")
    assert edited.stderr.startswith("The log of 2026-12-01 does not read: ")
    assert reason in edited.stderr and edited.stdout == "No changes.\n"


def test_a_plan_nested_too_deeply_is_one_line(quor, ledger):
    (ledger / "plans" / "acme.20261201.toml").write_text(
        'source = "acme"\nvalid_from = "2026-12-01"\nroles = ' + "[" * 3000 + "]" * 3000 + "\n")
    [line] = quor("check", code=1).stdout.splitlines()
    assert line.startswith("plans/acme.20261201.toml: does not read: ") and "nested" in line


def test_a_public_key_alone_is_listed_as_information(quor, ledger):
    quor("identity", "create", "ada")
    keys = ledger / "keys"
    (keys / "id_client.pub").write_bytes((keys / "id_ada.pub").read_bytes())
    assert quor("check").stdout == (
        "keys/id_client.pub: a public key without its private key (someone else's, for "
        "checking their signatures)\nNo problems found.\n")
