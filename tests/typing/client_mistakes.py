"""Mistakes a type checker must refuse against the shipped stubs: each line
marked `# E: <code>` must draw exactly that error from `mypy --strict`, and
no other line may draw one."""
import datetime

import quor_core
from quor_core.models import Session  # E: import-not-found
import quor_core.managers  # E: import-not-found


class NoWrites:
    def base_dir(self) -> str:
        return "/mem"

    def read_string(self, path: str) -> str:
        return ""


def mistakes(workspace: quor_core.Workspace, day: datetime.date) -> None:
    data = workspace.plans.get_start_data(day)
    print(data["rolez"])  # E: typeddict-item
    summary = workspace.logs.get_log(day).summary(workspace.now())
    print(summary["total_minutes"] + "min")  # E: operator
    quor_core.Workspace(storage=NoWrites())  # E: arg-type
    quor_core.Workspace(storage="/home/me/.quor")  # E: arg-type
    event = next(quor_core.start_watching("/tmp"))
    if event.event_type == "log_change":  # E: comparison-overlap
        pass


def stub_mistakes(workspace: quor_core.Workspace, day: datetime.date,
                  now: datetime.datetime) -> None:
    quor_core.models.Log(day, None)  # E: arg-type
    quor_core.models.Log(day, 123)  # E: arg-type
    meta = quor_core.models.TimesheetMeta("acme")
    quor_core.models.Timesheet(date=day, compiled=now, timezone=None, meta=meta)  # E: arg-type
    absent: None = meta.log_hash  # E: assignment
    timesheets = workspace.timesheets
    audience = timesheets.get_audience("acme")
    audience.compile_time_sheet(workspace.logs.get_log(day))  # E: union-attr
    timesheets.compile(workspace.logs.get_log(day), object())  # E: arg-type
    shared = workspace.identities.get_public_identity("me")
    if shared is not None:
        print(shared["signing_key"])  # E: typeddict-item
