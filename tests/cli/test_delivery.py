"""The mail and webhook audiences the command ships, submitting through `quor` to real
servers on loopback ports: an SMTP server (aiosmtpd, with STARTTLS or TLS and
a login) and an HTTP server. The receiver's checks use only `cryptography`
and the bytes that arrived."""
import base64
import datetime
import email
import email.policy
import hashlib
import http.server
import ipaddress
import json
import socket
import socketserver
import ssl
import threading

import pytest
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PublicKey

from cli_helpers import Inbox, write_log

DAY = datetime.date(2025, 3, 4)
SESSION_MEMBERS = ["title", "role", "impact", "mode", "subject", "trackers", "start", "end",
                   "note", "reflection_score", "reflection"]


def receiver_verifies(document: bytes, public_key: bytes) -> None:
    """What a receiver does with what arrived: strict JSON, the signed
    message rebuilt from it, Ed25519 from `cryptography`. Raises if forged."""
    doc = json.loads(document.decode("utf-8"), strict=True)
    message = {"actor": doc["actor"]} if doc.get("actor") else {}
    message |= {k: doc[k] for k in ("version", "date", "compiled", "timezone")}
    message["timeline"] = [{k: s[k] for k in SESSION_MEMBERS if k in s} for s in doc["timeline"]]
    key_id = "ed25519:" + hashlib.sha256(public_key).hexdigest()
    Ed25519PublicKey.from_public_bytes(public_key).verify(
        bytes.fromhex(doc["signatures"]["alice"][key_id]),
        json.dumps(message, ensure_ascii=False, separators=(",", ":")).encode())


def free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def signed_day(quor, ledger, plugin: str, remote: str) -> bytes:
    """A ledger with one audience of `plugin` (as the command ships it: the
    ledger holds no plugin), and DAY compiled and signed by alice; returns
    the stored document."""
    (ledger / "remotes" / "client.toml").write_text(
        'id = "client"\n' f'plugin = "{plugin}"\n' 'require_signatures = ["alice"]\n\n'
        '[connection]\nplan = "acme"\nactor = { name = "Ada" }\n' + remote)
    write_log(ledger, DAY, [
        {"title": "Design\treview", "role": "acme:engineer", "note": "two\nlines", "start": (9, 0),
         "end": (10, 30)},
        {"title": "Other client", "role": "globex:dev", "start": (11, 0), "end": (12, 0)},
    ])
    quor("identity", "create", "alice")
    quor("timesheet", "compile", "2025-03-04")
    quor("timesheet", "sign", "2025-03-04", "-i", "alice")
    return (ledger / "timesheets" / "client" / "2025-03-04.json").read_bytes()


def stored_meta(ledger) -> dict:
    return json.loads((ledger / "timesheets" / "client" / "2025-03-04.json.meta").read_text())


def alice_key(ledger) -> bytes:
    return base64.b64decode((ledger / "keys" / "id_alice.pub").read_text())


def self_signed(tmp_path):
    """A certificate for 127.0.0.1, the client's only trusted CA."""
    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(x509.NameOID.COMMON_NAME, "127.0.0.1")])
    now = datetime.datetime.now(datetime.timezone.utc)

    cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name)
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(minutes=5))
            .not_valid_after(now + datetime.timedelta(hours=1))
            .add_extension(x509.SubjectAlternativeName(
                [x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]), critical=False)
            .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
            .sign(key, hashes.SHA256()))
    cert_file, key_file = tmp_path / "cert.pem", tmp_path / "key.pem"
    cert_file.write_bytes(cert.public_bytes(serialization.Encoding.PEM))
    key_file.write_bytes(key.private_bytes(serialization.Encoding.PEM,
                                           serialization.PrivateFormat.PKCS8,
                                           serialization.NoEncryption()))
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert_file, key_file)
    return context, cert_file


# --- webhook -----------------------------------------------------------------

class Receiver(http.server.BaseHTTPRequestHandler):
    answers: list[tuple[int, bytes]]
    received: list[tuple[str, dict, bytes]]

    def do_POST(self) -> None:
        body = self.rfile.read(int(self.headers["Content-Length"]))
        self.received.append((self.path, dict(self.headers), body))
        status, text = self.answers.pop(0)
        self.send_response(status)
        self.send_header("Content-Length", str(len(text)))
        self.end_headers()
        self.wfile.write(text)

    def log_message(self, *args) -> None:
        pass


@pytest.fixture
def web_server():
    Receiver.answers, Receiver.received = [], []
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Receiver)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    yield server, Receiver
    server.shutdown()
    server.server_close()
    thread.join(5)


def test_webhook_posts_the_stored_document(quor, ledger, web_server, monkeypatch):
    server, receiver = web_server
    monkeypatch.setenv("QUOR_TEST_TOKEN", "tok-3141")
    url = f"http://127.0.0.1:{server.server_port}/hooks/timesheets"
    document = signed_day(quor, ledger, "webhook", f'url = "{url}"\ntoken_env = "QUOR_TEST_TOKEN"\n')
    receiver.answers.append((201, b'{"ok": true}'))
    assert quor("timesheet", "submit", "2025-03-04").stdout == "Submitted client for 2025-03-04\n"

    [(path, headers, body)] = receiver.received
    assert path == "/hooks/timesheets"
    assert headers["Content-Type"] == "application/json"
    assert headers["Authorization"] == "Bearer tok-3141"
    assert body == document
    assert [s["title"] for s in json.loads(body)["timeline"]] == ["Design\treview"]
    receiver_verifies(body, alice_key(ledger))
    assert stored_meta(ledger)["submission_status"] == "success"


def test_webhook_over_https_trusts_the_given_ca(quor, ledger, web_server, tmp_path):
    server, receiver = web_server
    context, cert_file = self_signed(tmp_path)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    url = f"https://127.0.0.1:{server.server_port}/in"
    document = signed_day(quor, ledger, "webhook", f'url = "{url}"\nca_file = "{cert_file}"\n')
    receiver.answers.append((200, b""))
    quor("timesheet", "submit", "2025-03-04")
    [(_, headers, body)] = receiver.received
    assert body == document and "Authorization" not in headers


@pytest.mark.parametrize("answer, url, error", [
    ((500, b"boom\nsecond line"), "{server}/in", "{server}/in answered 500 Internal Server Error: boom"),
    ((302, b""), "{server}/in", "{server}/in answered 302 Found: (empty body)"),
    (None, "http://127.0.0.1:{closed}/in", "cannot reach http://127.0.0.1:{closed}/in: "
                                           "[Errno 111] Connection refused"),
    (None, "http://example.invalid/in",
     "ValueError: remote 'client': a token is sent over https only (or to this machine)"),
    (None, "http://ada:SECRET@127.0.0.1:{closed}/in", "cannot reach http://***@127.0.0.1:"
                                                     "{closed}/in: "),
], ids=["status-500", "redirect", "refused", "token-over-http", "password-in-address"])
def test_webhook_failures_are_recorded(quor, ledger, web_server, monkeypatch, answer, url, error):
    server, receiver = web_server
    monkeypatch.setenv("QUOR_TEST_TOKEN", "tok-3141")
    names = {"server": f"http://127.0.0.1:{server.server_port}", "closed": free_port()}
    url, error = url.format(**names), error.format(**names)
    signed_day(quor, ledger, "webhook", f'url = "{url}"\ntoken_env = "QUOR_TEST_TOKEN"\n')
    if answer:
        receiver.answers.append(answer)
    result = quor("timesheet", "submit", "2025-03-04", code=1)
    assert error in result.stderr
    meta = stored_meta(ledger)
    assert meta["submission_status"] == "failed" and error in meta["submission_error"]
    for secret in ("tok-3141", "SECRET"):
        assert secret not in result.stderr + result.stdout + json.dumps(meta)
    assert "client" in quor("timesheet", "failed").stdout


class ProxyRecorder(socketserver.StreamRequestHandler):
    """A "proxy" that records the head of each request it gets and refuses it."""
    heads: list[bytes]

    def handle(self) -> None:
        head = b""
        while not head.endswith(b"\r\n\r\n"):
            line = self.rfile.readline()
            if not line:
                break
            head += line
        self.heads.append(head)
        self.wfile.write(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")


@pytest.fixture
def proxy(monkeypatch):
    """A recording proxy on a loopback port, named by every proxy variable."""
    ProxyRecorder.heads = []
    server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), ProxyRecorder)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    address = f"http://127.0.0.1:{server.server_address[1]}"
    for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"):
        monkeypatch.setenv(name, address)
    for name in ("no_proxy", "NO_PROXY"):
        monkeypatch.delenv(name, raising=False)
    yield ProxyRecorder.heads
    server.shutdown()
    server.server_close()
    thread.join(5)


def test_webhook_to_this_machine_never_goes_through_a_proxy(quor, ledger, web_server, proxy,
                                                             monkeypatch):
    server, receiver = web_server
    monkeypatch.setenv("QUOR_TEST_TOKEN", "tok-3141")
    url = f"http://127.0.0.1:{server.server_port}/in"
    signed_day(quor, ledger, "webhook", f'url = "{url}"\ntoken_env = "QUOR_TEST_TOKEN"\n')
    receiver.answers.append((200, b""))
    quor("timesheet", "submit", "2025-03-04")
    assert receiver.received[0][1]["Authorization"] == "Bearer tok-3141"
    assert proxy == []


@pytest.mark.parametrize("url, token, head", [
    ("https://hooks.example.invalid/in", True,
     "CONNECT hooks.example.invalid:443 HTTP/1.0\r\n"),
    ("http://hooks.example.invalid/in", False, "POST http://hooks.example.invalid/in HTTP/1.1\r\n"),
], ids=["token-tunnelled", "no-token-plain"])
def test_webhook_elsewhere_goes_through_the_proxy_with_the_token_tunnelled(
        quor, ledger, proxy, monkeypatch, url, token, head):
    monkeypatch.setenv("QUOR_TEST_TOKEN", "tok-3141")
    signed_day(quor, ledger, "webhook", f'url = "{url}"\n'
               + ('token_env = "QUOR_TEST_TOKEN"\n' if token else ""))
    result = quor("timesheet", "submit", "2025-03-04", code=1)
    assert "502" in result.stderr
    [received] = proxy
    assert received.decode().startswith(head)
    assert b"tok-3141" not in received and b"Authorization" not in received


# --- mail --------------------------------------------------------------------

@pytest.fixture(params=["starttls", "tls"])
def mail_server(request, tmp_path):
    """An SMTP server on a loopback port that takes the login ada / s3cret only."""
    pytest.importorskip("aiosmtpd")
    from aiosmtpd.controller import Controller
    from aiosmtpd.smtp import AuthResult

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (auth_data.login, auth_data.password) == (b"ada", b"s3cret")
        return AuthResult(success=ok, handled=False)

    context, cert_file = self_signed(tmp_path)
    inbox, port = Inbox(), free_port()
    tls = {"tls_context": context, "require_starttls": True} if request.param == "starttls" \
        else {"ssl_context": context, "auth_require_tls": False}
    controller = Controller(inbox, hostname="127.0.0.1", port=port, authenticator=authenticator,
                            **tls)
    controller.start()
    yield inbox, request.param, port, cert_file
    controller.stop()


def mail_remote(security: str, port: int, cert_file) -> str:
    return (f'to = ["timesheets@acme.example"]\nfrom = "ada@example.org"\n'
            f'host = "127.0.0.1"\nport = {port}\nsecurity = "{security}"\n'
            f'username = "ada"\npassword_env = "QUOR_TEST_MAIL_PASSWORD"\n'
            f'ca_file = "{cert_file}"\ntimeout = 10\n')


def test_mail_arrives_with_the_signed_document(quor, ledger, mail_server, monkeypatch):
    inbox, security, port, cert_file = mail_server
    monkeypatch.setenv("QUOR_TEST_MAIL_PASSWORD", "s3cret")
    document = signed_day(quor, ledger, "mail", mail_remote(security, port, cert_file))
    result = quor("timesheet", "submit", "2025-03-04")
    assert result.stdout == "Submitted client for 2025-03-04\n"

    [raw] = inbox.messages
    message = email.message_from_bytes(raw, policy=email.policy.default)
    assert message["To"] == "timesheets@acme.example"
    assert message["Subject"] == "Timesheet 2025-03-04 - Ada"
    text = message.get_body(("plain",)).get_content()
    assert "09:00-10:30     1:30  Design\treview  [acme:engineer]" in text
    assert "Total: 1:30" in text and "Other client" not in text
    [attachment] = message.iter_attachments()
    assert attachment.get_content_type() == "application/json"
    assert attachment.get_filename() == "timesheet-client-2025-03-04.json"
    assert attachment.get_content() == document
    receiver_verifies(attachment.get_content(), alice_key(ledger))
    assert stored_meta(ledger)["submission_status"] == "success"
    assert "s3cret" not in raw.decode("ascii", "replace")


@pytest.mark.parametrize("password, error", [
    ("wrong", "mail server 127.0.0.1:{port} refused the login of ada: 535"),
    (None, "the environment variable QUOR_TEST_MAIL_PASSWORD (connection.password_env) "
           "holds no password"),
], ids=["wrong-password", "no-password"])
def test_mail_failures_are_recorded_without_the_password(quor, ledger, mail_server, monkeypatch,
                                                         password, error):
    inbox, security, port, cert_file = mail_server
    if password:
        monkeypatch.setenv("QUOR_TEST_MAIL_PASSWORD", password)
    else:
        monkeypatch.delenv("QUOR_TEST_MAIL_PASSWORD", raising=False)
    signed_day(quor, ledger, "mail", mail_remote(security, port, cert_file))
    result = quor("timesheet", "submit", "2025-03-04", code=1)
    meta = stored_meta(ledger)
    assert error.format(port=port) in result.stderr
    assert meta["submission_status"] == "failed"
    assert error.format(port=port) in meta["submission_error"]
    assert inbox.messages == []
    if password:
        assert password not in result.stderr + json.dumps(meta)


def test_mail_refuses_a_login_without_tls(quor, ledger, monkeypatch):
    # Refused before connecting: the port is closed, so a connection attempt
    # would fail with another message.
    monkeypatch.setenv("QUOR_TEST_MAIL_PASSWORD", "s3cret")
    signed_day(quor, ledger, "mail", mail_remote("none", free_port(), "unused.pem"))
    quor("timesheet", "submit", "2025-03-04", code=1)
    assert stored_meta(ledger)["submission_error"] == (
        "ValueError: remote 'client': a login needs TLS "
        "(connection.security \"starttls\" or \"tls\")")


# --- remotes added by the command ----------------------------------------------

def acme_day(quor, ledger) -> None:
    write_log(ledger, DAY, [
        {"title": "Build", "role": "acme:engineer", "start": (9, 0), "end": (10, 30)},
        {"title": "Other client", "role": "globex:dev", "start": (11, 0), "end": (12, 0)}])
    quor("identity", "create", "alice")


def test_remote_add_mail_sends_through_the_shipped_audience(quor, ledger, mail_server,
                                                            monkeypatch):
    inbox, security, port, cert_file = mail_server
    monkeypatch.setenv("QUOR_TEST_MAIL_PASSWORD", "s3cret")
    acme_day(quor, ledger)
    quor("remote", "add", "acme-mail", "--mail", "timesheets@acme.example", "-c", "acme",
         "--from", "ada@example.org", "--host", "127.0.0.1", "--port", str(port),
         "--security", security, "--username", "ada", "--password-env", "QUOR_TEST_MAIL_PASSWORD",
         "--ca-file", str(cert_file), "--actor", "Ada", "--require-signature", "alice")
    assert not (ledger / "plugins").exists() or not any((ledger / "plugins").iterdir())
    assert "s3cret" not in (ledger / "remotes" / "acme-mail.toml").read_text()
    refused = quor("timesheet", "send", "2025-03-04", "-a", "acme-mail", "--yes", code=1)
    assert "the remote asks for signatures by alice" in refused.stderr
    quor("timesheet", "send", "2025-03-04", "-a", "acme-mail", "-i", "alice", "--yes")
    [raw] = inbox.messages
    message = email.message_from_bytes(raw, policy=email.policy.default)
    assert message["To"] == "timesheets@acme.example"
    [attachment] = message.iter_attachments()
    receiver_verifies(attachment.get_content(), alice_key(ledger))
    assert "Other client" not in attachment.get_content().decode()


def test_remote_add_webhook_and_outbox(quor, ledger, web_server, tmp_path):
    server, receiver = web_server
    receiver.answers = [(200, b"ok")]
    acme_day(quor, ledger)
    url = f"http://127.0.0.1:{server.server_port}/ts"
    quor("remote", "add", "acme-hook", "--webhook", url, "-c", "acme")
    quor("remote", "add", "acme", "--outbox", str(tmp_path / "pickup"))
    quor("timesheet", "send", "2025-03-04", "-a", "acme-hook", "-a", "acme", "--yes")
    [(path, headers, body)] = receiver.received
    assert path == "/ts" and headers["Content-Type"] == "application/json"
    delivered = json.loads((tmp_path / "pickup" / "2025-03-04.json").read_bytes())
    assert delivered["timeline"] == json.loads(body)["timeline"]
    assert [s["title"] for s in delivered["timeline"]] == ["Build"]


def test_a_ledger_plugin_takes_the_place_of_the_shipped_one(quor, ledger, tmp_path):
    acme_day(quor, ledger)
    quor("remote", "add", "acme", "--outbox", str(tmp_path / "pickup"))
    own = ledger / "plugins" / "outbox" / "plugin"
    own.mkdir(parents=True)
    own.joinpath("plugin.py").write_text(
        "from quor_core.plugins import PlanAudience\n\n"
        "class Mine(PlanAudience):\n"
        "    def submit_timesheet(self, timesheet):\n"
        "        raise RuntimeError('the ledger plugin ran')\n")
    result = quor("timesheet", "send", "2025-03-04", "-a", "acme", "--yes", code=1)
    assert "the ledger plugin ran" in result.stderr
    assert not (tmp_path / "pickup").exists()


@pytest.mark.parametrize("args, error", [
    (["acme"], "give one of --mail ADDRESS, --webhook URL or --outbox DIR"),
    (["acme", "--outbox", "o", "--webhook", "http://x"], "give one of"),
    (["../acme", "--outbox", "o"], "NAME '../acme' must be letters"),
    (["a/b", "--outbox", "o"], "NAME 'a/b' must be letters"),
    (["acme", "--mail", "a@b.example"], "--mail needs --from (your address) and --host"),
    (["acme", "--mail", "a@b.example", "--from", "x@y", "--host", "h", "--security", "ssl"],
     "--security must be one of starttls, tls, none"),
    (["acme", "--mail", "a@b.example", "--from", "x@y", "--host", "h", "--username", "u"],
     "--username needs --password-env"),
    (["acme", "--webhook", "file:///etc/passwd"], "--webhook must be an http:// or https://"),
])
def test_remote_add_refuses_what_would_not_send(quor, ledger, args, error):
    result = quor("remote", "add", *args, code=2)
    assert error in result.stderr
    assert not list((ledger / "remotes").glob("*.toml"))


def test_remote_add_never_replaces_a_remote_and_writes_values_as_given(quor, ledger, tmp_path):
    odd = tmp_path / 'quote " and \\ back'
    quor("remote", "add", "acme", "--outbox", str(odd), "--actor", "Ada \"A\" L")
    text = (ledger / "remotes" / "acme.toml").read_text()
    quor("remote", "add", "acme", "--outbox", str(tmp_path), code=4)
    assert (ledger / "remotes" / "acme.toml").read_text() == text
    from quor_cli import tomlread

    assert tomlread.loads(text) == {"id": "acme", "plugin": "outbox", "connection": {
        "plan": "acme", "dir": str(odd), "actor": {"name": 'Ada "A" L'}}}
