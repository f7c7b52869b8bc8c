"""One identity on two machines that sync: the second machine never replaces
the first one's public key by accident, and checks what it signed with it."""
import datetime
import shutil

from test_history import Machine, env, git, machines  # noqa: F401 (fixtures)

from cli_helpers import write_log

MON = datetime.date(2025, 3, 3)


def test_the_second_machine_keeps_the_identitys_key(machines, tmp_path):
    laptop, desktop, _ = machines
    laptop("remote", "add", "acme", "--outbox", str(tmp_path / "pickup"))
    write_log(laptop.path, MON, [{"title": "Build", "role": "acme:dev", "start": (9, 0),
                                  "end": (12, 0)}])
    laptop("identity", "create", "fran")
    laptop("timesheet", "send", "2025-03-03", "-a", "acme", "-i", "fran", "--yes")
    laptop("sync")
    desktop("sync")
    desktop("trust")
    public = (desktop.path / "keys" / "id_fran.pub").read_bytes()

    refused = desktop("identity", "create", "fran", code=4)
    assert "holds the public key of fran from another machine" in refused.stderr
    assert (desktop.path / "keys" / "id_fran.pub").read_bytes() == public
    assert not (desktop.path / "keys" / "id_fran").exists()
    # What the laptop signed checks on the desktop with the synced key.
    checked = desktop("check").stdout.splitlines()
    assert checked[-1] == "No problems found." and not [l for l in checked if "signed by" in l]

    # Copying the laptop's private key signs with the same key: both verify.
    shutil.copy(laptop.path / "keys" / "id_fran", desktop.path / "keys" / "id_fran")
    (desktop.path / "keys" / "id_fran").chmod(0o600)
    verified = desktop("verify", str(tmp_path / "pickup" / "2025-03-03.json"), "--keys",
                       str(desktop.path / "keys"))
    assert verified.stdout.splitlines()[0].endswith(": ok")
