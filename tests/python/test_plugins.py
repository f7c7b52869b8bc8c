"""Plugins written into temporary ledgers: scanning, instantiation, remotes,
audiences and the Python PluginManager's lock."""
import datetime
import pathlib
import resource
import shutil
import textwrap
import threading
import zoneinfo

import pytest

import quor_core
from worked_examples import AUDIENCES, install_example_plugins
PluginManager = quor_core.managers.PluginManager


# Every execution of a plugin module appends one line to <plugin dir>/runs.
COUNTING = """
import pathlib
from quor_core.plugins import Audience, PlanSource
with open(pathlib.Path(__file__).parent.parent / "runs", "a") as runs:
    runs.write("run\\n")
"""

SOURCE = COUNTING + """
class Source(PlanSource):
    def get_plan(self, date):
        return None
"""


def write_plugin(ledger: pathlib.Path, name: str, body: str) -> pathlib.Path:
    path = ledger / "plugins" / name / "plugin" / "plugin.py"
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(textwrap.dedent(body))
    return path


def runs(ledger: pathlib.Path, name: str) -> int:
    path = ledger / "plugins" / name / "runs"
    return len(path.read_text().splitlines()) if path.exists() else 0


def write_remote(ledger: pathlib.Path, file: str, text: str) -> None:
    (ledger / "remotes").mkdir(exist_ok=True)
    (ledger / "remotes" / f"{file}.toml").write_text(textwrap.dedent(text))


def manager(ledger: pathlib.Path) -> PluginManager:
    return PluginManager(quor_core.FileSystemStorage.at_path(str(ledger)))


def test_scan_keeps_only_plugins_with_a_concrete_class(ledger):
    write_plugin(ledger, "good", SOURCE)
    write_plugin(ledger, ".hidden", SOURCE)
    (ledger / "plugins" / "flat").mkdir()
    (ledger / "plugins" / "flat" / "plugin.py").write_text(SOURCE)
    (ledger / "plugins" / "notes.txt").write_text("not a plugin")
    write_plugin(ledger, "bases_only", COUNTING)  # imported abstract bases only
    write_plugin(ledger, "two", COUNTING + """
class First(Audience):
    def compile_time_sheet(self, log): ...
    def submit_timesheet(self, timesheet): ...
class Second(PlanSource):
    def get_plan(self, date): ...
""")
    loaded = manager(ledger).load_plugins()
    assert {name: cls.__name__ for name, cls in loaded.items()} == {
        "good": "Source", "two": "Second"}
    assert runs(ledger, ".hidden") == 0
    instance = manager(ledger).instantiate_plugin("two", "t", {}, {})
    assert type(instance).__name__ == "First"


def test_a_concrete_class_imported_into_a_module_is_a_candidate(ledger, tmp_path, monkeypatch):
    (tmp_path / "shared_sources.py").write_text(textwrap.dedent("""
        from quor_core.plugins import PlanSource
        class Shared(PlanSource):
            def get_plan(self, date): ...
    """))
    monkeypatch.syspath_prepend(str(tmp_path))
    write_plugin(ledger, "importer", "from shared_sources import Shared\n")
    assert manager(ledger).load_plugins()["importer"].__name__ == "Shared"


@pytest.mark.parametrize("suffix", ["/", "/."])
def test_plugin_name_is_the_last_component_of_a_listed_path(ledger, suffix):
    class Storage:
        """A Python storage that lists folders as "<dir>/good/" or "<dir>/good/."."""

        def base_dir(self):
            return str(ledger)

        def exists(self, path):
            return pathlib.Path(path).exists()

        def list_files(self, folder, pattern):
            return [str(path) + suffix for path in pathlib.Path(folder).iterdir()]

    write_plugin(ledger, "good", SOURCE)
    assert list(PluginManager(Storage()).load_plugins()) == ["good"]


def test_missing_plugins_directory_is_an_empty_set(ledger):
    shutil.rmtree(ledger / "plugins", ignore_errors=True)
    plugins = manager(ledger)
    assert plugins.load_plugins() == {}
    with pytest.raises(RuntimeError, match=r"^Plugin 'x' not found$"):
        plugins.instantiate_plugin("x", "x", {}, {})


def test_a_module_that_raises_is_left_out_of_the_scan_and_the_cache_is_final(ledger):
    write_plugin(ledger, "good", SOURCE)
    bad = write_plugin(ledger, "bad", COUNTING + "raise OSError('bad \\udcff')\n")
    plugins = manager(ledger)
    assert sorted(plugins.load_plugins()) == ["good"]
    # The module runs again for the instance and fails with its own exception.
    with pytest.raises(RuntimeError, match="^Failed to instantiate plugin: OSError: bad \ufffd"):
        plugins.instantiate_plugin("bad", "b", {}, {})
    bad.write_text(SOURCE)
    write_plugin(ledger, "late", SOURCE)
    before = runs(ledger, "good")
    assert sorted(plugins.load_plugins()) == ["good"]
    assert runs(ledger, "good") == before and runs(ledger, "late") == 0


BROKEN_PLUGINS = {
    "mailer": COUNTING + """
class Mailer(Audience):
    def compile_time_sheet(self, log): ...
    def submit_timesheet(self, timesheet): ...
""",
    "unloadable": "from quor_core.plugins import Audience\n1 / 0\n",
    "refusing": """
from quor_core.plugins import Audience
class Refusing(Audience):
    def __init__(self, *args):
        raise ValueError("no token")
    def compile_time_sheet(self, log): ...
    def submit_timesheet(self, timesheet): ...
""",
}


@pytest.fixture
def broken_neighbours(ledger):
    """A healthy `outbox` beside a remote whose plugin module does not load
    and one whose plugin's constructor raises."""
    for name, body in BROKEN_PLUGINS.items():
        write_plugin(ledger, name, body)
    write_remote(ledger, "a", 'id = "flaky"\nplugin = "unloadable"\n')
    write_remote(ledger, "b", 'id = "locked"\nplugin = "refusing"\n')
    write_remote(ledger, "c", 'id = "outbox"\nplugin = "mailer"\n')
    return ledger


@pytest.mark.parametrize("remote, plugin, cause", [
    ("flaky", "unloadable", ZeroDivisionError),
    ("locked", "refusing", ValueError),
])
def test_a_broken_plugin_fails_only_the_calls_that_use_it(broken_neighbours, remote, plugin,
                                                          cause):
    sheets = quor_core.Workspace().timesheets
    plugins = manager(broken_neighbours)
    assert sheets.get_audience("outbox").id == "outbox"
    assert plugins.get_audience_by_id("outbox").id == "outbox"
    assert sheets.get_audience("nobody") is None
    for call in (sheets.get_audience, plugins.get_audience_by_id):
        with pytest.raises(RuntimeError) as raised:
            call(remote)
        assert str(raised.value) == (
            f"Failed to instantiate audience plugin '{remote}' (plugin '{plugin}')")
        assert isinstance(raised.value.__cause__, cause)


@pytest.mark.parametrize("call, role", [
    (lambda ledger: quor_core.Workspace().timesheets.audiences(), "audience"),
    (lambda ledger: manager(ledger).audiences(), "audience"),
    (lambda ledger: manager(ledger).plan_remotes(), "plan remote"),
])
def test_calls_over_every_remote_name_the_first_broken_one(broken_neighbours, call, role):
    with pytest.raises(RuntimeError) as raised:
        call(broken_neighbours)
    assert str(raised.value) == (
        f"Failed to instantiate {role} plugin 'flaky' (plugin 'unloadable')")
    assert isinstance(raised.value.__cause__, ZeroDivisionError)


@pytest.mark.parametrize("bad_id", ["", ".", "..", "../escape", "a/b", "a\0b"])
def test_unsafe_instance_names_are_refused_before_anything_runs(ledger, bad_id):
    write_plugin(ledger, "good", SOURCE)
    with pytest.raises(RuntimeError, match=r"^Invalid plugin instance name '"):
        manager(ledger).instantiate_plugin("good", bad_id, {}, {})
    assert runs(ledger, "good") == 0
    assert not (ledger / "plugin_state").exists() or not any((ledger / "plugin_state").iterdir())
    assert not (ledger / "escape").exists()


def test_unsafe_remote_id_fails_the_remotes(ledger):
    write_plugin(ledger, "good", SOURCE)
    write_remote(ledger, "evil", 'id = "../../outside"\nplugin = "good"\n')
    with pytest.raises(RuntimeError) as raised:
        manager(ledger).plan_remotes()
    # The message alone (the cause rides along as a note).
    assert str(raised.value) == (
        "Failed to instantiate plan remote plugin '../../outside' (plugin 'good')")
    assert not (ledger.parent / "outside").exists()


def test_plan_remotes_build_one_instance_per_file_in_order(ledger):
    write_plugin(ledger, "echo", COUNTING + """
class Echo(PlanSource):
    def __init__(self, plugin, instance, config, defaults, state_dir):
        super().__init__(plugin, instance, config, defaults, state_dir)
    def get_plan(self, date): ...
""")
    write_remote(ledger, "b", """
        id = "beta"
        plugin = "echo"
        [connection]
        since = 2025-03-04T09:30:00+01:00
        [vocabulary]
        roles = ["dev"]
        subjects = ["ops", "web"]
        modes = []
    """)
    write_remote(ledger, "a", 'id = "alpha"\nplugin = "echo"\n')
    plugins = manager(ledger)
    remotes = plugins.plan_remotes()
    assert [r.id for r in remotes] == ["alpha", "beta"]
    assert remotes[0].defaults == {}
    assert remotes[1].defaults == {"roles": ["dev"], "subjects": ["ops", "web"]}
    assert remotes[1].config == {
        "since": {"$__toml_private_datetime": "2025-03-04T09:30:00+01:00"}}
    assert runs(ledger, "echo") == 3  # the scan, then once per remote
    audiences = plugins.audiences()
    assert len(audiences) == 2 and not any(a is r for a in audiences for r in remotes)
    configs = plugins.get_remote_configs()
    assert [c["id"] for c in configs] == ["alpha", "beta"]
    assert configs[1]["vocabulary"] == {
        "roles": ["dev"], "impacts": [], "modes": [], "subjects": ["ops", "web"]}


def test_audience_lookup(ledger):
    write_plugin(ledger, "p", """
from quor_core.plugins import PlanSource
class Odd(PlanSource):
    def __init__(self, plugin, instance, config, defaults, state_dir):
        super().__init__(plugin, instance, config, defaults, state_dir)
        self.id = config.get("override", instance)
    def get_plan(self, date): ...
""")
    write_remote(ledger, "a", 'id = "7"\nplugin = "p"\n[connection]\noverride = 7\n')
    write_remote(ledger, "b", 'id = "b"\nplugin = "p"\n')
    plugins = manager(ledger)
    assert plugins.get_audience_by_id("b").id == "b"
    assert plugins.get_audience_by_id("7") is None  # its id is the integer 7
    assert plugins.get_audience_by_id("nobody") is None


@pytest.mark.parametrize("remote, message", [
    ('id = "ghost"\nplugin = "missing"\n', 
     "Failed to instantiate plan remote plugin 'ghost' (plugin 'missing')"),
    ('id = "x"\n', 'Failed to parse remote config: "{remotes}/r.toml"'),
])
def test_remote_failures(ledger, remote, message):
    write_plugin(ledger, "good", SOURCE)
    write_remote(ledger, "r", remote)
    with pytest.raises(RuntimeError) as raised:
        manager(ledger).plan_remotes()
    assert str(raised.value) == message.format(remotes=ledger / "remotes")


def test_internal_failure_inside_a_call_poisons_the_lock(ledger):
    write_plugin(ledger, "reenter", """
from quor_core.plugins import PlanSource
import quor_core
class Reenter(PlanSource):
    def __init__(self, *args):
        quor_core.Workspace()  # a blocking call from inside a blocking call
    def get_plan(self, date): ...
""")
    workspace = quor_core.Workspace()
    with pytest.raises(quor_core.InternalError):
        workspace.plugins.instantiate_plugin("reenter", "r", {}, {})
    with pytest.raises(RuntimeError, match=r"^poisoned lock: another task failed inside$"):
        workspace.plugins.load_plugins()  # a new object over the same handle
    assert list(manager(ledger).load_plugins()) == ["reenter"]  # other managers are unaffected


def test_calls_on_one_object_never_overlap(ledger):
    write_plugin(ledger, "slow", """
import time
from quor_core.plugins import PlanSource
class Slow(PlanSource):
    def __init__(self, plugin, instance, config, defaults, state_dir):
        with open(state_dir.parent / "spans", "a") as spans:
            spans.write("enter\\n")
            spans.flush()
            time.sleep(0.05)  # other Python threads run meanwhile
            spans.write("leave\\n")
    def get_plan(self, date): ...
""")
    plugins = manager(ledger)
    plugins.load_plugins()
    threads = [threading.Thread(target=plugins.instantiate_plugin, args=("slow", f"s{i}", {}, {}))
               for i in range(3)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=60)
        assert not thread.is_alive()
    spans = (ledger / "plugin_state" / "spans").read_text().split()
    assert spans == ["enter", "leave"] * 3


def test_failing_instantiations_leak_nothing(ledger):
    write_plugin(ledger, "heavy", """
from quor_core.plugins import PlanSource
BALLAST = bytearray(200_000)  # makes a leaked module visible in the process size
class Heavy(PlanSource):
    def __init__(self, *args):
        raise ValueError("refused")
    def get_plan(self, date): ...
""")
    plugins = manager(ledger)

    def fail_many(count: int) -> None:
        for _ in range(count):
            with pytest.raises(RuntimeError):
                plugins.instantiate_plugin("heavy", "h", {"k": [1, 2]}, {"roles": ["r"]})

    def resident_bytes() -> int:
        return int(pathlib.Path("/proc/self/statm").read_text().split()[1]) * 4096

    fail_many(100)
    before = resident_bytes()
    fail_many(1000)
    assert resident_bytes() - before < 20_000_000  # a leaked module would hold 200 MB


@pytest.fixture
def shipped(tmp_path, monkeypatch):
    """A front end's own plugin folder, listed in quor_core._packaged_plugins."""
    folder = tmp_path / "shipped"
    monkeypatch.setattr(quor_core, "_packaged_plugins", [str(folder / "plugins")], raising=False)
    return folder


def test_packaged_plugins_are_found_beside_the_ledgers_own(ledger, shipped):
    write_plugin(shipped, "outbox", SOURCE.replace("class Source", "class Shipped"))
    write_plugin(shipped, "mail", SOURCE.replace("class Source", "class Mail"))
    write_plugin(ledger, "outbox", SOURCE.replace("class Source", "class Own"))
    loaded = manager(ledger).load_plugins()
    assert {name: cls.__name__ for name, cls in loaded.items()} == {
        "outbox": "Own", "mail": "Mail"}  # the ledger's own wins
    write_remote(ledger, "r", 'id = "r"\nplugin = "mail"\n')
    [instance] = manager(ledger).plan_remotes()
    assert type(instance).__name__ == "Mail" and instance.id == "r"


def test_without_packaged_plugins_only_the_ledger_is_scanned(ledger, monkeypatch, tmp_path):
    monkeypatch.setattr(quor_core, "_packaged_plugins", [], raising=False)
    write_remote(ledger, "r", 'id = "r"\nplugin = "mail"\n')
    with pytest.raises(RuntimeError, match="Plugin 'mail' not found"):
        manager(ledger).plan_remotes()
    monkeypatch.setattr(quor_core, "_packaged_plugins", [7])
    with pytest.raises(RuntimeError, match="quor_core._packaged_plugins"):
        manager(ledger).load_plugins()


def test_example_plugins(ledger):
    install_example_plugins(ledger)
    plugins = manager(ledger)
    source, audience = plugins.plan_remotes()
    plan = source.get_plan(datetime.date(2025, 3, 4))
    assert (plan.source, plan.roles) == ("acme", ["engineer", "reviewer"])
    assert plan.trackers == {"PRJ-12": "Checkout: Redesign basket"}

    log = quor_core.models.Log(datetime.date(2025, 3, 4), zoneinfo.ZoneInfo("Europe/London"))
    sheet = audience.compile_time_sheet(log)
    assert sheet.actor == {"name": "Ada"} and sheet.meta.audience_id == "outbox"
    audience.submit_timesheet(sheet)
    written = ledger / "plugin_state" / "outbox" / "outbox" / "2025-03-04.json"
    assert written.read_text() == sheet.submittable_timesheet().canonical_form()

    # A write cut short (here by a file size limit) leaves the delivered file
    # whole and nothing half-written beside it.
    soft, hard = resource.getrlimit(resource.RLIMIT_FSIZE)
    resource.setrlimit(resource.RLIMIT_FSIZE, (16, hard))
    try:
        with pytest.raises(RuntimeError, match="^cannot write outbox file "):
            audience.submit_timesheet(sheet.update_meta("outbox", submitted_at=sheet.compiled))
    finally:
        resource.setrlimit(resource.RLIMIT_FSIZE, (soft, hard))
    assert list(written.parent.iterdir()) == [written]
    assert written.read_text() == sheet.submittable_timesheet().canonical_form()

    shutil.rmtree(written.parent)
    written.parent.write_text("in the way")
    with pytest.raises(RuntimeError, match="^cannot write outbox file .*2025-03-04.json"):
        audience.submit_timesheet(sheet)


def test_outbox_compiles_only_the_sessions_of_its_plan(ledger):
    shutil.copytree(AUDIENCES / "outbox", ledger / "plugins" / "outbox")
    write_remote(ledger, "to-acme", 'id = "to-acme"\nplugin = "outbox"\n'
                                    '[connection]\nplan = "acme"\n')
    write_remote(ledger, "globex", 'id = "globex"\nplugin = "outbox"\n')  # its own plan
    london = zoneinfo.ZoneInfo("Europe/London")
    day = datetime.date(2025, 3, 4)
    Session = quor_core.models.Session

    def at(hour: int) -> datetime.datetime:
        return datetime.datetime(2025, 3, 4, hour, tzinfo=london)

    log = quor_core.models.Log(day, london, [
        Session(at(8), title="acme role", role="acme:engineer", end=at(9)),
        Session(at(9), title="globex tracker", trackers=["globex:T-1"], end=at(10)),
        Session(at(10), title="both", subject="acme:x", trackers=["globex:T-2"], end=at(11)),
        Session(at(11), title="acmes, another plan", mode="acmes:meeting", end=at(12)),
        Session(at(12), title="no plan", end=at(13)),
    ])
    titles = {a.id: [s.title for s in a.compile_time_sheet(log).timeline]
              for a in manager(ledger).plan_remotes()}
    assert titles == {"to-acme": ["acme role", "both"], "globex": ["globex tracker", "both"]}
