"""The shipped stubs, as a type-checked client sees them: a small client must
pass `mypy --strict` and run, and a file of known mistakes must draw exactly
the errors it marks."""
import os
import pathlib
import re
import subprocess
import sys

import pytest

import quor_core

CLIENTS = pathlib.Path(__file__).parents[1] / "typing"


@pytest.fixture(scope="module")
def mypy_errors(tmp_path_factory: pytest.TempPathFactory) -> dict[str, set[tuple[int, str]]]:
    """(line, code) of each error mypy --strict reports, per client file."""
    package_root = pathlib.Path(quor_core.__file__).parents[1]
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(
        [str(package_root), *filter(None, [os.environ.get("PYTHONPATH")])]))
    run = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-color-output", "--no-error-summary",
         "--cache-dir", str(tmp_path_factory.mktemp("mypy-cache")),
         str(CLIENTS / "client_ok.py"), str(CLIENTS / "client_mistakes.py")],
        capture_output=True, text=True, env=env, cwd=CLIENTS, timeout=300)
    assert run.returncode in (0, 1), run.stderr
    errors: dict[str, set[tuple[int, str]]] = {"client_ok.py": set(), "client_mistakes.py": set()}
    for line in run.stdout.splitlines():
        found = re.match(r"^(?:.*/)?(\w+\.py):(\d+): error: .*\[([\w-]+)\]$", line)
        if found:
            errors[found[1]].add((int(found[2]), found[3]))
    return errors


def test_the_typed_client_passes_strict_checking_and_runs(mypy_errors) -> None:
    assert mypy_errors["client_ok.py"] == set()
    sys.path.insert(0, str(CLIENTS))
    try:
        import client_ok
    finally:
        sys.path.remove(str(CLIENTS))
    result = client_ok.run()
    assert result["minutes"] == 120
    assert result["lunch_start"].hour == 13
    assert result["key_length"] == 32
    # why() gives the innermost cause, the last of the exception's notes.
    assert str(result["failure"]).startswith("TOML parse error at line 1, column 9: ")
    assert result["failure_code"] == "invalid_input"


def test_known_mistakes_are_refused(mypy_errors) -> None:
    marked = set()
    for number, line in enumerate((CLIENTS / "client_mistakes.py").read_text().splitlines(), 1):
        if found := re.search(r"# E: ([\w-]+)$", line):
            marked.add((number, found[1]))
    assert {"import-not-found", "typeddict-item"} <= {code for _, code in marked}
    assert mypy_errors["client_mistakes.py"] == marked
