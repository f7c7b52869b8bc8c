"""day, report and export over stored logs."""
import csv
import datetime
import io
import json

import icalendar
import pytest

from cli_helpers import write_log

MON, TUE = datetime.date(2025, 3, 3), datetime.date(2025, 3, 4)


@pytest.fixture
def week(ledger):
    write_log(ledger, MON, [
        {"title": "Write report", "role": "engineer", "subject": "Q1 report",
         "trackers": ["acme:PRJ-1"], "start": (9, 0), "end": (10, 30), "note": "draft, v1"},
        {"title": "Standup", "role": "lead", "trackers": ["acme:PRJ-1", "acme:OPS-7"],
         "start": (10, 30), "end": (10, 45)},
    ])
    write_log(ledger, TUE, [
        {"title": "Write report", "role": "engineer", "start": (9, 0), "end": (11, 0)},
        {"title": "Lunch", "start": (12, 0), "end": (12, 30)},
        {"title": "Still going", "role": "engineer", "start": (13, 0)},
    ])
    return ledger


def test_day_is_a_plain_table_in_a_pipe(quor, week):
    out = quor("day", "2025-03-03").stdout.splitlines()
    assert out[0] == "Monday 2025-03-03"
    assert out[1].split() == ["n", "start", "end", "time", "title", "role", "subject", "trackers",
                              "note"]
    assert out[2].split()[:6] == ["1", "09:00", "10:30", "1:30", "Write", "report"]
    assert "acme:PRJ-1, acme:OPS-7" in out[3]
    assert out[-1].split() == ["total", "1:45"]
    assert "\x1b" not in "".join(out) and "█" not in "".join(out)


def test_day_without_sessions_and_open_sessions(quor, week):
    assert quor("day", "2025-03-05").stdout == "Wednesday 2025-03-05: no sessions.\n"
    left_open = quor("day", "2025-03-04").stdout
    assert "13:00  open   0:00  Still going" in left_open


@pytest.mark.parametrize("args, expected", [
    ((), [("Write report", 12600), ("Lunch", 1800), ("Standup", 900)]),
    (("--by", "role"), [("engineer", 12600), ("(no role)", 1800), ("lead", 900)]),
    (("--by", "role", "--from", "2025-03-04"), [("engineer", 7200), ("(no role)", 1800)]),
    (("--by", "tracker"), [("acme:PRJ-1", 6300), ("(no tracker)", 9000), ("acme:OPS-7", 900)]),
    (("--by", "tracker", "role=lead"), [("acme:OPS-7", 900), ("acme:PRJ-1", 900)]),
    (("--by", "subject", "title~REPORT", "--to", "2025-03-03"), [("Q1 report", 5400)]),
])
def test_report_groups_and_filters(quor, week, args, expected):
    rows = quor("report", *args, "--format", "csv").stdout
    parsed = [(r[0] or None, int(r[1])) for r in list(csv.reader(io.StringIO(rows)))[1:]]
    assert sorted(parsed, key=lambda r: (-r[1], r[0] or "")) == sorted(
        [(None if v.startswith("(no ") else v, s) for v, s in expected],
        key=lambda r: (-r[1], r[0] or ""))


def test_report_table_and_json(quor, week):
    table = quor("report", "--by", "role").stdout.splitlines()
    assert table[0].split() == ["role", "time", "share"]
    assert table[1].split() == ["engineer", "3:30", "82%"]
    assert table[-1].split() == ["total", "4:15"]
    document = json.loads(quor("report", "--by", "role", "--format", "json", "--from",
                               "2025-03-03").stdout)
    assert document["total_seconds"] == 15300 and document["from"] == "2025-03-03"
    assert {"role": None, "seconds": 1800} in document["groups"]


# Titles a sync or an import may bring: separators, quotes, line breaks,
# escape sequences and any script must come out as the readers expect.
AWKWARD = ['comma, "quoted"', "line\nbreak", "carriage\rreturn", "tab\tand \x1b[31mred",
           "Ünïcödé 東京", "back\\slash", "del\x7f"]


@pytest.mark.parametrize("by", ["title", "role"])
def test_report_csv_and_json_read_back_as_written(quor, ledger, by):
    write_log(ledger, MON, [{"title": t, "role": t, "start": (9 + i, 0),
                             "end": (9 + i, 50 - i)} for i, t in enumerate(AWKWARD)])
    expected = [(t, (50 - i) * 60) for i, t in enumerate(AWKWARD)]
    text = quor("report", "--by", by, "--format", "csv").stdout
    rows = list(csv.reader(io.StringIO(text, newline="")))
    assert rows[0] == [by, "seconds", "time"]
    assert [(r[0], int(r[1])) for r in rows[1:]] == expected
    text = quor("report", "--by", by, "--format", "json").stdout
    document = json.loads(text)
    assert json.dumps(document, indent=2, ensure_ascii=False) + "\n" == text
    assert [(g[by], g["seconds"]) for g in document["groups"]] == expected
    table = quor("report", "--by", by).stdout
    assert "\x1b" not in table and len(table.splitlines()) == len(AWKWARD) + 2


def test_report_of_an_empty_range(quor, week):
    assert quor("report", "--from", "2024-01-01", "--to", "2024-01-31").stdout == (
        "No recorded time in this range.\n")
    assert "after the end" in quor("report", "--from", "2025-03-04", "--to", "2025-03-03",
                                   code=2).stderr


def test_export_csv_and_json(quor, week):
    text = quor("export", "--from", "2025-03-03", "--to", "2025-03-04", "--format", "csv").stdout
    rows = list(csv.DictReader(io.StringIO(text)))
    assert [r["title"] for r in rows] == ["Write report", "Standup", "Write report", "Lunch",
                                          "Still going"]
    assert rows[0]["note"] == "draft, v1" and rows[0]["minutes"] == "90"
    assert rows[1]["trackers"] == "acme:PRJ-1;acme:OPS-7"
    assert rows[-1]["end"] == "" and rows[0]["start"] == "2025-03-03T09:00:00+00:00"
    sessions = json.loads(quor("export", "--from", "2025-03-04", "--to", "2025-03-04",
                               "--format", "json").stdout)
    assert [s["title"] for s in sessions] == ["Write report", "Lunch", "Still going"]
    assert sessions[0]["date"] == "2025-03-04" and "end" not in sessions[2]


def test_export_csv_and_json_read_back_as_written(quor, ledger):
    write_log(ledger, MON, [{"title": t, "note": t, "trackers": [f"x:{i}", "y"],
                             "start": (9 + i, 0), "end": (9 + i, 50 - i)}
                            for i, t in enumerate(AWKWARD)] + [{"title": "open", "start": (20, 0)}])
    args = ("export", "--from", "2025-03-03", "--to", "2025-03-03", "--format")
    rows = list(csv.DictReader(io.StringIO(quor(*args, "csv").stdout, newline="")))
    assert [(r["title"], r["note"], r["minutes"], r["trackers"], r["end"][:16]) for r in rows] == [
        (t, t, str(50 - i), f"x:{i};y", f"2025-03-03T{9 + i:02}:{50 - i}") for i, t in
        enumerate(AWKWARD)] + [("open", "", "", "", "")]
    text = quor(*args, "json").stdout
    document = json.loads(text)
    assert json.dumps(document, indent=2, ensure_ascii=False) + "\n" == text
    assert list(document[0]) == ["date", "title", "trackers", "start", "end", "note"]
    assert [(s["title"], s.get("note")) for s in document] == [(t, t) for t in AWKWARD] + [
        ("open", None)]
    assert quor("export", "--from", "2024-01-01", "--to", "2024-01-02", "--format",
                "json").stdout == "[]\n"


def test_export_ical_parses(quor, week, tmp_path):
    target = tmp_path / "out.ics"
    quor("export", "--from", "2025-03-03", "--to", "2025-03-04", "--format", "ical", "-o",
         str(target))
    calendar = icalendar.Calendar.from_ical(target.read_bytes())
    events = calendar.walk("VEVENT")
    assert len(events) == 4  # the running session has no end yet
    first = events[0]
    assert str(first["SUMMARY"]) == "Write report"
    assert first.decoded("DTSTART") == datetime.datetime(2025, 3, 3, 9, 0,
                                                         tzinfo=datetime.timezone.utc)
    assert "draft, v1" in str(first["DESCRIPTION"])
    assert len({str(e["UID"]) for e in events}) == 4
    assert all(len(line) <= 75 for line in target.read_bytes().split(b"\r\n"))


def test_every_export_format_reads_back_hostile_texts(quor, ledger, tmp_path):
    """Titles and notes with commas, quotes, line breaks, escapes and wide
    characters come back from each format's own reader; long lines fold
    between characters, never inside one."""
    long = "Überprüfung " + "東京" * 40
    titles = AWKWARD + [long]
    write_log(ledger, MON, [{"title": t, "note": t, "start": (8 + i, 0), "end": (8 + i, 30)}
                            for i, t in enumerate(titles)])
    args = ("export", "--from", "2025-03-03", "--to", "2025-03-03", "--format")
    quor(*args, "ical", "-o", str(tmp_path / "out.ics"))
    raw = (tmp_path / "out.ics").read_bytes()
    assert all(len(line) <= 75 for line in raw.split(b"\r\n"))
    events = icalendar.Calendar.from_ical(raw).walk("VEVENT")
    as_ical = [t.replace("\r\n", "\n").replace("\r", "\n") for t in titles]
    assert [str(e["SUMMARY"]) for e in events] == as_ical
    assert [str(e["DESCRIPTION"]) for e in events] == as_ical
    intervals = json.loads(quor(*args, "timewarrior").stdout)
    assert [i["annotation"] for i in intervals] == [f"{t}; {t}" for t in titles]
    frames = json.loads(quor(*args, "watson").stdout)
    assert [f[2] for f in frames] == titles
    items = json.loads(quor(*args, "json").stdout)
    assert [(i["title"], i["note"]) for i in items] == [(t, t) for t in titles]
    assert len({f[3] for f in frames}) == len(titles)


def test_export_to_a_file_replaces_it_whole_or_refuses(quor, week, tmp_path):
    target = tmp_path / "out.json"
    target.write_text("old text that is longer than nothing" * 100)
    args = ("export", "--from", "2025-03-03", "--to", "2025-03-04", "--format", "json", "-o")
    assert quor(*args, str(target)).stdout == f"Exported 5 sessions to {target}\n"
    assert len(json.loads(target.read_text())) == 5
    missing = tmp_path / "nowhere" / "out.json"
    refused = quor(*args, str(missing), code=3)  # not found
    assert "no folder" in refused.stderr and not missing.parent.exists()
    assert "Is a directory" in quor(*args, str(tmp_path), code=5).stderr  # io
    assert [p.name for p in tmp_path.iterdir() if p.name.endswith(".tmp")] == []


def test_export_needs_its_range(quor, week):
    assert "Missing option '--from'" in quor("export", "--format", "csv", code=2).stderr


def test_day_numbers_rows_as_the_corrections_take_them(quor, week):
    rows = {line.split()[0]: line for line in quor("day", "2025-03-04").stdout.splitlines()[2:-1]}
    assert "Lunch" in rows["2"]
    quor("delete", "2025-03-04", "2")
    assert "Lunch" not in quor("day", "2025-03-04").stdout
