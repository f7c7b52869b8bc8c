"""A small typed client of quor_core: checked with `mypy --strict` against the
shipped stubs, and run against a real ledger, so the shapes the stubs promise
are the ones the module returns."""
from __future__ import annotations

import datetime
import posixpath
import zoneinfo
from types import MappingProxyType
from typing import TYPE_CHECKING

import quor_core
from quor_core import InternalError, Workspace

if TYPE_CHECKING:  # shapes that exist for type checkers only
    from quor_core import LogSummary, StartData


class MemoryStorage:
    """A ledger held in a dict: what a storage object written in Python looks like."""

    def __init__(self, config: str) -> None:
        self.files: dict[str, bytes] = {"/mem/config.toml": config.encode()}

    def base_dir(self) -> str:
        return "/mem"

    def read_bytes(self, path: str) -> bytes:
        return self.files[path]

    def read_string(self, path: str) -> str:
        return self.files[path].decode()

    def write_bytes(self, path: str, data: bytes) -> None:
        self.files[path] = data

    def write_string(self, path: str, text: str) -> None:
        self.files[path] = text.encode()

    def delete(self, path: str) -> None:
        del self.files[path]

    def exists(self, path: str) -> bool:
        return path in self.files

    def create_dir_all(self, path: str) -> None:
        pass

    def list_files(self, dir: str, pattern: str) -> list[str]:
        return sorted(p for p in self.files if posixpath.dirname(p) == dir)


def day_summary(workspace: Workspace, day: datetime.date) -> LogSummary:
    log = workspace.logs.get_log(day)
    now = datetime.datetime.combine(day, datetime.time(18), workspace.timezone())
    return log.summary(now)


def roles_offered(workspace: Workspace, day: datetime.date) -> list[str]:
    data: StartData = workspace.plans.get_start_data(day)
    return data["roles"] + [hint["title"] for hint in data["hints"]]


def describe(event: quor_core.QuorEvent) -> str:
    if event.event_type == "log_changed":
        return f"log {event.path}"
    return f"plan {event.path}"


def why(error: Exception) -> str:
    """The innermost cause of a module exception, else its own text."""
    notes: list[str] = getattr(error, "__notes__", [])
    return notes[-1] if notes else str(error)


def run() -> dict[str, object]:
    storage = MemoryStorage('timezone = "Europe/London"\n')
    workspace = Workspace(storage=storage)
    zone = zoneinfo.ZoneInfo("Europe/London")
    day = datetime.date(2025, 3, 4)
    start = datetime.datetime(2025, 3, 4, 9, 0, tzinfo=zone)
    session = quor_core.models.Session(start, title="Work", end=start + datetime.timedelta(hours=2))
    workspace.logs.write_log(quor_core.models.Log(day, "Europe/London", [session]),
                             MappingProxyType({"acme:1": "One"}))
    fields: dict[str, str] = {"start": "13:00", "end": "13:30", "title": "Lunch"}
    lunch = quor_core.models.Session.from_dict_with_tz(fields, day, zone)
    keys = quor_core.managers.IdentityManager(storage).create_identity("me")
    try:
        workspace.logs.get_log(datetime.date(2025, 3, 5)).to_log_file({})
        storage.files["/mem/logs/2025-03-06.toml"] = b"date = [broken"
        workspace.logs.get_log(datetime.date(2025, 3, 6))
        failure = ""
        failure_code = ""
    except InternalError:
        raise
    except ValueError as error:
        failure = why(error)
        code: str | None = quor_core.error_code(error)
        failure_code = code or ""
    return {
        "minutes": day_summary(workspace, day)["total_minutes"],
        "lunch_start": lunch.as_dict()["start"],
        "roles": roles_offered(workspace, day),
        "key_length": len(keys["verifying_key"]),
        "failure": failure,
        "failure_code": failure_code,
    }
