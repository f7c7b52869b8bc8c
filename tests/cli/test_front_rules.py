"""start and continue as the core runs them, on a day whose plans resolve,
refuse and hint: what they say and write, and titles and values in any
script compared as Python's own str methods compare them (casefold() for
titles, lower() for the "did you mean" of a value)."""
import datetime
import difflib
import shutil

import pytest

import quor_core
from cli_helpers import at, write_log
from quor_core import models

TODAY = datetime.date(2026, 12, 15)
NOW = at(TODAY, 12, 0)


def planned_day(ledger, hints=(), roles=("engineer",)):
    ws = quor_core.Workspace(now=NOW)
    since = TODAY - datetime.timedelta(days=1)
    acme = models.Plan("acme", since, roles=list(roles), subjects=["api"],
                       trackers={"PRJ-1": "Checkout"})
    ws.plans.write_plan(acme.with_hints([{"title": "Standup", "mode": None,
                                          "trackers": ["PRJ-1"]}, *hints]))
    ws.plans.write_plan(models.Plan("beta", since, roles=["engineer", "tester"]))


@pytest.fixture
def planned(ledger, clock):
    clock.set(NOW)
    planned_day(ledger)
    return ledger


def outcome(quor, ledger, args, code, command="start"):
    shutil.rmtree(ledger / "logs", ignore_errors=True)
    (ledger / "logs").mkdir()
    write_log(ledger, TODAY, [{"title": "Mail", "start": (11, 0)}])
    result = quor(command, *args, code=code)
    return result.stdout, result.stderr


STOPPED = "Stopped Mail after 1:00\n"


@pytest.mark.parametrize("args, code, out, err", [
    # settled by the plan the subject names
    (["Write", "-r", "engineer", "-s", "api"], 0,
     STOPPED + "Started Write [role acme:engineer, subject acme:api] at 12:00\n", ""),
    (["Write", "-r", "engineer"], 1, "", "Error: The role 'engineer' is offered by several "
     "plans: 'acme:engineer', 'beta:engineer'\n"),
    (["Write", "-r", "enginer"], 1, "", "Error: Unknown role 'enginer' in the day's plans. "
     "Did you mean 'acme:engineer' or 'beta:engineer'?\n"),
    (["Write", "-r", "nothing-like-it"], 1, "", "Error: Unknown role 'nothing-like-it' in the "
     "day's plans. Use --force to record it anyway.\n"),
    (["Write", "-t", "PRJ-9"], 1, "", "Error: Unknown tracker 'PRJ-9' in the day's plans. "
     "Did you mean 'acme:PRJ-1'?\n"),
    (["Ops", "-t", "OPS-7", "-t", "PRJ-1", "--force"], 0,   # a tracker no plan offers
     STOPPED + "Started Ops [tracker OPS-7, tracker acme:PRJ-1] at 12:00\n", ""),
    (["standup"], 0, STOPPED + "Started standup [tracker acme:PRJ-1] at 12:00\n", ""),
    (["Stand-up call"], 0, STOPPED + "Started Stand-up call at 12:00\n",
     "'Stand-up call' matches no session hint and names no client; did you mean 'Standup'?\n"),
    (["Stand-up call", "-r", "tester"], 0,                  # booked to beta: no hint named
     STOPPED + "Started Stand-up call [role beta:tester] at 12:00\n", ""),
    (["Stand-up\u3000ACME"], 0,                             # names the client, in any spacing
     STOPPED + "Started Stand-up\u3000ACME at 12:00\n", ""),
    (["Write", "--at", "11:40"], 0, "Stopped Mail after 0:40\nStarted Write at 11:40\n", ""),
    (["Write", "--at", "11:00"], 0,
     "Replaced Mail, started in the same minute\nStarted Write at 11:00\n", ""),
    (["Late", "--at", "yesterday 17:00"], 4, "", "Error: Mail is running since 11:00: stop it "
     "before starting a session on 2026-12-14\n"),
])
def test_a_start_says_and_writes(quor, planned, args, code, out, err):
    assert outcome(quor, planned, args, code) == (out, err)
    if code:
        assert (planned / "logs" / f"{TODAY}.toml").read_text().count("[[session]]") == 1


# Pairs of texts that Unicode's case rules tell apart or not, Python's way:
# German sharp s, Greek final sigma, Turkish dotted and dotless i, title-case
# digraphs, ligatures, fullwidth letters, composed and decomposed accents,
# Cherokee (whose lower case folds to its capitals), Cyrillic.
PAIRS = [
    ("Straße planen", "STRASSE PLANEN"), ("Straße planen", "strasse planen"),
    ("ẞ", "ß"), ("ΣΥΣΚΕΨΗΣ", "συσκεψης"), ("ΣΥΣΚΕΨΗΣ", "συσκεψησ"),
    ("İstanbul call", "istanbul call"), ("İstanbul call", "i̇stanbul call"),
    ("ıi", "II"), ("ǅemal", "ǆemal"), ("ﬁnal", "FINAL"), ("Ｆｕｌｌ", "ｆｕｌｌ"),
    ("Ｆｕｌｌ", "full"), ("Café", "CAFÉ"), ("Café", "Cafe\u0301"), ("ꭰ", "Ꭰ"),
    ("Ёлка", "ёЛКА"), ("Ёлка", "Елка"),
]


@pytest.mark.parametrize("hint, typed", PAIRS)
def test_a_title_takes_the_hint_casefold_matches(quor, ledger, clock, hint, typed):
    clock.set(NOW)
    planned_day(ledger, hints=[{"title": hint, "mode": None, "trackers": ["PRJ-1"]}])
    out, err = outcome(quor, ledger, [typed], 0)
    same = hint.casefold() == typed.casefold()
    assert ("[tracker acme:PRJ-1]" in out) == same, out
    if same:
        assert err == ""  # a hint's title is no typo of one


@pytest.mark.parametrize("title, typed", PAIRS + [("Report", "٣"), ("Report", "①")])
def test_continue_finds_the_latest_title_casefold_matches(quor, ledger, clock, title, typed):
    clock.set(NOW)
    write_log(ledger, TODAY, [{"title": "a", "start": (8, 0), "end": (8, 30)},
                              {"title": "b", "start": (8, 30), "end": (9, 0)},
                              {"title": title, "start": (9, 0), "end": (10, 0)}])
    if title.casefold() == typed.casefold() or typed == "٣":  # row 3 in Arabic-Indic digits
        assert quor("continue", typed).stdout == f"Started {title} at 12:00\n"
    else:
        assert quor("continue", typed, code=3).stderr == \
            f"Error: No session titled {typed!r} to continue\n"


@pytest.mark.parametrize("typed", ["ÄRZTIN", "arztin", "İNGÉNİEUR", "ingenieur", "ＩＮＧ"])
def test_a_value_is_suggested_as_difflib_finds_it_in_lower_case(quor, ledger, clock, typed):
    clock.set(NOW)
    roles = ["Ärztin", "ingénieur", "İnspector"]
    planned_day(ledger, roles=roles)
    known = sorted({*(f"acme:{r}" for r in roles), "beta:engineer", "beta:tester"})
    forms = {}
    for item in known:
        forms.setdefault(item.lower(), item)
        forms.setdefault(item.split(":", 1)[1].lower(), item)
    close = [forms[f] for f in difflib.get_close_matches(typed.lower(), list(forms), 6, 0.6)]
    close = list(dict.fromkeys(close))[:3]
    hint = (" Did you mean " + " or ".join(f"'{c}'" for c in close) + "?" if close
            else " Use --force to record it anyway.")
    err = outcome(quor, ledger, ["Write", "-r", typed], 1)[1]
    assert err == f"Error: Unknown role '{typed}' in the day's plans.{hint}\n"


@pytest.mark.parametrize("args, code, out, err", [
    (["yesterday 22:00", "01:30", "standup"], 0,          # the hint's trackers, on each day
     "Recorded standup [tracker acme:PRJ-1] on 2026-12-14, 22:00-24:00 (2:00)\n"
     "Recorded standup [tracker acme:PRJ-1] on 2026-12-15, 00:00-01:30 (1:30)\n", ""),
    (["9:00", "9:30", "Stand-up call"], 0,
     "Recorded Stand-up call on 2026-12-15, 09:00-09:30 (0:30)\n",
     "'Stand-up call' matches no session hint and names no client; did you mean 'Standup'?\n"),
    (["9:00", "9:30", "Write", "-r", "engineer", "-s", ""], 1, "",   # no subject to settle it
     "Error: The role 'engineer' is offered by several plans: 'acme:engineer', "
     "'beta:engineer'\n"),
    (["10:30", "11:30", "Clash"], 4, "", "Error: 10:30-11:30 overlaps 'Mail' (11:00-running) "
     "on 2026-12-15; use --allow-overlap to keep both\n"),
])
def test_a_track_checks_values_and_hints_as_start_does(quor, planned, args, code, out, err):
    assert outcome(quor, planned, args, code, "track") == (out, err)


def test_a_track_takes_the_hint_casefold_matches(quor, ledger, clock):
    clock.set(NOW)
    planned_day(ledger, hints=[{"title": "Straße planen", "mode": None, "trackers": ["PRJ-1"]}])
    out, err = outcome(quor, ledger, ["9:00", "9:30", "STRASSE PLANEN"], 0, "track")
    assert (out, err) == ("Recorded STRASSE PLANEN [tracker acme:PRJ-1] on 2026-12-15, "
                          "09:00-09:30 (0:30)\n", "")


@pytest.mark.parametrize("args, expected", [
    # The hint fills what was unset: a mistyped title fixed becomes acme's work.
    (["--title", "checkout redesign"],
     {"role": "acme:engineer", "trackers": ["acme:PRJ-1"], "subject": None}),
    # A field given with the title is the user's; the hint fills the others.
    (["--title", "Checkout redesign", "--role", "tester"],
     {"role": "acme:tester", "trackers": ["acme:PRJ-1"]}),
    # A title without a hint leaves the fields as they were.
    (["--title", "Something else"], {"role": None, "trackers": []}),
])
def test_modify_title_takes_its_hint_as_start_does(quor, ledger, clock, args, expected):
    clock.set(NOW)
    planned_day(ledger, hints=[{"title": "Checkout redesign", "role": "engineer",
                                "trackers": ["PRJ-1"]}], roles=("engineer", "tester"))
    write_log(ledger, TODAY, [{"title": "Chekout redesing", "start": (9, 0), "end": (10, 0)}])
    quor("modify", "today", "1", *args)
    [session] = quor_core.Workspace(now=NOW).logs.get_log(TODAY).timeline
    for field, value in expected.items():
        assert getattr(session, field) == value, field
    assert ("(no client)" in quor("report", "--by", "client", "--period", "today").stdout) == (
        expected["role"] is None)
