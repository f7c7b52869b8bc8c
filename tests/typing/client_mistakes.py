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
