"""What may go out to an audience, and the copy kept of what went.

A timesheet is refused when its sessions changed since it was compiled, when
it holds none, when its remote file asks for signatures it lacks
(require_signatures, the command's own key), when the one it would replace
was signed and it is not, or when a signature by an identity of this ledger
no longer holds. A copy of the last document an audience took is kept
beside the timesheet (<date>.json.sent).
"""
from __future__ import annotations

import pathlib
from typing import Any


from .. import sheets, tomlread
from ..cmd import UserError
from ..runtime import App


def remote_definition(app: App, audience_id: str) -> tuple[str, dict[str, Any]]:
    """The remote file of an audience, read whole: the command's own settings
    (require_signatures) sit beside what the core reads."""
    storage = app.ws.storage()
    for path in storage.list_files(storage.remotes_dir(), "*.toml"):
        try:
            table = tomlread.read_file(path)
        except ValueError as exc:
            raise UserError(str(exc)) from None
        if table.get("id") == audience_id:
            return path, table
    return "", {}


def required_signers(app: App, audience_id: str) -> list[str]:
    path, table = remote_definition(app, audience_id)
    names = table.get("require_signatures", [])
    if not isinstance(names, list) or not all(isinstance(n, str) for n in names):
        raise UserError(f"{path}: require_signatures must be a list of identity names")
    return names


def sent_path(app: App, sheet: Any) -> str:
    """Where the command keeps a copy of the last document an audience took."""
    return f"{app.ws.storage().timesheet_dir()}/{sheet.meta.audience_id}/{sheet.date}.json.sent"


def last_sent(app: App, sheet: Any) -> dict[str, Any] | None:
    """The document last sent, read by the core's reader, as its JSON object."""
    import json

    from quor_core import models

    try:
        text = pathlib.Path(sent_path(app, sheet)).read_bytes().decode("utf-8")
        sent = models.Timesheet.from_canonical(text)
    except (OSError, ValueError):
        return None
    document: dict[str, Any] = json.loads(sent.submittable_timesheet().canonical_form())
    return document


def broken_signatures(app: App, sheet: Any) -> list[str]:
    """Signers of this ledger whose signature on the timesheet does not hold
    (the document was changed after signing); others cannot be checked here."""
    import quor_core

    identities = app.ws.identities
    keys = {}
    for name in sheet.signatures:
        public = identities.get_public_identity(name)
        if public is not None:
            keys[name] = public["verifying_key"]
    if not keys:
        return []
    found = quor_core.verify_timesheet(sheet.submittable_timesheet().canonical_form(), keys)
    return sorted({c.signer for c in found.checks if c.signer in keys and not c.ok})


def refusal(app: App, sheet: Any) -> str | None:
    """Why this timesheet may not go out as it is, or None."""
    audience, date = sheet.meta.audience_id, sheet.date
    if sheets.is_stale(app.ws, sheet):
        return (f"its sessions of {date} changed since it was compiled: recompile with "
                f"quor timesheet compile {date} -a {audience}, or pass --force")
    if not sheet.timeline:
        return "it holds no sessions: pass --force to send it anyway"
    broken = broken_signatures(app, sheet)
    if broken:
        return (f"the signature of {', '.join(broken)} does not hold: sign it again with "
                f"quor timesheet sign {date} -a {audience} -i {broken[0]}, or pass --force")
    missing = [n for n in required_signers(app, audience) if n not in sheet.signatures]
    if missing:
        return (f"the remote asks for signatures by {', '.join(missing)}: sign it with "
                f"quor timesheet sign {date} -a {audience} -i {missing[0]}, or pass --force")
    sent = last_sent(app, sheet)
    if sent and sent.get("signatures") and not sheet.signatures:
        return (f"the timesheet it would replace was signed by "
                f"{', '.join(sorted(sent['signatures']))}: sign this one too, or pass --force")
    return None


def record_sent(app: App, sheet: Any) -> None:
    import quor_core

    storage = quor_core.FileSystemStorage.at_path(app.ws.storage().base_dir())
    storage.write_string(sent_path(app, sheet), sheet.submittable_timesheet().canonical_form())
