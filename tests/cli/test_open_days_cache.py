"""The native `quor`'s forgotten-session line with the cache of each day's
answer: whatever became of the cache file or its folder, the command says
what it says without it, and prints nothing about the cache.

The clock runs ten seconds ahead (faketime), so that the day files the test
just wrote are old enough for their answers to be kept.
"""
import datetime
import os
import pathlib
import shutil
import subprocess
from collections.abc import Callable

import pytest

from cli_helpers import write_log

ROOT = pathlib.Path(__file__).resolve().parents[2]
NATIVE = ROOT / "build" / "native" / "quor"
FAKETIME = shutil.which("faketime")

pytestmark = [
    pytest.mark.skipif(not NATIVE.exists(), reason=f"{NATIVE} is not built: run `make build`"),
    pytest.mark.skipif(FAKETIME is None, reason="faketime is not installed (scripts/setup-deps)"),
]


def status(ledger: pathlib.Path, cache: pathlib.Path) -> subprocess.CompletedProcess[str]:
    env = {k: v for k, v in os.environ.items() if k not in ("NO_COLOR", "QUOR_NO_NATIVE")}
    env.update(QUOR_DIR=str(ledger), XDG_CACHE_HOME=str(cache), HOME=str(ledger.parent),
               COLUMNS="80")
    return subprocess.run([FAKETIME, "-f", "+10s", str(NATIVE), "status"], env=env,
                          capture_output=True, text=True, timeout=60)


def cache_files(cache: pathlib.Path) -> list[pathlib.Path]:
    return sorted((cache / "quor").glob("open-days-*"))


def garbage(file: pathlib.Path) -> None:
    file.write_bytes(b"\x00garbage" * 40)


def truncated(file: pathlib.Path) -> None:
    file.write_bytes(file.read_bytes()[:-5])


def flipped(file: pathlib.Path) -> None:
    data = bytearray(file.read_bytes())
    data[len(data) // 2] ^= 0x40
    file.write_bytes(bytes(data))


def folder_not_writable(file: pathlib.Path) -> None:
    # A file where the cache folder should be: no cache can be written under it.
    folder = file.parent
    shutil.rmtree(folder)
    folder.write_text("not a folder")


def day_changed(ledger: pathlib.Path, day: datetime.date) -> None:
    write_log(ledger, day, [{"title": "Late", "start": (9, 0)}])


@pytest.mark.parametrize("damage", [garbage, truncated, flipped, folder_not_writable])
def test_the_cache_changes_no_answer_and_prints_nothing(ledger, tmp_path, damage: Callable):
    today = datetime.date.today()
    open_day, closed_day = today - datetime.timedelta(days=5), today - datetime.timedelta(days=4)
    write_log(ledger, open_day, [{"title": "Backup", "start": (17, 0)}])
    write_log(ledger, closed_day, [{"title": "Code", "start": (9, 0), "end": (10, 0)}])
    cache = tmp_path / "cache"
    first = status(ledger, cache)
    assert first.returncode == 0, first.stderr
    assert "Backup" in first.stdout + first.stderr
    [file] = cache_files(cache)
    damage(file)
    again = status(ledger, cache)
    assert (again.stdout, again.stderr, again.returncode) == (first.stdout, first.stderr, 0)
    # A day closed when its answer was kept, left open since: warned.
    day_changed(ledger, closed_day)
    later = status(ledger, cache)
    assert later.returncode == 0 and "Late" in later.stdout + later.stderr
    assert "Backup" in later.stdout + later.stderr
