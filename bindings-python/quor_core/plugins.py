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
