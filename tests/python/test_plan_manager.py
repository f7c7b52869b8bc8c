"""PlanManager: plans in force on a day and what a session start needs."""
import datetime
import fnmatch
import gc
import pathlib
import posixpath

import pytest

import quor_core
from quor_core import FileSystemStorage, Workspace, managers, models
from worked_examples import ACME_REMOTE

PlanManager = managers.PlanManager
Plan = models.Plan
MARCH_1 = datetime.date(2025, 3, 1)

TICKETS_PLUGIN = '''
from quor_core.plugins import PlanSource

class Tickets(PlanSource):
    def get_plan(self, date):
        return None
'''


@pytest.fixture
def plans(ledger: pathlib.Path) -> managers.PlanManager:
    return PlanManager(FileSystemStorage.at_path(str(ledger)))


def acme_plan() -> models.Plan:
    return Plan("acme", MARCH_1, roles=["engineer", "platform-lead"],
                trackers={"PRJ-12": "Checkout: Redesign basket", "PRJ-15": "misc"})


def test_docstrings_and_text_signatures():
    assert PlanManager.__doc__ == "Python wrapper for PlanManager"
    assert PlanManager.__text_signature__ == "(storage)"
    assert PlanManager.get_plan_by_tracker_id.__text_signature__ == "($self, tracker_id, date)"
    assert PlanManager.replace_field_in_all_plans.__text_signature__ == (
        "($self, field, old_value, new_value)")
    assert PlanManager.replace_field_in_all_plans.__doc__ == (
        "Replace a field value across all plans\n\nReturns number of plans updated")
    assert PlanManager.write_plan.__doc__ == "Write a plan to storage"
    assert PlanManager.get_session_hints.__doc__ == (
        "Get session hints from plans valid for a given date\n\n"
        "Returns: list[dict] with keys: title, role, subject, impact, mode (Optional[str]),"
        "\ntrackers (list[str])")
    assert PlanManager.get_start_data.__doc__ == (
        "Get all plan-derived data needed at session start time in a single call.\n\n"
        "Returns a dict with keys: roles, impacts, modes, subjects, trackers,\n"
        "hints (list[dict]), tracker_mappings (list[dict])")
    assert PlanManager.get_tracker_mappings.__doc__.endswith(
        "mode\nFields role/subject/impact/mode are None when not constrained by the mapping.")


def test_day_without_plans(plans):
    assert plans.get_plans(MARCH_1) == {}
    assert plans.get_local_plan(MARCH_1) is None
    assert plans.get_start_data(MARCH_1) == {
        "roles": [], "impacts": [], "modes": [], "subjects": [], "trackers": {}, "hints": [],
        "tracker_mappings": []}


def test_argument_errors(plans):
    with pytest.raises(ValueError):
        plans.get_roles(datetime.datetime(2025, 3, 1, 9, 0))
    with pytest.raises(TypeError, match="date"):
        plans.get_roles("2025-03-01")
    with pytest.raises(TypeError, match="plan"):
        plans.write_plan(acme_plan().as_dict())
    with pytest.raises(TypeError, match="tracker_id"):
        plans.get_plan_by_tracker_id(12, MARCH_1)


def test_local_plan_is_created_empty_and_written_only_on_request(plans, ledger):
    empty = plans.get_local_plan_or_create(MARCH_1)
    assert (empty.source, empty.valid_from, empty.roles, empty.hints) == ("local", MARCH_1, [], [])
    assert not (ledger / "plans" / "local.20250301.toml").exists()
    plans.write_plan(Plan("local", MARCH_1, roles=["writer"], trackers={"T-1": "Thesis"}))
    assert (ledger / "plans" / "local.20250301.toml").exists()
    assert plans.get_local_plan(MARCH_1).roles == ["writer"]
    assert plans.get_plan_by_tracker_id("T-1", MARCH_1).source == "local"
    assert plans.get_plan_by_tracker_id("local:T-1", MARCH_1) is None
    assert plans.get_trackers(MARCH_1) == {"local:T-1": "Thesis"}


def test_remote_mappings_through_write_and_start_data(plans, ledger):
    (ledger / "remotes" / "acme.toml").write_text(ACME_REMOTE)
    plans.write_plan(acme_plan())
    stored = plans.get_plans(MARCH_1)["acme"]
    assert stored.roles == ["engineer", "platform-lead", "platform"]
    mapping = {"tracker_id": "acme:PRJ-12", "tracker_name": "Checkout: Redesign basket",
               "hint_title": "Redesign basket", "role": "acme:engineer",
               "subject": "acme:checkout", "impact": None, "mode": None}
    hint = {"title": "Redesign basket", "role": "acme:engineer", "subject": "acme:checkout",
            "impact": None, "mode": None, "trackers": ["acme:PRJ-12"]}
    mappings = plans.get_tracker_mappings(MARCH_1)
    assert mappings == [mapping] and list(mappings[0]) == list(mapping)
    hints = plans.get_session_hints(MARCH_1)
    assert hints == [hint] and list(hints[0]) == list(hint)
    start = plans.get_start_data(MARCH_1)
    assert list(start) == ["roles", "impacts", "modes", "subjects", "trackers", "hints",
                           "tracker_mappings"]
    assert start["roles"] == ["acme:engineer", "acme:platform", "acme:platform-lead"]
    assert start["subjects"] == ["acme:checkout"]
    assert start["trackers"] == {"acme:PRJ-12": "Checkout: Redesign basket", "acme:PRJ-15": "misc"}
    assert (start["hints"], start["tracker_mappings"]) == ([hint], [mapping])
    assert plans.get_roles(MARCH_1) == start["roles"]
    assert plans.get_subjects(MARCH_1) == ["acme:checkout"]
    assert plans.get_impacts(MARCH_1) == plans.get_modes(MARCH_1) == []


def test_hint_dicts_always_have_six_keys(plans, ledger):
    (ledger / "plans" / "a.20250101.toml").write_text(
        'source = "a"\nvalid_from = "2025-01-01"\n[[hints]]\ntitle = "Bare"\n')
    assert plans.get_session_hints(MARCH_1) == [
        {"title": "Bare", "role": None, "subject": None, "impact": None, "mode": None,
         "trackers": []}]


def test_core_failures_are_runtime_errors(plans, ledger):
    broken = ledger / "plans" / "acme.20250101.toml"
    broken.write_text("source = [")
    with pytest.raises(RuntimeError) as raised:
        plans.get_start_data(MARCH_1)
    assert str(raised.value) == f"Failed to parse plan file: {broken}"
    with pytest.raises(RuntimeError, match=r"^Invalid plan source name '\.\./x'$"):
        plans.write_plan(Plan("../x", MARCH_1))
    broken.unlink()
    plans.write_plan(Plan("acme", MARCH_1, roles=["engineer", "engineer"]))
    assert plans.get_field_usage_stats("role") == {"engineer": 2}
    with pytest.raises(RuntimeError, match="^Unsupported field: tracker$"):
        plans.replace_field_in_all_plans("tracker", "a", "b")
    assert plans.replace_field_in_all_plans("role", "acme:engineer", "acme:developer") == 1
    assert plans.get_roles(MARCH_1) == ["acme:developer"]


def test_replace_and_stats_over_an_empty_plan_directory(plans):
    assert plans.replace_field_in_all_plans("tracker", "a", "b") == 0
    assert plans.get_field_usage_stats("colour") == {}


def test_remotes_need_a_workspace(plans, ledger):
    with pytest.raises(RuntimeError) as raised:
        plans.remotes()
    assert str(raised.value) == "PlanManager has no workspace reference. This should not happen."

    plugin = ledger / "plugins" / "tickets" / "plugin"
    plugin.mkdir(parents=True)
    (plugin / "plugin.py").write_text(TICKETS_PLUGIN)
    (ledger / "remotes" / "acme.toml").write_text(ACME_REMOTE)
    (ledger / "remotes" / "beta.toml").write_text('id = "beta"\nplugin = "tickets"\n')
    workspace_plans = Workspace().plans
    gc.collect()  # the manager keeps its workspace alive
    remotes = workspace_plans.remotes()
    assert [type(r).__name__ for r in remotes] == ["Tickets", "Tickets"]
    assert sorted(r.id for r in remotes) == ["acme", "beta"]


class DictLedger:
    """A ledger written in Python: a dict of path to text."""

    def __init__(self):
        self.files: dict[str, str] = {}
        self.reads: list[str] = []

    def base_dir(self):
        return "/mem"

    def read_bytes(self, path):
        return self.files[path].encode()

    def read_string(self, path):
        self.reads.append(path)
        return self.files[path]

    def write_bytes(self, path, data):
        self.files[path] = bytes(data).decode()

    def write_string(self, path, text):
        self.files[path] = text

    def delete(self, path):
        del self.files[path]

    def exists(self, path):
        return any(p == path or p.startswith(path + "/") for p in self.files)

    def create_dir_all(self, path):
        pass

    def list_files(self, dir, pattern):
        return sorted(p for p in self.files if posixpath.dirname(p) == dir
                      and fnmatch.fnmatch(posixpath.basename(p), pattern))


def test_storage_written_in_python_serves_the_plan_manager():
    ledger = DictLedger()
    plans = PlanManager(ledger)
    assert ledger.files == {}  # the constructor does not touch the ledger
    plans.write_plan(Plan("local", datetime.date(2025, 1, 1), roles=["old"]))
    plans.write_plan(Plan("local", MARCH_1, roles=["engineer"]))
    assert sorted(ledger.files) == ["/mem/plans/local.20250101.toml",
                                    "/mem/plans/local.20250301.toml"]
    ledger.reads.clear()
    assert plans.get_roles(datetime.date(2025, 3, 2)) == ["local:engineer"]
    assert ledger.reads == ["/mem/plans/local.20250301.toml"]
    assert plans.get_field_usage_stats("role") == {"old": 1, "engineer": 1}
    assert plans.replace_field_in_all_plans("role", "local:old", "local:new") == 1
    assert "new" in ledger.files["/mem/plans/local.20250101.toml"]


def test_workspace_plans_are_new_objects_over_one_ledger(ledger):
    ws = Workspace()
    first, second = ws.plans, ws.plans
    assert first is not second
    first.write_plan(Plan("local", MARCH_1, subjects=["demo"]))
    assert second.get_subjects(MARCH_1) == ["local:demo"]
    assert isinstance(first, quor_core.managers.PlanManager)
