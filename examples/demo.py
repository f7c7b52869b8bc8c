"""A tour of quor_core on a fresh temporary ledger.

Each section shows one part of the module working end to end.
"""
import datetime
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading
import zoneinfo

import quor_core
from quor_core import managers, models


def section(title: str) -> None:
    print(f"\n== {title}")


class MemoryLedger:
    """A ledger held in a dict of path to bytes; any object with these methods will do."""

    def __init__(self) -> None:
        self.files = {"/memory/config.toml": b'timezone = "America/New_York"\nrole = []\n'}

    def base_dir(self) -> str:
        return "/memory"

    def read_bytes(self, path: str) -> bytes:
        return self.files[path]

    def read_string(self, path: str) -> str:
        return self.files[path].decode()

    def write_bytes(self, path: str, data: bytes) -> None:
        self.files[path] = bytes(data)

    def write_string(self, path: str, text: str) -> None:
        self.files[path] = text.encode()

    def delete(self, path: str) -> None:
        del self.files[path]

    def exists(self, path: str) -> bool:
        return path in self.files

    def create_dir_all(self, path: str) -> None:
        pass

    def list_files(self, dir: str, pattern: str) -> list[str]:
        import fnmatch
        return sorted(p for p in self.files
                      if p.rsplit("/", 1)[0] == dir and fnmatch.fnmatch(p.rsplit("/", 1)[1], pattern))


def main() -> None:
    root = pathlib.Path(tempfile.mkdtemp(prefix="quor-demo-"))
    ledger = root / "ledger"
    os.environ["QUOR_DIR"] = str(ledger)

    section("module")
    print(quor_core.hello_world())
    print("version:", quor_core.version())

    section("ledger")
    storage = quor_core.FileSystemStorage.init_at(str(ledger))
    print("created", storage.base_dir())
    print(storage.read_string(storage.config_file()), end="")
    print("entries:", sorted(p.name for p in ledger.iterdir()))
    config = models.Config.from_dict({"timezone": "Europe/London",
                                      "role": [{"name": "developer", "config": {"rate": 90}}]})
    print(config, config.roles, config.roles[0].config)

    section("sessions")
    session = models.Session.from_dict_with_tz(
        {"title": "Standup", "trackers": ["jira:ABC-1"], "start": "09:30", "end": "09:45"},
        datetime.date(2025, 3, 4), "Europe/London")
    print(session)
    print("duration:", session.duration)
    print("json:", json.dumps(session.__getstate__()))
    print("same instant in UTC equal:",
          session == models.Session(datetime.datetime(2025, 3, 4, 9, 30, tzinfo=datetime.timezone.utc),
                                    title="Standup", trackers=["jira:ABC-1"],
                                    end=datetime.datetime(2025, 3, 4, 9, 45,
                                                          tzinfo=datetime.timezone.utc)))

    section("plans")
    plan = models.Plan("Acme Corp.", datetime.date(2025, 3, 1), roles=["engineer"],
                       modes=["deep-work"], actions=["meeting"],
                       trackers={"PRJ-12": "Checkout: Redesign basket"})
    plan = plan.with_hints([{"title": "Redesign basket", "role": "acme-corp:engineer",
                             "trackers": ["acme-corp:PRJ-12"]}])
    print(plan, "id:", plan.id())
    print(plan.to_toml(), end="")

    section("signed timesheet")
    identities = managers.IdentityManager(storage)
    keys = identities.create_identity("alice")
    print("identities:", sorted(identities.list_identities()),
          "public key:", keys["verifying_key"].hex())
    london = zoneinfo.ZoneInfo("Europe/London")
    day = datetime.date(2025, 3, 4)
    review = models.Session.from_dict_with_tz(
        {"title": "Design review", "trackers": ["jira:Q-1"], "start": "09:00", "end": "10:30"},
        day, london)
    sheet = models.Timesheet(
        actor={"role": "engineer"}, date=day,
        compiled=datetime.datetime(2025, 3, 4, 17, 30, tzinfo=zoneinfo.ZoneInfo("UTC")),
        timezone=london, timeline=[review], meta=models.TimesheetMeta("acme"))
    signed = sheet.sign("alice", identities.get_identity("alice"))
    print(signed.submittable_timesheet().canonical_form())
    for signer, entries in signed.signatures.items():
        for key_id, signature in entries.items():
            print(f"{signer}: {key_id}\n  {signature}")

    section("change events")
    watch_changes(storage)

    section("daily log")
    show_log(storage)

    section("plugins")
    show_plugins(root / "plugin-ledger")

    section("tracking time")
    track_time(storage)

    section("plans of the day")
    show_plans(root / "plan-ledger")

    section("timesheets")
    show_timesheets(root / "plugin-ledger")

    section("the quor command")
    quor_session(ledger)

    section("sending a timesheet to a web service, and checking what arrived")
    deliver_by_webhook(root)


def watch_changes(storage: quor_core.FileSystemStorage) -> None:
    """Waits for one event on a background thread while the demo writes a log."""
    stream = quor_core.start_watching(storage.base_dir())
    events = []
    listener = threading.Thread(target=lambda: events.append(next(stream)), daemon=True)
    listener.start()
    day = os.path.join(storage.log_dir(), "2000-01-01.toml")
    storage.write_string(day, "# written by the demo\n")
    listener.join(timeout=5)
    if listener.is_alive():
        print("no event within 5 s")
        return
    print(events[0])
    stream.close()
    section("workspace")
    ws = quor_core.Workspace()
    print(ws, "now:", ws.now(), "today:", ws.today())
    print("yesterday:", ws.parse_natural_date("yesterday"),
          "| 2 hours ago:", ws.parse_natural_datetime("2 hours ago")
          if ws.now().hour >= 2 else "(too early today)")

    section("a ledger written in Python")
    memory = MemoryLedger()
    mem_ws = quor_core.Workspace(storage=memory)
    print(mem_ws, "logs at", mem_ws.storage().log_dir())
    print("files:", mem_ws.storage().list_files("/memory", "*.toml"))


def show_log(storage: "quor_core.FileSystemStorage") -> None:
    london = zoneinfo.ZoneInfo("Europe/London")
    day = datetime.date(2025, 3, 4)

    def at(hour: int, minute: int = 0) -> datetime.datetime:
        return datetime.datetime(2025, 3, 4, hour, minute, tzinfo=london)

    report = models.Session(at(9), title="Write report", role="engineer", subject="quarterly report",
                            trackers=["acme:PRJ-1"], end=at(10, 30), note="first draft")
    log = models.Log(day, "Europe/London", [report.with_reflection(4, "went well")])
    log = log.append_session(models.Session(at(10, 30), title="Standup", role="engineer",
                                            trackers=["acme:PRJ-1", "acme:OPS-7"]))
    log = log.stop_active_session(at(10, 45))
    text = log.to_log_file({"acme:PRJ-1": "Project One"})
    path = f"{storage.log_dir()}/{day.isoformat()}.toml"
    storage.write_string(path, text)
    print("wrote", path)
    print(storage.read_string(path))
    print(log, "hash", log.hash({"acme:PRJ-1": "Project One"})[:16], "...")
    print("summary:", log.summary(at(18)))
    totals = quor_core.query_sessions(
        [log], [quor_core.Filter.parse("role=engineer"), quor_core.Filter.parse("title~REPORT")],
        day, None)
    for key, seconds in totals.items():
        print("query role=engineer, title~REPORT:", key, f"{seconds // 60} minutes")


def packaged_audience(name: str) -> pathlib.Path:
    """An audience the quor command ships (mail, outbox, webhook): a program
    that uses the module alone copies it into its ledger, as the demo does."""
    import quor_cli

    return pathlib.Path(quor_cli.__file__).resolve().parent / "audiences" / name


def show_plugins(ledger: pathlib.Path) -> None:
    """Installs the two example plugins into a fresh ledger, as a user would."""
    import shutil
    from quor_core.plugins import PlanSource

    storage = quor_core.FileSystemStorage.init_at(str(ledger))
    examples = pathlib.Path(__file__).resolve().parent / "plugins"
    shutil.copytree(examples / "tickets", ledger / "plugins" / "tickets", dirs_exist_ok=True)
    shutil.copytree(packaged_audience("outbox"), ledger / "plugins" / "outbox",
                    dirs_exist_ok=True)
    (ledger / "tickets.json").write_text(json.dumps({"tickets": [
        {"id": "PRJ-12", "summary": "Checkout: Redesign basket", "status": "open"},
        {"id": "PRJ-15", "summary": "Old cleanup", "status": "closed"}]}))
    storage.write_string(f"{storage.remotes_dir()}/acme.toml",
                         'id = "acme"\nplugin = "tickets"\n\n[connection]\n'
                         'tickets_file = "tickets.json"\n\n[vocabulary]\n'
                         'roles = ["engineer"]\nmodes = ["deep-work", "meeting"]\n')
    storage.write_string(f"{storage.remotes_dir()}/outbox.toml",
                         'id = "outbox"\nplugin = "outbox"\n\n[connection]\nplan = "acme"\n'
                         'actor = { name = "Ada", email = "ada@example.org" }\n')
    plugins = quor_core.Workspace(storage=storage).plugins
    print("plugins:", {name: cls.__name__ for name, cls in sorted(plugins.load_plugins().items())})
    for remote in plugins.get_remote_configs():
        print("remote:", remote)
    for instance in plugins.plan_remotes():
        print("instance:", type(instance).__name__, instance.id, "state in", instance.state_dir)
        if isinstance(instance, PlanSource):
            print("  plan:", instance.get_plan(datetime.date(2025, 3, 4)).as_dict())


def track_time(storage: "quor_core.FileSystemStorage") -> None:
    """Starts and stops sessions today through Workspace.logs and prints the day's file."""
    storage.write_string(f"{storage.plan_dir()}/acme.20250101.toml",
                         'source = "acme"\nvalid_from = "2025-01-01"\n'
                         '[trackers]\nPRJ-1 = "Project One"\n')
    ws = quor_core.Workspace()
    logs = ws.logs
    now = ws.now()
    midnight = datetime.datetime.combine(ws.today(), datetime.time(), tzinfo=ws.timezone())
    first = max(midnight, now - datetime.timedelta(minutes=50))
    logs.start_session(title="Write report", role="acme:engineer", trackers=["acme:PRJ-1"],
                       start_time=first, note="first draft")
    logs.start_session(title="Standup", start_time=first + (now - first) / 2)
    logs.stop_current_session()
    print(logs.read_log_raw(ws.today()))
    try:
        logs.start_session(title="Later", start_time=now + datetime.timedelta(hours=1))
    except ValueError as error:
        print("refused:", error)
    try:
        logs.stop_current_session()
    except ValueError as error:
        print("refused:", error)
    print("log dates:", logs.list_log_dates())


ACME_MAPPINGS = """
[[vocabulary_mapping]]
source_type = "tracker"
target_type = "subject"
pattern = "^(?P<area>[A-Za-z]+): (?P<summary>.+)$"
subject = "{area|lowercase}"
role = "engineer"
title = "{summary|trim}"
"""


def show_plans(ledger: pathlib.Path) -> None:
    """A local plan and a remote's plan (from the tickets plugin) for today, then start data."""
    import shutil
    from quor_core.plugins import PlanSource

    storage = quor_core.FileSystemStorage.init_at(str(ledger))
    examples = pathlib.Path(__file__).resolve().parent / "plugins"
    shutil.copytree(examples / "tickets", ledger / "plugins" / "tickets", dirs_exist_ok=True)
    (ledger / "tickets.json").write_text(json.dumps({"tickets": [
        {"id": "PRJ-12", "summary": "Checkout: Redesign basket", "status": "open"},
        {"id": "PRJ-15", "summary": "misc", "status": "open"}]}))
    storage.write_string(f"{storage.remotes_dir()}/acme.toml",
                         'id = "acme"\nplugin = "tickets"\n\n[connection]\n'
                         'tickets_file = "tickets.json"\n\n[vocabulary]\n'
                         'roles = ["engineer", "reviewer"]\n' + ACME_MAPPINGS)
    ws = quor_core.Workspace(storage=storage)
    plans, today = ws.plans, ws.today()

    local = plans.get_local_plan_or_create(today)
    plans.write_plan(models.Plan("local", local.valid_from, roles=["writer"],
                                 subjects=["demo"], trackers={"T-1": "Demo script"}))
    for remote in plans.remotes():
        if isinstance(remote, PlanSource):
            plans.write_plan(remote.get_plan(today))  # the remote's mappings apply here
    print("plan files:", sorted(p.name for p in (ledger / "plans").iterdir()))
    print("stored acme plan:")
    print(plans.get_plans(today)["acme"].to_toml(), end="")
    start = plans.get_start_data(today)
    for key in ("roles", "subjects", "trackers", "hints", "tracker_mappings"):
        print(f"{key}:", start[key])
    print("tracker PRJ-12 is in the plan of", plans.get_plan_by_tracker_id("PRJ-12", today).source)

def show_timesheets(ledger: pathlib.Path) -> None:
    """The road of a timesheet on the plugin ledger: track today, compile it for
    the outbox audience, sign, store and submit it, then change the log."""
    ws = quor_core.Workspace(storage=quor_core.FileSystemStorage.at_path(str(ledger)))
    now = ws.now()
    midnight = now.replace(hour=0, minute=0, second=0, microsecond=0)
    if now - midnight < datetime.timedelta(minutes=10):
        print("(too early today to track two sessions)")
        return
    first, second = (midnight + (now - midnight) * k / 3 for k in (1, 2))
    logs, timesheets = ws.logs, ws.timesheets
    logs.start_session(title="Design review", role="acme:engineer", start_time=first)
    logs.start_session(title="Write report", role="acme:engineer",
                       start_time=second)  # stops the review
    logs.stop_current_session()
    day = ws.today()
    print(logs.read_log_raw(day))

    outbox = timesheets.get_audience("outbox")
    sheet = timesheets.compile(logs.get_log(day), outbox)
    print("compiled for", sheet.meta.audience_id, "with the log's hash", sheet.meta.log_hash)
    for name in ("alice", "bob"):
        ws.identities.create_identity(name)
    sheet = timesheets.sign_timesheet(sheet, ["alice", "bob"])
    print("signed by", sorted(sheet.signatures))
    timesheets.write_timesheet(sheet)
    timesheets.submit(sheet)
    delivered = outbox.state_dir / "outbox" / f"{day.isoformat()}.json"
    print("delivered", delivered.relative_to(ledger), f"({delivered.stat().st_size} bytes)")
    print("stored:", [(t.meta.audience_id, t.date.isoformat(), t.meta.submission_status)
                      for t in timesheets.list_timesheets()])
    print("stale before the log changes:", timesheets.find_stale_timesheets())
    logs.start_session(title="Follow-up")
    print("stale after:", [(t.meta.audience_id, t.date.isoformat())
                           for t in timesheets.find_stale_timesheets()])


def quor_runner(ledger: pathlib.Path, **extra_env: str):
    """A function that runs the installed `quor` (or the tree's) on a ledger,
    echoing each command line."""
    installed = shutil.which("quor", path=os.path.dirname(sys.executable))
    command = [installed] if installed else [sys.executable, "-m", "quor_cli"]
    env = dict(os.environ, QUOR_DIR=str(ledger), **extra_env)
    if not installed:  # run from the tree: the command's package sits beside the module's
        cli_dir = pathlib.Path(__file__).resolve().parent.parent / "cli"
        env["PYTHONPATH"] = os.pathsep.join(filter(None, [str(cli_dir), env.get("PYTHONPATH")]))

    def quor(*args: str, check: bool = True) -> str:
        print("$ quor " + " ".join(f'"{a}"' if " " in a else a for a in args), flush=True)
        done = subprocess.run(command + list(args), env=env, capture_output=True, text=True)
        print(done.stdout + done.stderr, end="", flush=True)
        if check and done.returncode != 0:
            raise SystemExit(f"quor {args[0]} failed with status {done.returncode}")
        return done.stdout

    return quor


def quor_session(ledger: pathlib.Path) -> None:
    """A short session of the installed `quor` command on the demo's ledger."""
    quor = quor_runner(ledger)
    steps = [["track", "yesterday 16:00", "yesterday 17:30", "Write the demo", "--role", "engineer",
              "-t", "PRJ-1"],
             ["start", "Review", "--subject", "demo", "--at", "yesterday 17:30"],
             ["stop", "--at", "yesterday 18:15"], ["continue", "Write the demo"], ["status"],
             ["stop"], ["day", "yesterday"], ["week"],
             ["report", "--from", "yesterday", "--by", "tracker"],
             ["export", "--from", "2025-03-04", "--to", "2025-03-04", "--format", "csv"],
             ["plans"]]
    for step in steps:
        quor(*step)


def deliver_by_webhook(root: pathlib.Path) -> None:
    """The webhook example audience posts a signed timesheet to a small web
    service the demo runs on this machine; the receiver then checks the
    signature with `quor verify`, knowing only the sender's public key."""
    import http.server

    ledger = root / "webhook-ledger"
    quor_core.FileSystemStorage.init_at(str(ledger))
    (ledger / "config.toml").write_text('timezone = "Europe/London"\nrole = []\n')
    shutil.copytree(packaged_audience("webhook"), ledger / "plugins" / "webhook")
    arrived: list[tuple[dict, bytes]] = []

    class Service(http.server.BaseHTTPRequestHandler):
        def do_POST(self) -> None:
            body = self.rfile.read(int(self.headers["Content-Length"]))
            arrived.append((dict(self.headers), body))
            self.send_response(202)
            self.send_header("Content-Length", "0")
            self.end_headers()

        def log_message(self, *args) -> None:
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Service)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        url = f"http://127.0.0.1:{server.server_port}/timesheets"
        (ledger / "remotes" / "acme-hook.toml").write_text(
            'id = "acme-hook"\nplugin = "webhook"\nrequire_signatures = ["alice"]\n\n'
            f'[connection]\nplan = "acme"\nactor = {{ name = "Ada" }}\nurl = "{url}"\n'
            'token_env = "DEMO_WEBHOOK_TOKEN"\n')
        london = zoneinfo.ZoneInfo("Europe/London")
        day = datetime.date(2025, 3, 4)

        def at(hour: int, minute: int = 0) -> datetime.datetime:
            return datetime.datetime(2025, 3, 4, hour, minute, tzinfo=london)

        log = models.Log(day, london, [
            models.Session(at(9), title="Design review", role="acme:engineer", end=at(10, 30),
                           note="agreed:\n- basket first\n- then checkout"),
            models.Session(at(11), title="Globex call", role="globex:consultant", end=at(12)),
            models.Session(at(13), title="Basket fixes", trackers=["acme:PRJ-12"], end=at(15)),
        ])
        (ledger / "logs" / "2025-03-04.toml").write_text(log.to_log_file({}))

        quor = quor_runner(ledger, DEMO_WEBHOOK_TOKEN="demo-token")
        quor("identity", "create", "alice")
        quor("timesheet", "compile", "2025-03-04")
        quor("timesheet", "submit", "2025-03-04", check=False)  # refused: not signed yet
        quor("timesheet", "sign", "2025-03-04", "-i", "alice")
        quor("timesheet", "submit", "2025-03-04")
        headers, body = arrived[-1]
        print(f"the service received {len(body)} bytes of {headers['Content-Type']}, "
              f"authorised by {headers['Authorization'].split()[0]} token")
        received = root / "received"
        received.mkdir()
        (received / "2025-03-04.json").write_bytes(body)
        print("sessions:", [s["title"] for s in json.loads(body)["timeline"]])

        key = quor("identity", "show", "alice").split()[2]
        quor("verify", str(received / "2025-03-04.json"), "--key", f"alice={key}")
        forged = body.replace(b"Basket fixes", b"Basket fixed")
        (received / "forged.json").write_bytes(forged)
        quor("verify", str(received / "forged.json"), "--key", f"alice={key}", check=False)
    finally:
        server.shutdown()
        server.server_close()


if __name__ == "__main__":
    main()
