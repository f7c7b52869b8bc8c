"""`quor import`: the mapping of each source, the checks every session goes
through, lines that do not read, and importing the same history twice."""
import datetime
import json
import uuid

import pytest

import quor_core
from quor_core import models

from cli_helpers import at, write_log

DAY = datetime.date(2026, 3, 2)  # a Monday, London on GMT
UTC = datetime.timezone.utc


@pytest.fixture
def acme(ledger, clock):
    """Now is 2026-12-14 10:00 in London; acme's plan offers a role, a subject and a tracker."""
    clock.set(at(datetime.date(2026, 12, 14), 10))
    quor_core.Workspace().plans.write_plan(models.Plan(
        "acme", datetime.date(2026, 1, 1), roles=["engineer"], subjects=["checkout"],
        trackers={"PRJ-1": "Checkout"}))
    return ledger


def timeline(day):
    return [(s.title, s.start, s.end, s.role, s.subject, list(s.trackers), s.note)
            for s in sorted(quor_core.Workspace().logs.get_log(day).timeline,
                            key=lambda s: s.start)]


def utc(day, hour, minute=0):
    return datetime.datetime(day.year, day.month, day.day, hour, minute, tzinfo=UTC)


def timew_db(tmp_path, months):
    """A Timewarrior database with data files {"2026-03": [lines]}."""
    (tmp_path / "timew" / "data").mkdir(parents=True)
    for month, lines in months.items():
        (tmp_path / "timew" / "data" / f"{month}.data").write_text("\n".join(lines) + "\n")
    return str(tmp_path / "timew")


def test_timewarrior_mapping_and_a_second_import_adds_nothing(quor, acme, tmp_path):
    db = timew_db(tmp_path, {"2026-03": [
        'inc 20260302T090000Z - 20260302T103015Z # "Write report" engineer acme:PRJ-1 acme urgent',
        'inc 20260302T230000Z - 20260303T010000Z # release "late night" # "Ship \\"it\\""',
    ]})
    out = quor("import", "timewarrior", db).stdout
    assert out == "Imported from Timewarrior: 2 new, 0 already in the ledger (2 days written)\n"
    # Every tag is kept as written, also those that became the title or a value.
    assert timeline(DAY) == [
        ("Write report", utc(DAY, 9), utc(DAY, 10, 30), "acme:engineer", None,
         ["acme:PRJ-1", "tags:Write report", "tags:engineer", "tags:acme:PRJ-1", "tags:acme",
          "tags:urgent"], None),
        ('Ship "it"', utc(DAY, 23), at(DAY + datetime.timedelta(days=1), 0), None, None,
         ["tags:release", "tags:late night"], None),
    ]
    assert timeline(DAY + datetime.timedelta(days=1))[0][1:3] == (
        at(DAY + datetime.timedelta(days=1), 0), utc(DAY + datetime.timedelta(days=1), 1))
    again = quor("import", "timewarrior", db).stdout
    assert again == "Imported from Timewarrior: 0 new, 2 already in the ledger\n"


@pytest.mark.parametrize("tags_as, trackers, note", [
    ("tracker", ["acme:PRJ-1", "tags:acme:PRJ-1", "tags:acme", "tags:urgent", "tags:Ops"], None),
    ("note", ["acme:PRJ-1"], "urgent, Ops"),
    ("drop", ["acme:PRJ-1"], None),
])
def test_where_tags_go(quor, acme, tmp_path, tags_as, trackers, note):
    db = timew_db(tmp_path, {"2026-03": [
        'inc 20260302T090000Z - 20260302T100000Z # acme:PRJ-1 acme urgent Ops # "Standup"']})
    dry = quor("import", "timewarrior", db, "--tags-as", tags_as, "--dry-run").stdout
    assert ("tracker tags:TAG" in dry) == (tags_as == "tracker")
    quor("import", "timewarrior", db, "--tags-as", tags_as)
    assert timeline(DAY) == [("Standup", utc(DAY, 9), utc(DAY, 10), None, None, trackers, note)]
    report = json.loads(quor("report", "--by", "client", "--from", "2026-03-02", "--to",
                             "2026-03-02", "--format", "json").stdout)
    assert report["groups"] == [{"client": "acme", "seconds": 3600}]  # a tag names no client


def test_the_ledger_zone_decides_the_day(quor, acme, tmp_path):
    """London is on BST in July: 23:30 UTC is 00:30 of the next day."""
    db = timew_db(tmp_path, {"2026-07": ["inc 20260706T233000Z - 20260707T000000Z # late"]})
    quor("import", "timewarrior", db)
    day = datetime.date(2026, 7, 7)
    assert timeline(day)[0][1:3] == (at(day, 0, 30), at(day, 1))


def test_a_bad_line_keeps_its_file_out_unless_skipped(quor, acme, tmp_path):
    db = timew_db(tmp_path, {
        "2026-03": ["inc 20260302T090000Z - 20260302T100000Z # a",
                    "inc 2026-03-02 - 20260302T110000Z # b",
                    'inc 20260302T120000Z - 20260302T130000Z # "unclosed'],
        "2026-04": ["inc 20260401T090000Z - 20260401T100000Z # c"]})
    result = quor("import", "timewarrior", db, code=1)
    data = f"{db}/data/2026-03.data"
    assert result.stderr.splitlines() == [
        f"{data}:2: '2026-03-02' is not a time like 20240102T090000Z",
        f"{data}:3: a quoted text is not closed",
        f"Error: Not imported, for the lines above: {data}; fix them, or use --skip-bad to "
        f"import the rest of each file"]
    assert timeline(DAY) == [] and len(timeline(datetime.date(2026, 4, 1))) == 1
    quor("import", "timewarrior", db, "--skip-bad")
    assert [s[0] for s in timeline(DAY)] == ["a"]


@pytest.mark.parametrize("text, line, message", [
    ("{}", 1, "not a JSON array"),
    ('[{"start": "20260302T090000Z", "tags": ["a"]},\n{"start": ', 2, "not JSON: Expecting value"),
    ('[\n{"start": "20260302T090000Z", "tags": "a"}\n]', 2, "'tags' must be a list of texts"),
    ('[\n{"end": "20260302T090000Z"}\n]', 2, "missing 'start'"),
    ('[\n["x"]\n]', 2, "an interval must be a JSON object"),
    ("[\n" + "[" * 100000, 2, "not JSON this reader takes: nested too deeply"),
])
def test_hostile_timew_export_json_is_refused_with_its_line(quor, acme, text, line, message):
    result = quor("import", "timewarrior", "-", input=text, code=1)
    assert result.stderr.startswith(f"<stdin>:{line}: {message}")
    assert quor_core.Workspace().logs.list_log_dates() == []


def test_a_file_that_is_not_utf8_stops_the_import(quor, acme, tmp_path):
    db = timew_db(tmp_path, {"2026-03": ["inc 20260302T090000Z - 20260302T100000Z # a"],
                             "2026-04": ["inc 20260401T090000Z - 20260401T100000Z # b"]})
    (tmp_path / "timew" / "data" / "2026-04.data").write_bytes(b"inc x\ninc \xff\n")
    assert quor("import", "timewarrior", db, code=1).stderr == (
        f"Error: {db}/data/2026-04.data:2: not UTF-8 text; nothing was imported\n")
    assert quor_core.Workspace().logs.list_log_dates() == []


def test_an_import_past_its_size_limit_stops_before_filling_the_memory(quor, acme, tmp_path):
    error = quor("import", "csv", "/dev/zero", "--dry-run", code=1).stderr
    assert error == ("Error: /dev/zero: the import reads at most 64 MB of source "
                     "(--max-size MB raises it); nothing was imported\n")
    # The limit is for all the files of one import together.
    line = "inc 20260302T090000Z - 20260302T100000Z # " + "x" * 1000
    db = timew_db(tmp_path, {"2026-03": [line] * 600, "2026-04": [line] * 600})
    error = quor("import", "timewarrior", db, "--max-size", "1", code=1).stderr
    assert error.startswith(f"Error: {db}/data/2026-04.data: the import reads at most 1 MB")
    assert quor_core.Workspace().logs.list_log_dates() == []
    quor("import", "timewarrior", db, "--max-size", "2", "--dry-run")


def test_checks_of_every_change(quor, acme, tmp_path):
    write_log(acme, DAY, [{"title": "Stored", "start": (9, 0), "end": (10, 0)}])
    db = timew_db(tmp_path, {"2026-03": [
        "inc 20260302T093000Z - 20260302T103000Z # overlapping",
        "inc 20260302T110000Z - 20260302T100000Z # backwards"]})
    result = quor("import", "timewarrior", db, code=1)
    assert "2026-03.data:1: 09:30-10:30 overlaps 'Stored' (09:00-10:00) on 2026-03-02; use " \
           "--allow-overlap to keep both" in result.stderr
    assert "2026-03.data:2: The end 2026-03-02 10:00 is not after the start 2026-03-02 11:00" \
           in result.stderr
    assert [s[0] for s in timeline(DAY)] == ["Stored"]
    quor("import", "timewarrior", db, "--allow-overlap", "--skip-bad")
    assert [s[0] for s in timeline(DAY)] == ["Stored", "overlapping"]


def test_an_open_interval_runs_only_while_nothing_runs_in_quor(quor, acme, tmp_path):
    db = timew_db(tmp_path, {"2026-12": ["inc 20261214T094500Z # open"]})
    quor("start", "Already", "--at", "9:00")
    assert "'Already' runs in quor since 09:00: the running interval is not imported" in quor(
        "import", "timewarrior", db, code=1).stderr
    quor("stop", "--at", "9:30")
    quor("import", "timewarrior", db)
    assert "Running: open since 09:45" in quor("status").stdout
    assert quor("import", "timewarrior", db).stdout.startswith(
        "Imported from Timewarrior: 0 new, 1 already")


def test_importing_again_once_stopped_ends_the_running_session(quor, acme, tmp_path):
    """The interval ran over midnight at the first import: its day before is
    already whole, today's part is the session the stop ends."""
    yesterday = datetime.date(2026, 12, 13)
    db = timew_db(tmp_path, {"2026-12": ["inc 20261213T230000Z # night"]})
    quor("import", "timewarrior", db)
    (tmp_path / "timew" / "data" / "2026-12.data").write_text(
        "inc 20261213T230000Z - 20261214T093000Z # night\n"
        "inc 20261214T093000Z - 20261214T094500Z # next\n")
    out = quor("import", "timewarrior", db).stdout
    assert out == ("Imported from Timewarrior: 1 new, 1 ended since, 0 already in the ledger "
                   "(1 days written)\n")
    today = datetime.date(2026, 12, 14)
    assert [s[:3] for s in timeline(yesterday)] == [("night", at(yesterday, 23), at(today, 0))]
    assert [s[:3] for s in timeline(today)] == [
        ("night", at(today, 0), at(today, 9, 30)), ("next", at(today, 9, 30), at(today, 9, 45))]
    again = quor("import", "timewarrior", db).stdout
    assert again == "Imported from Timewarrior: 0 new, 2 already in the ledger\n"


def test_a_stop_that_would_overlap_is_refused_not_a_second_copy(quor, acme, tmp_path):
    db = timew_db(tmp_path, {"2026-12": ["inc 20261214T080000Z # early"]})
    quor("import", "timewarrior", db)
    quor("stop", "--at", "8:30")
    quor("track", "8:40", "9:00", "Later")
    (tmp_path / "timew" / "data" / "2026-12.data").write_text(
        "inc 20261214T080000Z - 20261214T084500Z # early\n")
    # quor's stop came first: the session is no longer running, the peer's end overlaps
    err = quor("import", "timewarrior", db, code=1).stderr
    assert "overlaps" in err
    assert [s[:3] for s in timeline(datetime.date(2026, 12, 14))] == [
        ("early", at(datetime.date(2026, 12, 14), 8), at(datetime.date(2026, 12, 14), 8, 30)),
        ("Later", at(datetime.date(2026, 12, 14), 8, 40), at(datetime.date(2026, 12, 14), 9))]


def test_values_outside_the_plans_need_force_and_dry_run_lists_them(quor, acme, tmp_path):
    db = timew_db(tmp_path, {"2026-03": ["inc 20260302T090000Z - 20260302T100000Z # a"]})
    refused = quor("import", "timewarrior", db, "--role", "boss", code=1).stderr
    assert "2026-03.data:1: Unknown role 'boss' in the day's plans." in refused
    dry = quor("import", "timewarrior", db, "--role", "boss", "--force", "--dry-run").stdout
    # the refusal alone, without its hint to use --force
    [outside] = [line for line in dry.splitlines() if line.startswith("Outside the plans")]
    assert outside.endswith("2026-03.data:1: Unknown role 'boss' in the day's plans.")
    assert timeline(DAY) == []
    assert "Would import: 1 new, 0 already in the ledger, on 1 days" in dry
    assert "the annotation, else the first tag" in dry
    quor("import", "timewarrior", db, "--role", "boss", "--force")
    assert timeline(DAY)[0][3] == "boss"


def test_watson_frames_state_and_project_as_client(quor, acme, tmp_path):
    (tmp_path / "watson").mkdir()
    start = int(utc(DAY, 9).timestamp())
    (tmp_path / "watson" / "frames").write_text(json.dumps([
        [start, start + 3600, "acme", "id1", ["engineer", "Checkout work", "PRJ-1"], start]]))
    (tmp_path / "watson" / "state").write_text("{}")
    quor("import", "watson", str(tmp_path / "watson"), "--project-as", "client", "--dry-run")
    assert timeline(DAY) == []
    quor("import", "watson", str(tmp_path / "watson"), "--project-as", "client")
    assert timeline(DAY) == [("Checkout work", utc(DAY, 9), utc(DAY, 10), "acme:engineer", None,
                              ["acme:PRJ-1", "tags:engineer", "tags:Checkout work", "tags:PRJ-1"],
                              None)]
    again = quor("import", "watson", str(tmp_path / "watson"), "--project-as", "client").stdout
    assert again == "Imported from Watson: 0 new, 1 already in the ledger\n"


@pytest.mark.parametrize("frames, message", [
    ('[[1, 2, "", "id", [], 3]]', "a frame needs a project name"),
    ('[[1e300, 2, "p", "id", [], 3]]', "is out of range for a time"),
    ('[[1, 2, "p", "id", "tag", 3]]', "tags must be a list of texts"),
    ('[{"project": "p", "start": "2026-03-02 09:00"}]', "has no UTC offset"),
])
def test_hostile_watson_frames(quor, acme, tmp_path, frames, message):
    (tmp_path / "frames").write_text(frames)
    assert message in quor("import", "watson", str(tmp_path / "frames"), code=1).stderr


KLOG = """\
2026-03-02 (8h!)
Client work #checkout
    8:30 - 10:00 Planning #engineer
        with the team
    1h30m Reading
    -45m Lunch
    <23:30 - 0:15 Late start

2026/03/03
\t9:00am - 1:30pm Morning
\t2:00pm - 3:00pm
"""


def test_klog_records_ranges_durations_and_tags(quor, acme, tmp_path):
    (tmp_path / "work.klg").write_text(KLOG)
    result = quor("import", "klog", str(tmp_path / "work.klg"))
    assert f"{tmp_path}/work.klg:6: the negative duration -45m has no session: left out" \
        in result.stderr
    assert timeline(DAY) == [
        ("Late start", at(DAY, 0), at(DAY, 0, 15), None, "acme:checkout", [], None),
        ("Planning #engineer", at(DAY, 8, 30), at(DAY, 10), "acme:engineer", "acme:checkout",
         [], "with the team"),
        ("Reading", at(DAY, 10), at(DAY, 11, 30), None, "acme:checkout", [], None),
    ]
    assert timeline(DAY - datetime.timedelta(days=1))[0][1:3] == (
        at(DAY - datetime.timedelta(days=1), 23, 30), at(DAY, 0))
    tuesday = DAY + datetime.timedelta(days=1)
    assert [s[:3] for s in timeline(tuesday)] == [
        ("Morning", at(tuesday, 9), at(tuesday, 13, 30)), (None, at(tuesday, 14), at(tuesday, 15))]


@pytest.mark.parametrize("text, line, message", [
    ("Monday\n    9:00 - 10:00 x\n", 1, "a record starts with a date like 2024-01-15"),
    ("2026-02-30\n    9:00 - 10:00 x\n", 1, "'2026-02-30' is not a date"),
    ("2026-03-02\n    9:00 until 10:00\n", 2, "an entry starts with a time range"),
    ("2026-03-02\n    25:00 - 26:00 x\n", 2, "25:00 is not a time of day"),
    ("2026-03-02\n    99999999999h x\n", 2, "the duration 99999999999h is longer than a day"),
    ("2026-03-29\n    1:30 - 2:00 gap\n", 2,
     "'01:30': 2026-03-29 01:30 does not exist in Europe/London"),
])
def test_klog_lines_that_do_not_read(quor, acme, tmp_path, text, line, message):
    (tmp_path / "bad.klg").write_text(text)
    err = quor("import", "klog", str(tmp_path / "bad.klg"), code=1).stderr
    assert f"bad.klg:{line}: {message}" in err


TOGGL = ("User,Email,Client,Project,Task,Description,Billable,Start date,Start time,End date,"
         "End time,Duration,Tags,Amount ()\n"
         "Ada,a@x,acme,Checkout,T-1,Fix basket,Yes,2026-03-02,09:00:00,2026-03-02,10:30:00,"
         "01:30:00,\"engineer, urgent\",\n")
CLOCKIFY = ("Project,Client,Description,Task,User,Group,Email,Tags,Billable,Start Date,"
            "Start Time,End Date,End Time,Duration (h),Duration (decimal)\n"
            "Checkout,acme,Fix basket,T-1,Ada,,a@x,\"engineer, urgent\",Yes,03/02/2026,"
            "09:00:00 AM,03/02/2026,10:30:00 AM,01:30:00,1.50\n")


@pytest.mark.parametrize("text", [TOGGL, CLOCKIFY], ids=["toggl", "clockify"])
def test_csv_detailed_exports(quor, acme, tmp_path, text):
    (tmp_path / "export.csv").write_text("\ufeff" + text)
    quor("import", "csv", str(tmp_path / "export.csv"))
    assert timeline(DAY) == [("Fix basket", at(DAY, 9), at(DAY, 10, 30), "acme:engineer", None,
                              ["tags:Checkout", "tags:engineer", "tags:urgent"], "T-1")]


def test_csv_with_columns_named_and_quor_csv_back_in(quor, acme, tmp_path):
    write_log(acme, DAY, [{"title": "Kept", "role": "acme:engineer", "trackers": ["acme:PRJ-1"],
                           "note": "n", "start": (11, 0), "end": (12, 0)}])
    (tmp_path / "own.csv").write_text("When,Until,What\n2026-03-02 09:00,2026-03-02 09:45,Call\n")
    assert "--columns" in quor("import", "csv", str(tmp_path / "own.csv"), code=2).stderr
    quor("import", "csv", str(tmp_path / "own.csv"), "--columns",
         "start=When,end=Until,title=What")
    exported = quor("export", "--from", "2026-03-02", "--to", "2026-03-02", "--format", "csv",
                    "-o", str(tmp_path / "quor.csv"))
    assert exported.exit_code == 0
    before = timeline(DAY)
    out = quor("import", "csv", str(tmp_path / "quor.csv")).stdout
    assert out.startswith("Imported from CSV: 0 new, 2 already") and timeline(DAY) == before


def test_export_for_timewarrior_and_watson_joins_midnight_pieces(quor, acme, tmp_path):
    db = timew_db(tmp_path, {"2026-03": [
        'inc 20260302T230000Z - 20260303T010000Z # release engineer # "Ship it"']})
    quor("import", "timewarrior", db)
    args = ["export", "--from", "2026-03-02", "--to", "2026-03-03", "--format"]
    assert quor(*args, "timewarrior").stdout == (
        '[\n{"start":"20260302T230000Z","end":"20260303T010000Z",'
        '"tags":["release","engineer"],"annotation":"Ship it"}\n]\n')
    frames = json.loads(quor(*args, "watson").stdout)
    assert [f[:3] + f[4:] for f in frames] == [
        [int(utc(DAY, 23).timestamp()), int(utc(DAY, 23).timestamp()) + 7200, "Ship it",
         ["release", "engineer"], int(utc(DAY, 23).timestamp()) + 7200]]
    # The frame id is a version 5 UUID of start and project, the same in every export.
    names = uuid.UUID("6f1b2c7e-3a51-4f0e-9d6a-2b8c4e7f1a90")
    assert frames[0][3] == uuid.uuid5(names, f"{frames[0][0]} Ship it").hex


def test_odd_tags_stay_as_written_and_leave_as_they_came(quor, acme, tmp_path):
    """Control characters, a blank, a colon: kept and escaped in the file; an empty tag
    names nothing and is left out."""
    tags = ["a\nb", "x\u0000y", "\u001b[31mred", " ", "tags:z", "acme"]
    item = {"start": "20260302T090000Z", "end": "20260302T100000Z", "tags": [*tags, ""],
            "annotation": "t"}
    quor("import", "timewarrior", "-", input=json.dumps([item]))
    assert "\x1b" not in (acme / "logs" / "2026-03-02.toml").read_text()
    assert quor("check").stdout == "No problems found.\n"
    [back] = json.loads(quor("export", "--from", "2026-03-02", "--to", "2026-03-02",
                             "--format", "timewarrior").stdout)
    assert back == dict(item, tags=tags)


@pytest.mark.parametrize("trackers, note, tags, annotation", [
    # values given in quor: the client and the values; the title is the annotation
    (["acme:PRJ-1"], None, ["acme", "acme:engineer", "acme:PRJ-1"], "Review"),
    # a tag kept, and a value given since that no tag says
    (["tags:Review", "acme:PRJ-1"], "PR 7", ["Review", "acme", "acme:engineer", "acme:PRJ-1"],
     "PR 7"),
    # the value came from a tag: nothing added
    (["tags:engineer", "tags:ops"], "PR 7", ["engineer", "ops"], "Review; PR 7"),
])
def test_export_tags_and_annotation(quor, acme, tags, annotation, trackers, note):
    write_log(acme, DAY, [{"title": "Review", "role": "acme:engineer", "trackers": trackers,
                           "note": note, "start": (9, 0), "end": (10, 0)}])
    [item] = json.loads(quor("export", "--from", "2026-03-02", "--to", "2026-03-02",
                             "--format", "timewarrior").stdout)
    assert (item["tags"], item.get("annotation")) == (tags, annotation)


@pytest.mark.parametrize("source, option, takers", [
    ("watson", ["--annotation-as", "note"], "timewarrior"),
    ("timewarrior", ["--project-as", "client"], "csv and watson"),
    ("klog", ["--columns", "start=1"], "csv"),
    ("watson", ["--date-format", "dmy"], "csv"),
    ("csv", ["--day-start", "09:00"], "klog"),
    ("csv", ["--project-as", "client"], None),
    ("klog", ["--day-start", "09:00"], None),
])
def test_an_option_of_other_sources_only_is_refused_before_anything_is_read(
        quor, acme, tmp_path, source, option, takers):
    missing = str(tmp_path / "missing")
    if takers is None:  # this source's own option: the missing file (not found) stops it
        assert "applies to" not in quor("import", source, missing, *option, code=3).stderr
        return
    result = quor("import", source, missing, *option, code=2)
    assert f"{option[0]} applies to {takers} only" in result.stderr
