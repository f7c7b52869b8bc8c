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
import zoneinfo

import pytest

import quor_core

DAYS = [datetime.date(2026, 3, d) for d in (2, 3, 28, 29)]  # 29 March: London goes to BST
WATSON = shutil.which("watson", path=os.path.dirname(sys.executable)) or shutil.which("watson")
TIMEW = shutil.which("timew")
needs_timew = pytest.mark.skipif(TIMEW is None, reason="Timewarrior (Debian: timewarrior) is "
                                                       "not installed: scripts/setup-deps")
needs_watson = pytest.mark.skipif(WATSON is None, reason="Watson (PyPI: td-watson) is not "
                                                         "installed: make venv")

# (start, end, tags, annotation), in UTC: several tags with and without an
# annotation, a night past midnight, a night into the change to summer time.
TRACKED = [
    ("2026-03-02T09:00:00Z", "2026-03-02T10:30:00Z", ["code", "globex"], None),
    ("2026-03-02T11:00:00Z", "2026-03-02T12:15:00Z", ["acme", "code", "meeting"], "Sprint plan"),
    ("2026-03-02T23:00:00Z", "2026-03-03T01:00:00Z", ["ops", "release"], "Ship it"),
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
    """(start, end, title) in UTC of each interval the ledger holds: the
    pieces of a session carried over midnight read as one."""
    ws = quor_core.Workspace()
    sessions = sorted((s for d in ws.logs.list_log_dates() for s in ws.logs.get_log(d).timeline),
                      key=lambda s: s.start.timestamp())
    utc = datetime.timezone.utc
    found: list = []
    for s in sessions:
        start, end = s.start.astimezone(utc), s.end and s.end.astimezone(utc)
        if found and found[-1][1] == start and found[-1][2] == s.title:
            found[-1] = (found[-1][0], end, s.title)
        else:
            found.append((start, end, s.title))
    return found


def stamp(text):
    return datetime.datetime.strptime(text, "%Y%m%dT%H%M%SZ").replace(tzinfo=datetime.timezone.utc)


def minutes_ago(minutes):
    """A whole minute of today, `minutes` before now, as timew writes it; the
    test is skipped so close to midnight that it would fall on yesterday."""
    now = datetime.datetime.now(datetime.timezone.utc).replace(second=0, microsecond=0)
    then = now - datetime.timedelta(minutes=minutes)
    london = zoneinfo.ZoneInfo("Europe/London")
    if then.astimezone(london).date() != now.astimezone(london).date():
        pytest.skip("too close to midnight for a session of today")
    return then


def timew_start(env, moment, tags, annotation):
    run(TIMEW, env, "start", f"{moment:%Y%m%dT%H%M%SZ}", *tags, ":quiet")
    run(TIMEW, env, "annotate", "@1", annotation, ":quiet")


def timew_load(env, items):
    """Intervals as `timew export` writes them, into a database: with `timew
    import` where there is one, else each as a user enters it (Debian 12's 1.4.3)."""
    if "import" in run(TIMEW, env, "help"):
        path = pathlib.Path(env["TIMEWARRIORDB"]) / "in.json"
        path.write_text(json.dumps(items))
        run(TIMEW, env, "import", str(path))
        return
    for i in items:
        if i.get("end"):
            timew_track(env, [(i["start"], i["end"], i["tags"], i.get("annotation"))])
        else:
            timew_start(env, stamp(i["start"]), i["tags"], i.get("annotation"))


def as_read(intervals):
    """Intervals compared as sets of tags: the order a tool lists them in is its own."""
    return [(i["start"], i.get("end"), sorted(i["tags"]), i.get("annotation")) for i in intervals]


def timew_tag_minutes(env):
    """Minutes per tag of the closed intervals, from Timewarrior's own export."""
    totals = {}
    for i in json.loads(run(TIMEW, env, "export")):
        if i.get("end"):
            for tag in i["tags"]:
                seconds = (stamp(i["end"]) - stamp(i["start"])).total_seconds()
                totals[tag] = totals.get(tag, 0) + seconds // 60
    return totals


def quor_tag_minutes(quor, *args):
    report = json.loads(quor("report", "--by", "tag", "--format", "json", *args).stdout)
    return {g["tag"]: g["seconds"] // 60 for g in report["groups"] if g["tag"] is not None}


@needs_timew
def test_a_timewarrior_database_round_trips_with_every_tag_and_annotation(quor, peer_env):
    source = new_timew_db(peer_env, "timewdb")
    timew_track(source, TRACKED)
    timew_start(source, minutes_ago(30), ["code", "docs"], "Write report")
    quor("import", "timewarrior", source["TIMEWARRIORDB"])
    assert [(s, e) for s, e, _ in ledger_intervals()] == [
        (stamp(i[0]), i[1] and stamp(i[1])) for i in timew_intervals(source)]
    assert ledger_day_totals() == timew_day_totals(source)
    assert quor_tag_minutes(quor, "--from", "2026-03-01", "--to", "today") == \
        timew_tag_minutes(source)

    exported = json.loads(quor("export", "--from", "2026-03-01", "--to", "today", "--format",
                               "timewarrior").stdout)
    original = json.loads(run(TIMEW, source, "export"))
    assert as_read(exported) == as_read(original)  # nothing added, nothing lost
    target = new_timew_db(peer_env, "back")
    timew_load(target, exported)
    assert as_read(json.loads(run(TIMEW, target, "export"))) == as_read(original)
    assert timew_day_totals(target) == timew_day_totals(source)
    again = quor("import", "timewarrior", source["TIMEWARRIORDB"]).stdout
    assert again == "Imported from Timewarrior: 0 new, 5 already in the ledger\n"


def running_sessions():
    ws = quor_core.Workspace()
    return [(s.start, s.end, s.title) for s in ws.logs.get_log(ws.today()).timeline]


@needs_timew
def test_importing_again_after_timewarrior_stopped_ends_the_session(quor, peer_env):
    env = new_timew_db(peer_env, "timewdb")
    started, stopped = minutes_ago(40), minutes_ago(10)
    timew_start(env, started, ["code"], "Write report")
    first = quor("import", "timewarrior", env["TIMEWARRIORDB"]).stdout
    assert first.startswith("Imported from Timewarrior: 1 new, 0 already")
    assert running_sessions() == [(started, None, "Write report")]
    run(TIMEW, env, "stop", f"{stopped:%Y%m%dT%H%M%SZ}", ":quiet")
    again = quor("import", "timewarrior", env["TIMEWARRIORDB"]).stdout
    assert again == ("Imported from Timewarrior: 0 new, 1 ended since, 0 already in the ledger "
                     "(1 days written)\n")
    assert running_sessions() == [(started, stopped, "Write report")]
    assert quor("import", "timewarrior", env["TIMEWARRIORDB"]).stdout == (
        "Imported from Timewarrior: 0 new, 1 already in the ledger\n")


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


def watson_entries(env):
    return json.loads(run(WATSON, env, "log", "--json", "-f", "2026-03-01", "-t", "2026-03-31"))


def watson_log(env, tags=False):
    return sorted((datetime.datetime.fromisoformat(e["start"]),
                   datetime.datetime.fromisoformat(e["stop"]), e["project"],
                   *([sorted(e["tags"])] if tags else [])) for e in watson_entries(env))


def watson_tag_minutes(env):
    totals = {}
    for e in watson_entries(env):
        seconds = (datetime.datetime.fromisoformat(e["stop"]) -
                   datetime.datetime.fromisoformat(e["start"])).total_seconds()
        for tag in e["tags"]:
            totals[tag] = totals.get(tag, 0) + seconds // 60
    return totals


@needs_watson
def test_watson_frames_come_over_whole(quor, watson_frames):
    quor("import", "watson", watson_frames["WATSON_DIR"])
    assert ledger_intervals() == watson_log(watson_frames)
    assert ledger_day_totals() == watson_day_totals(watson_frames)
    assert quor_tag_minutes(quor, "--period", "2026-03") == watson_tag_minutes(watson_frames)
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
    assert watson_log(other, tags=True) == watson_log(watson_frames, tags=True)
    assert watson_day_totals(other) == watson_day_totals(watson_frames)


@needs_watson
def test_importing_again_after_watson_stopped_ends_the_session(quor, peer_env):
    os.makedirs(peer_env["WATSON_DIR"])
    started, stopped = minutes_ago(40), minutes_ago(10)
    london = zoneinfo.ZoneInfo("Europe/London")
    run(WATSON, peer_env, "start", "acme", "+code", "--at", f"{started.astimezone(london):%H:%M}")
    directory = peer_env["WATSON_DIR"]
    assert quor("import", "watson", directory).stdout.startswith(
        "Imported from Watson: 1 new, 0 already")
    run(WATSON, peer_env, "stop", "--at", f"{stopped.astimezone(london):%H:%M}")
    again = quor("import", "watson", directory).stdout
    assert again == ("Imported from Watson: 0 new, 1 ended since, 0 already in the ledger "
                     "(1 days written)\n")
    assert running_sessions() == [(started, stopped, "acme")]
