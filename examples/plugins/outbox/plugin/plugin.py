"""An audience that delivers timesheets into a local outbox folder.

    id = "outbox"
    plugin = "outbox"

    [connection]
    actor = { name = "Ada", email = "ada@example.org" }

compile_time_sheet turns a day's log into a timesheet for the actor of the
connection table; submit_timesheet writes its canonical form to
<state dir>/outbox/<date>.json, where a mail or upload job can pick it up.
"""
import contextlib
import datetime
import os
import pathlib

from quor_core import models
from quor_core.plugins import Audience


class Outbox(Audience):
    def actor(self) -> dict[str, str]:
        actor = self.config.get("actor", {})
        if not isinstance(actor, dict):
            raise ValueError(f"remote '{self.id}': connection.actor must be a table")
        return {str(key): str(value) for key, value in actor.items()}

    def outbox(self) -> pathlib.Path:
        return self.state_dir / "outbox"

    def compile_time_sheet(self, log: models.Log) -> models.Timesheet:
        return models.Timesheet(
            actor=self.actor(),
            date=log.date,
            compiled=datetime.datetime.now(log.timezone),
            timezone=log.timezone,
            timeline=log.timeline,
            meta=models.TimesheetMeta(self.id),
        )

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
