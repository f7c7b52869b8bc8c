"""A plan source reading tickets from a local JSON file.

The remote's connection table names the file:

    id = "acme"
    plugin = "tickets"

    [connection]
    tickets_file = "tickets.json"   # relative paths are read from the ledger

The file holds {"tickets": [{"id": "PRJ-12", "summary": "...", "status": "open"}]}.
Every ticket that is not "closed" becomes a tracker of the day's plan; the
plan offers the remote's vocabulary (roles, impacts, modes, subjects).
"""
import datetime
import json
import pathlib

from quor_core import models
from quor_core.plugins import PlanSource


class JsonTickets(PlanSource):
    def tickets_file(self) -> pathlib.Path:
        name = self.config.get("tickets_file")
        if not isinstance(name, str) or not name:
            raise ValueError(f"remote '{self.id}': connection.tickets_file must name a JSON file")
        path = pathlib.Path(name)
        # state_dir is <ledger>/plugin_state/<remote id>
        return path if path.is_absolute() else self.state_dir.parent.parent / path

    def open_tickets(self) -> dict[str, str]:
        path = self.tickets_file()
        try:
            data = json.loads(path.read_text(encoding="utf-8"))
        except (OSError, ValueError) as error:
            raise ValueError(f"cannot read tickets from {path}: {error}") from error
        tickets = data.get("tickets") if isinstance(data, dict) else None
        if not isinstance(tickets, list):
            raise ValueError(f"{path}: expected an object with a list 'tickets'")
        return {
            str(ticket["id"]): str(ticket.get("summary", ticket["id"]))
            for ticket in tickets
            if isinstance(ticket, dict) and "id" in ticket and ticket.get("status") != "closed"
        }

    def get_plan(self, date: datetime.date) -> models.Plan:
        return models.Plan(
            self.id,
            date,
            roles=self.defaults.get("roles", []),
            impacts=self.defaults.get("impacts", []),
            modes=self.defaults.get("modes", []),
            subjects=self.defaults.get("subjects", []),
            trackers=self.open_tickets(),
        )
