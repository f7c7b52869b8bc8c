"""Base classes for ledger plugins: plan sources and timesheet audiences.

A plugin module defines subclasses of these. The base classes are abstract,
so the plugin scan passes over a base class imported into a plugin module.
"""
from __future__ import annotations

import abc
import datetime
import pathlib
from typing import Any


class _Plugin(abc.ABC):
    """Keeps the five arguments every plugin instance is built with."""

    def __init__(
        self,
        plugin_name: str,
        instance_name: str,
        config: dict[str, Any],
        defaults: dict[str, Any],
        state_dir: pathlib.Path,
    ) -> None:
        self.plugin_name = plugin_name
        self.id = instance_name
        self.config = config
        self.defaults = defaults
        self.state_dir = state_dir


class PlanSource(_Plugin):
    """A source of plans: vocabulary and suggested sessions per day."""

    @abc.abstractmethod
    def get_plan(self, date: datetime.date) -> Any:
        """Return this source's Plan for `date`."""


class Audience(_Plugin):
    """A recipient of timesheets."""

    @abc.abstractmethod
    def compile_time_sheet(self, log: Any) -> Any:
        """Turn a day's Log into a Timesheet for this audience."""

    @abc.abstractmethod
    def submit_timesheet(self, timesheet: Any) -> Any:
        """Deliver a signed timesheet."""


class PlanAudience(Audience):
    """An audience for the work done under one plan: it compiles only the
    sessions whose role, impact, mode, subject or trackers come from that
    plan (values qualified with its prefix, "acme:engineer"), so that each
    client gets a timesheet of its own work.

    Connection keys: "plan", the plan's source (default: the remote's id,
    the plan this remote's own file applies to); "actor", a table of the
    person the timesheet is for. Subclasses deliver (submit_timesheet).
    """

    def plan(self) -> str:
        plan = self.config.get("plan", self.id)
        if not isinstance(plan, str) or not plan:
            raise ValueError(f"remote '{self.id}': connection.plan must be a plan's name")
        return plan

    def actor(self) -> dict[str, str]:
        actor = self.config.get("actor", {})
        if not isinstance(actor, dict):
            raise ValueError(f"remote '{self.id}': connection.actor must be a table")
        return {str(key): str(value) for key, value in actor.items()}

    def belongs(self, session: Any) -> bool:
        # The clients a session names, read as every report and filter reads
        # them (the private _report is left out of the stubs).
        from .quor_core import _report  # type: ignore[import-not-found]

        return self.plan() in _report.named_clients(session)

    def compile_time_sheet(self, log: Any) -> Any:
        from .quor_core import models  # type: ignore[import-not-found]

        return models.Timesheet(
            actor=self.actor(),
            date=log.date,
            compiled=datetime.datetime.now(log.timezone),
            timezone=log.timezone,
            timeline=[s for s in log.timeline if self.belongs(s)],
            meta=models.TimesheetMeta(self.id),
        )
