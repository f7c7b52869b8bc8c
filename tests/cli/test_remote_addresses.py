"""The user part of a remote's address (https://user:TOKEN@host/…, or a token
alone as https://TOKEN@host/…) is never printed: not by sync or init --from,
not when git fails and names the address."""
import socket

import pytest
from test_history import env, git  # noqa: F401 (fixtures)

from quor_cli.addresses import redact

SECRET = "https://ada:SECRET-TOKEN@example.invalid/ledger.git"
SHOWN = "https://***@example.invalid/ledger.git"


@pytest.mark.parametrize("text, shown", [
    (f"Cannot reach the remote {SECRET}: fatal: unable to access '{SECRET}/'",
     f"Cannot reach the remote {SHOWN}: fatal: unable to access '{SHOWN}/'"),
    ("https://ada:p@ss:w0rd@host:8443/x", "https://***@host:8443/x"),
    ("ssh://git:pw@host/x and https://tok:@host/y", "ssh://***@host/x and https://***@host/y"),
    ("git@example.org:me/ledger.git", "git@example.org:me/ledger.git"),
    ("https://ghp_TOKEN1234@host/x: 403", "https://***@host/x: 403"),
    ("/srv/ledger.git", "/srv/ledger.git"),
])
def test_the_user_part_of_every_address_is_replaced(text, shown):
    assert redact(text) == shown


def closed_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def test_sync_and_init_from_never_print_the_password(tmp_path, env, quor, monkeypatch):
    remote = tmp_path / "remote.git"
    git("init", "-q", "--bare", str(remote))
    # git reaches the address with the password through the bare remote.
    config = tmp_path / "gitconfig"
    config.write_text(f'[url "{remote}"]\n\tinsteadOf = {SECRET}\n')
    monkeypatch.setenv("GIT_CONFIG_GLOBAL", str(config))
    printed = []

    def run(ledger: str, *args: str, code: int = 0) -> str:
        monkeypatch.setenv("QUOR_DIR", str(tmp_path / ledger))
        result = quor(*args, code=code)
        printed.append(result.stdout + result.stderr)
        return result.stdout + result.stderr

    run("laptop", "init", "--git")
    assert run("laptop", "sync", "--remote", SECRET).startswith(f"Synced with {SHOWN}: ")
    assert run("desktop", "init", "--git", "--from", SECRET).startswith(
        f"Joined the ledger from {SHOWN} at ")
    assert run("desktop", "sync", "--remote", SECRET) == f"Up to date with {SHOWN}.\n"
    port = closed_port()
    unreachable = f"https://ada:SECRET-TOKEN@127.0.0.1:{port}/ledger.git"
    assert run("laptop", "sync", "--remote", unreachable, code=1).startswith(
        f"Error: Cannot reach the remote https://***@127.0.0.1:{port}/ledger.git: ")
    assert run("elsewhere", "init", "--git", "--from", unreachable, code=1).startswith(
        f"Error: Cannot join from https://***@127.0.0.1:{port}/ledger.git: ")
    assert not [text for text in printed if "SECRET-TOKEN" in text]
