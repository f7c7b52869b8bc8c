"""Sends from two machines that sync through a bare repository, to an HTTP
receiver or an SMTP server (aiosmtpd) on this machine: a day the other machine sent is not sent again,
an unreachable remote stops the send naming --offline, and a day both
machines delivered before they synced keeps both records and is named."""
import datetime
import http.server
import json
import threading

import pytest

from test_delivery import free_port
from test_history import Machine, env, git, machines  # noqa: F401 (fixtures)

from cli_helpers import Inbox, write_log

MON = datetime.date(2025, 3, 3)
BUILD = {"title": "Build", "role": "acme:engineer"}
SENT = "timesheets/acme/2025-03-03.json.sent"


class Receiver(http.server.BaseHTTPRequestHandler):
    received: list[bytes] = []

    def do_POST(self) -> None:
        self.received.append(self.rfile.read(int(self.headers["Content-Length"])))
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args) -> None:
        pass


@pytest.fixture
def webhook_receiver():
    Receiver.received = []
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Receiver)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    yield ["--webhook", f"http://127.0.0.1:{server.server_port}/in"], Receiver.received
    server.shutdown()
    server.server_close()
    thread.join(5)


@pytest.fixture
def mail_receiver():
    """A plain SMTP server on a loopback port (no login, so no TLS needed)."""
    pytest.importorskip("aiosmtpd")
    from aiosmtpd.controller import Controller

    inbox, port = Inbox(), free_port()
    controller = Controller(inbox, hostname="127.0.0.1", port=port)
    controller.start()
    yield ["--mail", "timesheets@acme.example", "--from", "ada@example.org", "--host",
           "127.0.0.1", "--port", str(port), "--security", "none"], inbox.messages
    controller.stop()


@pytest.fixture(params=["webhook"])
def receiver(request):
    """The audience's way in (remote add's options) and what it received."""
    return request.getfixturevalue(f"{request.param}_receiver")


@pytest.fixture
def billed(machines, receiver):
    """Monday's acme work on both machines, and acme's audience trusted on each."""
    laptop, desktop, remote = machines
    way, received = receiver
    laptop("remote", "add", "acme", *way)
    write_log(laptop.path, MON, [{**BUILD, "start": (9, 0), "end": (12, 0)}])
    laptop("sync")
    desktop("sync")
    desktop("trust")
    return laptop, desktop, remote, received


def send(machine, *more, code=0):
    return machine("timesheet", "send", "2025-03-03", "-a", "acme", "--yes", *more, code=code)


@pytest.mark.parametrize("receiver", ["webhook", "mail"], indirect=True)
def test_a_day_the_other_machine_sent_is_not_sent_again(billed):
    laptop, desktop, _, received = billed
    send(laptop)
    assert len(received) == 1
    # The laptop's record went with its send: the desktop's sync brings it first.
    assert "2025-03-03: acme already sent" in send(desktop).stdout.splitlines()
    assert len(received) == 1
    assert (desktop.path / SENT).read_bytes() == (laptop.path / SENT).read_bytes()


def test_an_unreachable_remote_stops_the_send_naming_offline(billed):
    laptop, _, remote, received = billed
    remote.rename(remote.with_name("moved.git"))
    err = send(laptop, code=1).stderr
    assert "Cannot reach the remote" in err and "nothing sent" in err and "--offline" in err
    assert received == [] and not (laptop.path / SENT).exists()
    send(laptop, "--offline")
    assert len(received) == 1


def test_a_day_delivered_from_both_machines_keeps_both_records(billed):
    laptop, desktop, remote, received = billed
    away = remote.rename(remote.with_name("moved.git"))
    send(laptop, "--offline")
    send(desktop, "--offline")
    assert len(received) == 2
    away.rename(remote)
    laptop("sync")
    said = desktop("sync").stdout
    assert ("Merged with a conflict: timesheets/acme/2025-03-03: 2025-03-03 was delivered to "
            "acme from both machines; both records are kept (the other machine's as "
            f"{SENT}.other): tell acme which of the two stands, then delete the .other files of "
            "that day") in said.splitlines()
    laptop_sent = json.loads((laptop.path / SENT).read_bytes())
    assert json.loads((desktop.path / (SENT + ".other")).read_bytes()) == laptop_sent
    assert (desktop.path / SENT).read_bytes() != (desktop.path / (SENT + ".other")).read_bytes()
    laptop("sync")
    for name in (SENT, SENT + ".other"):
        assert (laptop.path / name).read_bytes() == (desktop.path / name).read_bytes()
    assert (f"{SENT}.other: 2025-03-03 was delivered to acme from two machines: tell acme which "
            "of the two stands, then delete the .other files of that day"
            ) in laptop("check", code=1).stdout.splitlines()
    # The way on: once the client is told, the extra record goes and syncs as any change.
    for name in (SENT + ".other", SENT[:-len(".sent")] + ".other"):
        (desktop.path / name).unlink()
    desktop("sync")
    laptop("sync")
    assert not (laptop.path / (SENT + ".other")).exists()


def test_timesheets_compiled_apart_but_not_both_sent_still_stop_the_sync(billed):
    """Only a day each machine delivered is kept twice: two compilations of
    a day that went nowhere, or one that went from one machine only, are
    not a second delivery, and the sync stops as before, changing nothing."""
    laptop, desktop, remote, received = billed
    away = remote.rename(remote.with_name("moved.git"))
    send(laptop, "--offline")
    write_log(desktop.path, MON, [{**BUILD, "start": (9, 0), "end": (12, 30)}])
    desktop("timesheet", "compile", "2025-03-03", "-a", "acme")
    away.rename(remote)
    laptop("sync")
    before = desktop.files()
    err = desktop("sync", code=1).stderr
    assert err.startswith("Error: Sync stopped, nothing changed: timesheets/acme/2025-03-03.json")
    assert desktop.files() == before and len(received) == 1
    assert not (desktop.path / (SENT + ".other")).exists()
