"""One identity on two machines that sync: the second machine never replaces
the first one's public key by accident, and checks what it signed with it."""
import base64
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


TUE = MON + datetime.timedelta(days=1)
PASSPHRASE = "correct horse battery"


def send_a_day(machine, day, title):
    write_log(machine.path, day, [{"title": title, "role": "acme:dev", "start": (9, 0),
                                   "end": (10, 0)}])
    machine("timesheet", "send", day.isoformat(), "-a", "acme", "-i", "fran", "--yes")


def laptop_signed_and_synced(laptop, desktop, pickup):
    laptop("remote", "add", "acme", "--outbox", str(pickup))
    laptop("identity", "create", "fran")
    send_a_day(laptop, MON, "Build")
    laptop("sync")
    desktop("sync")
    desktop("trust")


def test_a_second_machine_adds_its_own_key_and_both_verify(machines, tmp_path):
    laptop, desktop, _ = machines
    pickup = tmp_path / "pickup"
    laptop_signed_and_synced(laptop, desktop, pickup)
    first = (desktop.path / "keys" / "id_fran.pub").read_bytes()

    added = desktop("identity", "add-key", "fran", "--label", "desktop").stdout
    assert "keys/id_fran+desktop.pub" in added
    assert (desktop.path / "keys" / "id_fran.pub").read_bytes() == first
    send_a_day(desktop, TUE, "Review")
    desktop("sync")
    laptop("sync")
    laptop("trust")

    # Each machine checks both keys' sheets as normal; --fix rewrites no key.
    for machine in (laptop, desktop):
        keys = {p.name: p.read_bytes() for p in (machine.path / "keys").glob("*.pub")}
        assert set(keys) == {"id_fran.pub", "id_fran+desktop.pub"}
        checked = machine("check", "--fix").stdout
        assert "signed by" not in checked and "does not match" not in checked
        assert {p.name: p.read_bytes() for p in (machine.path / "keys").glob("*.pub")} == keys
    shown = laptop("identity", "show", "fran").stdout
    assert "also signs with keys/id_fran+desktop.pub:" in shown

    # A receiver with both keys sees which one signed each sheet.
    sheets = [str(pickup / f"{day}.json") for day in (MON, TUE)]
    verified = laptop("verify", *sheets, "--keys", str(laptop.path / "keys")).stdout
    assert verified.splitlines()[1].endswith(f"id_fran.pub)")
    assert verified.splitlines()[3].endswith(f"id_fran+desktop.pub)")
    # With the first key only, the desktop's sheet does not verify.
    only_first = laptop("verify", sheets[1], "--key", f"fran={first.decode()}", code=1).stdout
    assert "signed with a key other than the one given" in only_first

    # Deleting the desktop's key leaves the laptop's published.
    desktop("identity", "delete", "fran", "--yes")
    assert sorted(p.name for p in (desktop.path / "keys").iterdir()) == ["id_fran.pub"]


def test_a_key_carried_to_the_second_machine_sealed(machines, tmp_path, monkeypatch):
    laptop, desktop, _ = machines
    pickup = tmp_path / "pickup"
    laptop_signed_and_synced(laptop, desktop, pickup)
    sealed = tmp_path / "fran.key"
    monkeypatch.setenv("QUOR_IDENTITY_PASSPHRASE", "short")
    assert "at least 8 characters" in laptop("identity", "export", "fran", "-o", str(sealed),
                                             code=1).stderr
    monkeypatch.setenv("QUOR_IDENTITY_PASSPHRASE", PASSPHRASE)
    laptop("identity", "export", "fran", "-o", str(sealed))
    assert sealed.stat().st_mode & 0o777 == 0o600
    secret = (laptop.path / "keys" / "id_fran").read_text().strip()
    assert secret not in sealed.read_text() and sealed.read_text().startswith("quor-sealed-1 ")

    monkeypatch.setenv("QUOR_IDENTITY_PASSPHRASE", "not the passphrase")
    assert "wrong passphrase" in desktop("identity", "import", str(sealed), code=1).stderr
    assert not (desktop.path / "keys" / "id_fran").exists()
    monkeypatch.setenv("QUOR_IDENTITY_PASSPHRASE", PASSPHRASE)
    desktop("identity", "import", str(sealed))
    assert (desktop.path / "keys" / "id_fran").read_text().strip() == secret
    assert (desktop.path / "keys" / "id_fran").stat().st_mode & 0o777 == 0o600

    send_a_day(desktop, TUE, "Review")
    both = [str(pickup / f"{day}.json") for day in (MON, TUE)]
    desktop("verify", *both, "--keys", str(desktop.path / "keys"))
    assert "No problems found." in desktop("check").stdout


def test_an_import_refuses_what_it_cannot_trust(machines, tmp_path, monkeypatch):
    laptop, desktop, _ = machines
    laptop_signed_and_synced(laptop, desktop, tmp_path / "pickup")
    monkeypatch.setenv("QUOR_IDENTITY_PASSPHRASE", PASSPHRASE)
    sealed = laptop("identity", "export", "fran").stdout.strip()
    # A key of the same name from elsewhere is none of the ones the ledger publishes.
    stranger = Machine(laptop.quor, monkeypatch, tmp_path / "stranger")
    stranger("init", "--no-history")
    stranger("identity", "create", "fran")
    foreign = stranger("identity", "export", "fran").stdout.strip()
    fields = sealed.split(" ")
    body = bytearray(base64.b64decode(fields[4]))
    body[-1] ^= 1
    cases = [
        (foreign, 4, "none of the keys this ledger publishes"),
        (" ".join(fields[:4] + [base64.b64encode(bytes(body)).decode()]), 1, "wrong passphrase"),
        (" ".join(fields[:2] + ["0", "67108864", fields[4]]), 1, "not a sealed secret"),
        (" ".join(fields[:2] + ["4", str(1 << 40), fields[4]]), 1, "not a sealed secret"),
        ("quor-sealed-1 argon2id13 2 67108864 !!!", 1, "not a sealed secret"),
        ("x" * 70_000, 1, "is not a key quor identity export wrote"),
        ("clé", 1, "is not a key quor identity export wrote"),
    ]
    for text, code, message in cases:
        path = tmp_path / "in.key"
        path.write_text(text, encoding="utf-8")
        assert message in desktop("identity", "import", str(path), code=code).stderr, text[:40]
        assert not (desktop.path / "keys" / "id_fran").exists()
