"""The repaired wheel in dist/ as a user gets it: installed into a fresh virtual
environment outside the source tree, with nothing of the tree on the path.

Run after `make wheel` (make test-wheel); it fails when dist/ holds no wheel.
"""
import hashlib
import importlib.resources
import json
import os
import pathlib
import platform
import re
import shutil
import subprocess
import sys
import zipfile

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
# Libraries any build links beyond the manylinux policy; the wheel must carry
# them (others, such as RE2's abseil on newer systems, are caught by the policy
# check below).
CARRIED = ("libicuuc", "libicui18n", "libicudata", "libre2", "libsodium")
# The module's own libraries over them, loaded on first use.
SHIMS = ("quor_icu_text.so", "quor_re2.so", "quor_sodium.so", "quor_git2.so")


def the_wheel() -> pathlib.Path:
    wheels = sorted((ROOT / "dist").glob("quor_core-*.whl"), key=lambda p: p.stat().st_mtime)
    assert wheels, "no wheel in dist/: run `make wheel` first"
    return wheels[-1]


def clean_env(home: pathlib.Path) -> dict[str, str]:
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONPATH", "PYTHONHOME", "VIRTUAL_ENV", "QUOR_DIR", "NO_COLOR")}
    env.update(HOME=str(home), TZ="Europe/London")
    return env


def run(args, cwd: pathlib.Path, env: dict[str, str], timeout: int = 300) -> str:
    done = subprocess.run([str(a) for a in args], cwd=cwd, env=env, capture_output=True,
                          text=True, timeout=timeout)
    assert done.returncode == 0, (args, done.stdout, done.stderr)
    return done.stdout


@pytest.fixture(scope="module")
def venv(tmp_path_factory: pytest.TempPathFactory):
    """A fresh environment holding the wheel and its dependencies from the index."""
    base = tmp_path_factory.mktemp("wheel")
    assert ROOT not in base.parents
    env = clean_env(base)
    run([sys.executable, "-m", "venv", base / "venv"], base, env)
    python = base / "venv" / "bin" / "python"
    run([python, "-m", "pip", "install", "-q", the_wheel()], base, env)
    return python, base, env


def policy_libraries(tag: str) -> set[str]:
    """The system libraries a wheel under `tag` may load (auditwheel's policy)."""
    policies = json.loads(
        importlib.resources.files("auditwheel.policy").joinpath("manylinux-policy.json")
        .read_text())
    name = tag.removesuffix("_" + platform.machine())
    found = [p for p in policies if p["name"] == name or name in p.get("aliases", [])]
    assert found, tag
    return set(found[0]["lib_whitelist"])


def module_only(wheel: pathlib.Path, base: pathlib.Path) -> pathlib.Path:
    """A copy of `wheel` without the native `quor`, whose RPATH is that of its
    installed place (bin/), which `auditwheel show` does not follow."""
    copy = base / "module-only" / wheel.name
    copy.parent.mkdir(exist_ok=True)
    with zipfile.ZipFile(wheel) as source, zipfile.ZipFile(copy, "w") as out:
        for info in source.infolist():
            data = source.read(info)
            if info.filename.endswith(".dist-info/RECORD"):
                data = b"".join(line for line in data.splitlines(keepends=True)
                                if b".data/scripts/quor," not in line)
            if not info.filename.endswith(".data/scripts/quor"):
                out.writestr(info, data)
    return copy


def test_the_wheel_is_tagged_for_this_glibc_and_carries_what_the_policy_lacks(venv):
    wheel = the_wheel()
    shown = json.loads(run([pathlib.Path(sys.executable).parent / "auditwheel", "show",
                            "--json", module_only(wheel, venv[1])], ROOT, os.environ.copy()))
    assert shown["external_libs"] == {}, shown
    tag = shown["overall_tag"]
    assert tag.startswith("manylinux_") and wheel.name.endswith(f"-{tag}.whl"), (wheel, tag)

    names = zipfile.ZipFile(wheel).namelist()
    carried = [n for n in names if n.startswith("quor_core.libs/")]
    for lib in CARRIED:
        assert any(n.startswith(f"quor_core.libs/{lib}") for n in carried), (lib, carried)
    assert not [n for n in names if "zoneinfo" in n], "time zones are the system's"

    # The installed module and the libraries it loads on first use load their
    # own copies, and from the system only what the policy allows; the module
    # itself links none of them.
    python, base, env = venv
    module = pathlib.Path(run([python, "-c", "import quor_core.quor_core as m; print(m.__file__)"],
                              base, env).strip())
    assert module.is_relative_to(base / "venv"), module
    resolved = {}
    for library in (module, *(module.with_name(name) for name in SHIMS)):
        linked = re.findall(r"^\s*(\S+) => (\S+)", run(["ldd", library], base, env), re.M)
        if library == module:
            assert not [n for n, _ in linked if n.startswith(CARRIED)], linked
        resolved.update(linked)
    system = policy_libraries(tag)
    outside = {name: path for name, path in resolved.items()
               if "/quor_core.libs/" not in path and name not in system}
    assert not outside, outside
    for lib in CARRIED:
        assert any(n.startswith(lib) and "/quor_core.libs/" in p
                   for n, p in resolved.items()), (lib, resolved)

    # The native quor loads the carried libraries it needs where they are
    # installed, and never RE2, libsodium (linked in), ICU or libgit2 (loaded on use).
    linked = dict(re.findall(r"^\s*(\S+) => (\S+)", run(["ldd", python.parent / "quor"], base, env),
                             re.M))
    outside = {name: path for name, path in linked.items()
               if not pathlib.Path(path).is_relative_to(base / "venv") and name not in system}
    assert not outside and "not found" not in linked.values(), linked
    assert not [n for n in linked
                if n.startswith(("libre2", "libsodium", "libicu", "libgit2"))], linked


def test_quor_from_the_wheel_records_and_reports_a_session(venv):
    python, base, env = venv
    quor = python.parent / "quor"
    env = dict(env, QUOR_DIR=str(base / "ledger"))
    out = run([python, "-c", "import quor_core; print(quor_core.version())"], base, env)
    # The module's template says "-dirty" whatever the tree; the command does not.
    shown = run([quor, "--version"], base, env)
    assert shown.startswith(f"quor {out.split(' ')[0]} (") and "dirty" not in shown, shown
    assert run([quor, "init"], base, env).startswith(
        f"Created a ledger with history at {base / 'ledger'}")
    assert run([quor, "start", "Write report", "--at", "10 minutes ago"], base, env)
    assert run([quor, "stop"], base, env).startswith("Stopped Write report")
    report = run([quor, "report", "--format", "csv"], base, env).splitlines()
    assert report[0] == "title,seconds,time" and re.fullmatch(r"Write report,\d+,0:1\d", report[1])


def test_the_billing_tour_sends_through_the_audience_the_wheel_ships(venv):
    """No plugin in the ledger, nothing copied: `remote add` and `send` use
    the outbox audience installed with the command."""
    python, base, env = venv
    quor = python.parent / "quor"
    env = dict(env, QUOR_DIR=str(base / "billing-ledger"))
    run([quor, "init"], base, env)
    run([quor, "remote", "add", "acme", "--outbox", base / "pickup"], base, env)
    run([quor, "track", "yesterday 14:00", "15:30", "Client call", "--role", "acme:dev"],
        base, env)
    sent = run([quor, "timesheet", "send", "yesterday", "-a", "acme", "--yes"], base, env)
    assert sent.splitlines()[-1].startswith("Submitted acme for ")
    [delivered] = (base / "pickup").glob("*.json")
    assert [s["title"] for s in json.loads(delivered.read_text())["timeline"]] == ["Client call"]


def faketime_run(quor_line: list, cwd: pathlib.Path, env: dict[str, str]):
    done = subprocess.run(["faketime", "-f", "2025-03-04 10:15:00", *map(str, quor_line)],
                          cwd=cwd, env=env, capture_output=True, text=True, timeout=120)
    return done.stdout, done.stderr, done.returncode


@pytest.mark.skipif(shutil.which("faketime") is None, reason="faketime is not installed")
def test_the_installed_quor_is_native_and_answers_as_the_python_command(venv):
    """The same lines on two ledgers, at the same instant: the installed
    executable on one, the Python command (QUOR_NO_NATIVE=1) on the other."""
    python, base, env = venv
    quor = python.parent / "quor"
    assert quor.read_bytes()[:4] == b"\x7fELF"
    lines = [["status"], ["start", "Write report", "-n", "draft"], ["status"], ["start", "Mail"],
             ["stop"], ["stop"], ["continue", "1"], ["start", "Crème brûlée", "-r", "pâtissier"],
             ["start", "Ünïcödé", "-f", "-t", "Δ-1"], ["status"], ["day"], ["nosuch"],
             ["start", "--bogus"]]
    shown = []
    for name, extra in (("native", {}), ("python", {"QUOR_NO_NATIVE": "1"})):
        ledger = base / f"{name}-ledger"
        ways = dict(env, QUOR_DIR=str(ledger), **extra)
        run([quor, "init"], base, ways)
        outputs = [faketime_run([quor, *line], base, ways) for line in lines]
        # The ledgers keep history: their object ids differ by init's instant,
        # so the history is compared by what each change recorded.
        recorded = run(["git", "-C", ledger, "log", "--format=%s|%an|%ae"], base,
                       dict(ways, GIT_CONFIG_NOSYSTEM="1", GIT_CONFIG_GLOBAL="/dev/null"))
        shown.append(([(out.replace(str(ledger), "L"), err.replace(str(ledger), "L"), code)
                       for out, err, code in outputs],
                      {str(p.relative_to(ledger)): p.read_bytes()
                       for p in sorted(ledger.rglob("*")) if p.is_file()
                       and p.relative_to(ledger).parts[0] != ".git"},
                      recorded))
    assert shown[0] == shown[1]
    assert shown[0][0][0] == ("No session running.\nToday: 0:00\n", "", 0)
    assert "start 2025-03-04 10:15 Write report|" in shown[0][2]


def test_the_installed_quor_loads_the_math_library_only_for_a_call_that_needs_it(venv):
    """A start, a stop and a status on a ledger with history run without
    libm; a day holding a value the reader leaves out (an array of numbers,
    which toml++ lays out with log10) has it loaded on demand, and the
    command still answers."""
    python, base, env = venv
    quor = python.parent / "quor"
    ledger = base / "math-ledger"
    env = dict(env, QUOR_DIR=str(ledger), TZ="UTC")
    run([quor, "init"], base, env)

    def libm_loaded(*args: str) -> bool:
        done = subprocess.run([str(quor), *args], cwd=base, env=dict(env, LD_DEBUG="libs"),
                              capture_output=True, text=True, timeout=60)
        assert done.returncode == 0, (args, done.stderr[-2000:])
        return re.search(r"calling init: \S*/libm\.so", done.stderr) is not None

    assert not libm_loaded("start", "Write report")
    assert not libm_loaded("stop")
    assert not libm_loaded("status")
    day = next((ledger / "logs").glob("*.toml"))
    day.write_text(day.read_text().replace('title    = "Write report"\n',
                                           'title    = "Write report"\nextra = [1, 22, 333]\n'))
    assert "extra = [1, 22, 333]" in day.read_text()
    assert libm_loaded("status")


def test_the_installed_quor_without_its_interpreter_takes_its_python_from_path(venv, tmp_path):
    """As `pip install --user` lays it out: bin/quor beside no interpreter, the
    packages in ../lib/pythonX.Y/site-packages. The same Python version on
    PATH runs the command, told where those packages are (here a bare
    interpreter, whose own site has no quor_cli); with none on
    PATH, one line says what is missing."""
    python, base, env = venv
    alone = tmp_path / "user"
    (alone / "bin").mkdir(parents=True)
    (alone / "lib").symlink_to(base / "venv" / "lib")  # its libraries, not its interpreter
    quor = shutil.copy2(python.parent / "quor", alone / "bin" / "quor")
    version = f"python{sys.version_info.major}.{sys.version_info.minor}"
    bare = run([python, "-c", "import sys; print(sys._base_executable)"], base, env).strip()
    on_path = tmp_path / "path"
    on_path.mkdir()
    (on_path / version).symlink_to(bare)
    ledger = tmp_path / "ledger"
    found = dict(env, PATH=f"{on_path}:/usr/bin:/bin", QUOR_DIR=str(ledger))
    run([quor, "init"], base, found)
    # check is still the Python command's: the executable must find an interpreter for it.
    assert "No problems found." in run([quor, "check"], base, found)
    missing = subprocess.run([quor, "check"], cwd=base, env=dict(found, PATH=str(tmp_path / "none")),
                             capture_output=True, text=True, timeout=60)
    assert (missing.stdout, missing.stderr, missing.returncode) == (
        "", f"Error: no Python interpreter beside {quor} to run this command\n", 1)


def test_the_module_reads_the_systems_time_zones(venv):
    """Local times on the day the clocks go forward in London: 00:30 to 03:00
    is an hour and a half, which only the real zone rules give."""
    python, base, env = venv
    script = (
        "import datetime, zoneinfo\n"
        "from quor_core import models\n"
        "london = zoneinfo.ZoneInfo('Europe/London')\n"
        "day = datetime.date(2025, 3, 30)\n"
        "s = models.Session.from_dict_with_tz({'title': 'x', 'start': '00:30', 'end': '03:00'},"
        " day, london)\n"
        "print(models.Log(day, london).append_session(s).total_recorded_time())\n")
    assert run([python, "-c", script], base, env).strip() == "1:30:00"


def test_the_carried_icu_data_names_plans_in_any_script(venv):
    """Plan names are slugs through ICU's transliterator, whose rules are data
    the wheel carries (a cut of ICU's data: tests/data/scripts/text.json is
    what it must keep); Thai also needs its word-break dictionary. ICU is
    loaded only then: ASCII text and opening a workspace do without it."""
    python, base, env = venv
    table = (ROOT / "tests" / "data" / "scripts" / "text.json").read_text(encoding="utf-8")
    script = (
        "import datetime, json, sys, zoneinfo, quor_core\n"
        "from quor_core import models\n"
        "def icu(): return any('libicu' in line for line in open('/proc/self/maps'))\n"
        "day, tz = datetime.date(2025, 3, 1), zoneinfo.ZoneInfo('Europe/London')\n"
        "table = json.load(sys.stdin)\n"
        "before = [models.Plan('Acme Corp.', day).id(), quor_core.Filter.parse('title~Report').value(),\n"
        "          icu()]\n"
        "slugs = [[name, models.Plan(name, day).id()] for name, _ in table['slugs']]\n"
        "def found(title, value):\n"
        "    start = datetime.datetime(2025, 3, 1, 9, tzinfo=tz)\n"
        "    s = models.Session(start, end=start + datetime.timedelta(minutes=1), title=title)\n"
        "    f = quor_core.Filter.parse('title~' + value)\n"
        "    return bool(quor_core.query_sessions([models.Log(day, tz, [s])], [f], None, None))\n"
        "contains = [[t, v, found(t, v)] for t, v, _ in table['contains']]\n"
        "print(json.dumps([before, icu(), slugs, contains]))\n")
    done = subprocess.run([python, "-c", script], cwd=base, env=env, input=table,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    before, loaded, slugs, contains = json.loads(done.stdout)
    expected = json.loads(table)
    assert before == ["acme-corp", "Report", False]
    assert loaded
    assert slugs == expected["slugs"]
    assert contains == expected["contains"]


# RFC 8032, section 7.1, test 1: a seed and its public key.
SEED = bytes.fromhex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60")
PUBLIC_KEY = bytes.fromhex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a")

# Writes a log file (its derived lines, in the writer's plain form, need no
# regular expression), reads a ledger's plans (whose file names one matches),
# then signs a timesheet, noting which libraries are loaded after each.
FIRST_USE = (
    "import datetime, json, pathlib, sys, tempfile, quor_core\n"
    "from quor_core import models\n"
    "def loaded():\n"
    "    maps = open('/proc/self/maps').read()\n"
    "    return [n for n in ('libre2', 'quor_re2', 'libsodium', 'quor_sodium') if n in maps]\n"
    "seen = {'import': loaded()}\n"
    "day, tz = datetime.date(2025, 3, 4), datetime.timezone.utc\n"
    "start = datetime.datetime(2025, 3, 4, 9, tzinfo=tz)\n"
    "session = models.Session(start, end=start + datetime.timedelta(hours=1), title='Write')\n"
    "text = models.Log(day, tz, [session]).to_log_file({})\n"
    "seen['log file'] = loaded()\n"
    "ledger = pathlib.Path(tempfile.mkdtemp()) / 'ledger'\n"
    "storage = quor_core.FileSystemStorage.init_at(str(ledger))\n"
    "plan = 'source = \"a\"\\nvalid_from = \"2025-01-01\"\\n'\n"
    "(ledger / 'plans' / 'a.20250101.toml').write_text(plan)\n"
    "try:\n"
    "    plans = sorted(quor_core.managers.PlanManager(storage).get_plans(day))\n"
    "except quor_core.InternalError as e:\n"
    "    plans = 'failed: ' + str(e)\n"
    "seen['plans'] = loaded()\n"
    "sheet = models.Timesheet(date=day, compiled=start, timezone='UTC',\n"
    "                         meta=models.TimesheetMeta('outbox'))\n"
    "try:\n"
    "    signed = sheet.sign('alice', bytes.fromhex(sys.argv[1])).submittable_timesheet()\n"
    "    document = signed.canonical_form()\n"
    "except quor_core.InternalError as e:\n"
    "    document = 'failed: ' + str(e)\n"
    "seen['signature'] = loaded()\n"
    "print(json.dumps([seen, text, plans, document]))\n")


def first_use(python: pathlib.Path, base: pathlib.Path, env: dict[str, str]):
    return json.loads(run([python, "-c", FIRST_USE, SEED.hex()], base, env))


def test_re2_and_libsodium_are_loaded_when_first_used(venv):
    """The import loads neither, nor does writing a log file; a plan file's
    name loads RE2 alone, and a signature libsodium, whose signature checks
    out."""
    seen, text, plans, document = first_use(*venv)
    assert seen == {"import": [], "log file": [], "plans": ["libre2", "quor_re2"],
                    "signature": ["libre2", "quor_re2", "libsodium", "quor_sodium"]}
    assert "\n# date_format = " in text and "\n--" not in text, text
    assert plans == ["a"], plans

    signed = json.loads(document)
    [(key_id, signature)] = signed["signatures"]["alice"].items()
    assert key_id == "ed25519:" + hashlib.sha256(PUBLIC_KEY).hexdigest()
    message = {key: signed[key] for key in ("version", "date", "compiled", "timezone", "timeline")}
    ed25519 = pytest.importorskip("cryptography.hazmat.primitives.asymmetric.ed25519")
    ed25519.Ed25519PublicKey.from_public_bytes(PUBLIC_KEY).verify(
        bytes.fromhex(signature),
        json.dumps(message, separators=(",", ":"), ensure_ascii=False).encode())


@pytest.mark.parametrize("missing", ["quor_re2.so", "quor_sodium.so"])
def test_a_missing_library_fails_its_first_use_naming_it(venv, missing):
    """A copy of the installed package without one of its libraries: the
    import and everything not needing it still work."""
    python, base, env = venv
    site = pathlib.Path(run([python, "-c", "import quor_core; print(quor_core.__file__)"],
                            base, env).strip()).parent.parent
    copy = base / f"without-{missing.removeprefix('quor_').removesuffix('.so')}"
    for package in ("quor_core", "quor_core.libs"):
        shutil.copytree(site / package, copy / package, dirs_exist_ok=True)
    (copy / "quor_core" / missing).unlink()
    seen, text, plans, document = first_use(python, base, dict(env, PYTHONPATH=str(copy)))
    failed = [out for out in (plans, document)
              if isinstance(out, str) and out.startswith("failed: ")]
    path = copy / "quor_core" / missing
    assert len(failed) == 1 and "\n" not in failed[0], failed
    assert failed[0].startswith("failed: Cannot load the "), failed
    assert f" {path}: " in failed[0], failed
    assert seen["import"] == []


def test_the_wheel_is_small_and_its_icu_data_is_the_cut():
    """ICU's full data is some 30 MB (12 of them compressed in the wheel).
    libgit2 is our own build, inside quor_git2.so: none of the network
    libraries a distribution's libgit2 brings along (about 4 MB compressed)
    travels with the wheel."""
    wheel = the_wheel()
    assert wheel.stat().st_size < 7_000_000, wheel.stat().st_size
    names = zipfile.ZipFile(wheel).namelist()
    data = [i for i in zipfile.ZipFile(wheel).infolist()
            if i.filename.startswith("quor_core.libs/libicudata")]
    assert len(data) == 1 and data[0].file_size < 2_000_000, data
    network = ("libgit2", "libssh", "libcrypto", "libssl", "libmbed", "libgssapi", "libkrb5",
               "libk5crypto", "libpcre", "libhttp_parser")
    assert not [n for n in names if n.startswith("quor_core.libs/") and
                n.removeprefix("quor_core.libs/").startswith(network)], names


def test_the_readme_tour_runs_against_the_installed_module(venv):
    python, base, env = venv
    tour = shutil.copy(ROOT / "tests" / "wheel" / "run_tour.py", base / "run_tour.py")
    out = run([python, "-I", tour, ROOT / "README.md", ROOT / "cli" / "quor_cli" / "audiences",
               base / "tour-ledger"], base, env, timeout=120)
    assert out.endswith("tour done\n")


@pytest.mark.skipif(shutil.which("pipx") is None, reason="pipx is not installed")
def test_pipx_install_puts_quor_on_the_path(tmp_path):
    env = clean_env(tmp_path)
    env.update(PIPX_HOME=str(tmp_path / "pipx"), PIPX_BIN_DIR=str(tmp_path / "bin"),
               PIPX_MAN_DIR=str(tmp_path / "man"))
    run(["pipx", "install", the_wheel()], tmp_path, env)
    quor = shutil.which("quor", path=str(tmp_path / "bin"))
    assert quor, list((tmp_path / "bin").iterdir())
    assert run([quor, "--version"], tmp_path, env).startswith("quor ")
