"""Import and export against the real Timewarrior and Watson: the databases
are built by the tools themselves, and what the tools report must agree with
the ledger to the second."""
import datetime
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

import quor_core
from quor_cli.peer_export import intervals

DAYS = [datetime.date(2026, 3, d) for d in (2, 3, 28, 29)]  # 29 March: London goes to BST
WATSON = shutil.which("watson", path=os.path.dirname(sys.executable)) or shutil.which("watson")
TIMEW = shutil.which("timew")
needs_timew = pytest.mark.skipif(TIMEW is None, reason="Timewarrior (Debian: timewarrior) is "
                                                       "not installed: scripts/setup-deps")
needs_watson = pytest.mark.skipif(WATSON is None, reason="Watson (PyPI: td-watson) is not "
                                                         "installed: make venv")

# (start, end, tags, annotation), in UTC: seconds, a night past midnight, a
# night into the change to summer time.
TRACKED = [
    ("2026-03-02T09:00:00Z", "2026-03-02T10:30:00Z", ["Write report", "engineer"], None),
    ("2026-03-02T23:00:00Z", "2026-03-03T01:00:00Z", ["release", "ops"], "Ship it"),
    ("2026-03-28T23:30:00Z", "2026-03-29T02:30:00Z", ["migration"], None),
]


def run(tool, env, *args):
    return subprocess.run([tool, *args], env=env, capture_output=True, text=True, check=True,
                          stdin=subprocess.DEVNULL).stdout


@pytest.fixture
def peer_env(ledger, tmp_path):
    """The tools' environment: their own data under tmp_path, London time."""
    return dict(os.environ, HOME=str(tmp_path), TZ="Europe/London",
                TIMEWARRIORDB=str(tmp_path / "timewdb"), WATSON_DIR=str(tmp_path / "watson"))


def new_timew_db(env, name):
    db = pathlib.Path(env["TIMEWARRIORDB"]).with_name(name)
    (db / "data").mkdir(parents=True)
    (db / "timewarrior.cfg").write_text("")
    return dict(env, TIMEWARRIORDB=str(db))


def timew_track(env, items):
    """Each interval tracked with timew itself, the annotation added with timew annotate."""
    for start, end, tags, annotation in items:
        run(TIMEW, env, "track", start, "-", end, *tags, ":quiet")
        if annotation:
            run(TIMEW, env, "annotate", "@1", annotation, ":quiet")


def timew_intervals(env):
    return [(i["start"], i.get("end"), i["tags"], i.get("annotation"))
            for i in json.loads(run(TIMEW, env, "export"))]


def timew_day_totals(env):
    """The day totals of `timew summary`: the fourth time of a day's last row."""
    totals, day = {}, None
    text = run(TIMEW, env, "summary", "2026-03-01", "-", "2026-04-01")
    for line in text.splitlines():
        found = re.search(r"\b(\d{4}-\d{2}-\d{2})\b", line)
        day = found.group(1) if found else day
        times = re.findall(r"\b(\d+):(\d\d):(\d\d)\b", line)
        if len(times) == 4 and day:
            h, m, s = map(int, times[3])
            totals[day] = h * 3600 + m * 60 + s
    return totals


def ledger_day_totals():
    ws = quor_core.Workspace()
    return {d.isoformat(): sum(s.end.timestamp() - s.start.timestamp()
                               for s in ws.logs.get_log(d).timeline)
            for d in DAYS if ws.logs.log_exists(d)}


def ledger_intervals():
    ws = quor_core.Workspace()
    sessions = [s for d in ws.logs.list_log_dates() for s in ws.logs.get_log(d).timeline]
    return [(i.start.astimezone(datetime.timezone.utc), i.end.astimezone(datetime.timezone.utc),
             i.session.title) for i in intervals(sessions)]


def stamp(text):
    return datetime.datetime.strptime(text, "%Y%m%dT%H%M%SZ").replace(tzinfo=datetime.timezone.utc)


@needs_timew
def test_a_timewarrior_database_comes_over_whole(quor, peer_env):
    env = new_timew_db(peer_env, "timewdb")
    timew_track(env, TRACKED)
    quor("import", "timewarrior", env["TIMEWARRIORDB"])
    assert ledger_intervals() == [(stamp(s), stamp(e), a or tags[0])
                                  for s, e, tags, a in timew_intervals(env)]
    assert ledger_day_totals() == timew_day_totals(env)
    stdin = quor("import", "timewarrior", "-", input=run(TIMEW, env, "export")).stdout
    assert stdin == "Imported from Timewarrior: 0 new, 3 already in the ledger\n"


@needs_timew
def test_quor_export_reads_back_into_timewarrior(quor, peer_env):
    source = new_timew_db(peer_env, "timewdb")
    timew_track(source, TRACKED)
    quor("import", "timewarrior", source["TIMEWARRIORDB"])
    exported = json.loads(quor("export", "--from", "2026-03-01", "--to", "2026-03-31",
                               "--format", "timewarrior").stdout)
    target = new_timew_db(peer_env, "back")
    if "import" in run(TIMEW, target, "help"):
        path = pathlib.Path(target["TIMEWARRIORDB"]) / "in.json"
        path.write_text(json.dumps(exported))
        run(TIMEW, target, "import", str(path))
    else:  # Timewarrior before `import` (Debian 12's 1.4.3): each interval as a user enters it
        timew_track(target, [(i["start"], i["end"], i["tags"], i.get("annotation"))
                             for i in exported])
    assert timew_intervals(target) == [(i["start"], i["end"], i["tags"], i.get("annotation"))
                                       for i in exported]
    assert timew_day_totals(target) == timew_day_totals(source)


def watson_add(env, start, end, project, *tags):
    run(WATSON, env, "add", "-f", start, "-t", end, project, *(f"+{t}" for t in tags))


@pytest.fixture
def watson_frames(peer_env):
    """Frames added with `watson add`, in London time."""
    os.makedirs(peer_env["WATSON_DIR"])
    watson_add(peer_env, "2026-03-02 09:00:00", "2026-03-02 10:30:00", "acme", "engineer", "docs")
    watson_add(peer_env, "2026-03-02 23:00:00", "2026-03-03 01:00:00", "release")
    watson_add(peer_env, "2026-03-28 23:30:00", "2026-03-29 03:30:00", "migration", "db")
    return peer_env


def watson_day_totals(env):
    totals = {}
    for day in DAYS:
        report = json.loads(run(WATSON, env, "report", "--json", "-f", day.isoformat(),
                                "-t", day.isoformat()))
        if report["time"]:
            totals[day.isoformat()] = round(report["time"])
    return totals


def watson_log(env):
    entries = json.loads(run(WATSON, env, "log", "--json", "-f", "2026-03-01", "-t", "2026-03-31"))
    return sorted((datetime.datetime.fromisoformat(e["start"]),
                   datetime.datetime.fromisoformat(e["stop"]), e["project"]) for e in entries)


@needs_watson
def test_watson_frames_come_over_whole(quor, watson_frames):
    quor("import", "watson", watson_frames["WATSON_DIR"])
    assert ledger_intervals() == watson_log(watson_frames)
    assert ledger_day_totals() == watson_day_totals(watson_frames)
    log = run(WATSON, watson_frames, "log", "--json", "-f", "2026-03-01", "-t", "2026-03-31")
    again = quor("import", "watson", "-", input=log).stdout
    assert again == "Imported from Watson: 0 new, 3 already in the ledger\n"


@needs_watson
def test_quor_export_is_a_frames_file_watson_reads(quor, watson_frames, tmp_path):
    quor("import", "watson", watson_frames["WATSON_DIR"])
    other = dict(watson_frames, WATSON_DIR=str(tmp_path / "back"))
    os.makedirs(other["WATSON_DIR"])
    quor("export", "--from", "2026-03-01", "--to", "2026-03-31", "--format", "watson",
         "-o", os.path.join(other["WATSON_DIR"], "frames"))
    assert watson_log(other) == watson_log(watson_frames)
    assert watson_day_totals(other) == watson_day_totals(watson_frames)
