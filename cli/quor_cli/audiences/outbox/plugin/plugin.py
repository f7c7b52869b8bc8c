"""An audience that delivers timesheets into a local outbox folder.

    id = "outbox"
    plugin = "outbox"

    [connection]
    plan = "acme"
    actor = { name = "Ada", email = "ada@example.org" }
    dir = "/srv/outbox/acme"              # optional: the folder written to

compile_time_sheet takes the day's sessions of the plan "acme" (those whose
values or trackers start with "acme:"; without "plan", the plan named like
the remote) for the actor of the connection table; submit_timesheet writes
its canonical form to <dir>/<date>.json (without "dir", to
<state dir>/outbox/<date>.json), where a pickup job can collect it.
"""
import contextlib
import os
import pathlib

from quor_core import models
from quor_core.plugins import PlanAudience


class Outbox(PlanAudience):
    def outbox(self) -> pathlib.Path:
        folder = self.config.get("dir")
        if folder is None:
            return self.state_dir / "outbox"
        if not isinstance(folder, str) or not os.path.isabs(folder):
            raise ValueError(f"remote '{self.id}': connection.dir must be an absolute path")
        return pathlib.Path(folder)

    def submit_timesheet(self, timesheet: models.Timesheet) -> None:
        target = self.outbox() / f"{timesheet.date.isoformat()}.json"
        text = timesheet.submittable_timesheet().canonical_form()
        # Written beside the target and renamed over it, so that a pickup job
        # never sees a half-written timesheet, and a failed resubmission
        # leaves the earlier file whole.
        partial = target.with_name(f".{target.name}.partial")
        try:
            self.outbox().mkdir(parents=True, exist_ok=True)
            with open(partial, "w", encoding="utf-8") as file:
                file.write(text)
                file.flush()
                os.fsync(file.fileno())
            os.replace(partial, target)
        except OSError as error:
            with contextlib.suppress(OSError):  # e.g. the outbox is not a folder
                partial.unlink()
            raise RuntimeError(f"cannot write outbox file {target}: {error.strerror}") from error
