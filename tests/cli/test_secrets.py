"""A secret never leaves the command: servers on loopback ports that echo the
credential they were sent back in their refusal, an address holding a token,
and git started without the command's secret variables."""
import pytest

from test_delivery import free_port, self_signed, signed_day, stored_meta, web_server  # noqa: F401
from test_history import env, git  # noqa: F401 (fixtures)

from quor_cli.addresses import redact
from quor_cli.history.git import Git

TOKEN = "tok-2718281828"
PASSWORD = "pw-1618033988"


def assert_nowhere(secret: str, ledger, *texts: str) -> None:
    for text in texts:
        assert secret not in text, text
    stored = (ledger / "timesheets" / "client" / "2025-03-04.json.meta").read_text()
    assert secret not in stored and "***" in stored
    history = git("-C", str(ledger), "log", "-p", "--all")
    assert secret not in history and "submit client" in history


def test_a_webhook_echoing_the_token_is_never_shown_stored_or_committed(
        quor, ledger, env, web_server, monkeypatch):
    server, receiver = web_server
    monkeypatch.setenv("CI_HOOK_CREDENTIAL", TOKEN)
    quor("history", "enable")
    signed_day(quor, ledger, "webhook", f'url = "http://127.0.0.1:{server.server_port}/in"\n'
                                        'token_env = "CI_HOOK_CREDENTIAL"\n')
    receiver.answers.append((401, f"bad credentials: Bearer {TOKEN}".encode()))
    failed = quor("timesheet", "submit", "2025-03-04", code=1)
    assert "answered 401 Unauthorized: bad credentials: Bearer ***" in failed.stderr
    listed = quor("timesheet", "failed").stdout
    assert_nowhere(TOKEN, ledger, failed.stdout, failed.stderr, listed)
    [(_, headers, _)] = receiver.received
    assert headers["Authorization"] == f"Bearer {TOKEN}"  # sent where it belongs, only


@pytest.fixture
def echoing_mail_server(tmp_path):
    """An SMTP server (STARTTLS) that refuses every login, quoting its password."""
    pytest.importorskip("aiosmtpd")
    from aiosmtpd.controller import Controller
    from aiosmtpd.smtp import AuthResult

    class Inbox:
        async def handle_DATA(self, server, session, envelope):
            return "250 OK"

    def authenticator(server, session, envelope, mechanism, auth_data):
        return AuthResult(success=False, handled=False,
                          message=f"535 password {auth_data.password.decode()} is wrong")

    context, cert_file = self_signed(tmp_path)
    port = free_port()
    controller = Controller(Inbox(), hostname="127.0.0.1", port=port, authenticator=authenticator,
                            tls_context=context, require_starttls=True)
    controller.start()
    yield port, cert_file
    controller.stop()


def test_a_mail_server_echoing_the_password_is_never_shown_stored_or_committed(
        quor, ledger, env, echoing_mail_server, monkeypatch):
    port, cert_file = echoing_mail_server
    monkeypatch.setenv("QUOR_MAIL_PASSWORD", PASSWORD)
    quor("history", "enable")
    signed_day(quor, ledger, "mail", f'to = ["t@acme.example"]\nfrom = "ada@example.org"\n'
                                     f'host = "127.0.0.1"\nport = {port}\nsecurity = "starttls"\n'
                                     f'username = "ada"\npassword_env = "QUOR_MAIL_PASSWORD"\n'
                                     f'ca_file = "{cert_file}"\ntimeout = 10\n')
    failed = quor("timesheet", "submit", "2025-03-04", code=1)
    assert "refused the login of ada: 535 password *** is wrong" in failed.stderr
    listed = quor("timesheet", "failed").stdout
    assert_nowhere(PASSWORD, ledger, failed.stdout, failed.stderr, listed)


def test_a_secret_value_is_redacted_as_it_is_and_as_an_address_holds_it(monkeypatch):
    monkeypatch.setenv("QUOR_MAIL_PASSWORD", "pw/1618 033")
    monkeypatch.setenv("QUOR_DAY_START", "09:00")  # no secret by its name
    assert redact("echoed pw/1618 033 and pw%2F1618%20033 at 09:00") == "echoed *** and *** at 09:00"


def test_git_runs_without_the_commands_secret_variables(ledger, quor, env, monkeypatch):
    quor("history", "enable")
    (ledger / "remotes" / "hook.toml").write_text(
        'id = "hook"\nplugin = "webhook"\n[connection]\ntoken_env = "CI_HOOK"\n')
    monkeypatch.setenv("QUOR_MAIL_PASSWORD", PASSWORD)
    monkeypatch.setenv("QUOR_WEBHOOK_TOKEN", TOKEN)
    monkeypatch.setenv("CI_HOOK", "hook-secret-value")
    monkeypatch.setenv("QUOR_DAY_START", "kept")  # not a secret: passed on
    # A real child of git: an alias run by the shell prints the environment it got.
    seen = Git(str(ledger)).run("-c", "alias.seen=!env", "seen").stdout.decode()
    assert "QUOR_DAY_START=kept" in seen
    for secret in (PASSWORD, TOKEN, "hook-secret-value"):
        assert secret not in seen
