"""`quor remote add`: a remote file for one of the audiences the command
ships (mail, webhook, outbox), written so that `quor timesheet send` can use
it at once.

The file is written whole and read back before it replaces nothing: an
existing remote is never overwritten. Secrets are never written: the mail
password and the webhook token are named by the environment variable that
holds them.
"""
from __future__ import annotations

import os
import re
from typing import Any

from ..cmd import CONFLICT, UsageError, UserError
from ..runtime import App

NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9._-]*")
SECURITY = ("starttls", "tls", "none")


def quoted(text: str) -> str:
    """A TOML basic string: quotes, backslashes and control characters escaped."""
    out = []
    for char in text:
        if char in '"\\':
            out.append("\\" + char)
        elif ord(char) < 0x20 or ord(char) == 0x7F:
            out.append(f"\\u{ord(char):04X}")
        else:
            out.append(char)
    return '"' + "".join(out) + '"'


def value(item: Any) -> str:
    if isinstance(item, int):
        return str(item)
    if isinstance(item, list):
        return "[" + ", ".join(value(i) for i in item) + "]"
    if isinstance(item, dict):
        return "{ " + ", ".join(f"{k} = {value(v)}" for k, v in item.items()) + " }"
    return quoted(item)


def document(name: str, plugin: str, signers: tuple[str, ...], connection: dict[str, Any]) -> str:
    lines = [f"id = {quoted(name)}", f"plugin = {quoted(plugin)}"]
    if signers:
        lines.append(f"require_signatures = {value(list(signers))}")
    lines += ["", "[connection]"]
    lines += [f"{key} = {value(item)}" for key, item in connection.items() if item is not None]
    return "\n".join(lines) + "\n"


def mail_connection(address: str, sender: str | None, host: str | None, port: int | None,
                    security: str | None, username: str | None,
                    password_env: str | None) -> dict[str, Any]:
    if not sender or not host:
        raise UsageError("--mail needs --from (your address) and --host (your mail server)")
    if security is not None and security not in SECURITY:
        raise UsageError(f"--security must be one of {', '.join(SECURITY)}")
    if username and not password_env:
        raise UsageError("--username needs --password-env (the variable holding the password)")
    return {"to": [address], "from": sender, "host": host, "port": port, "security": security,
            "username": username, "password_env": password_env}


def connection_of(options: dict[str, Any]) -> tuple[str, dict[str, Any]]:
    """The plugin and its connection table for the one delivery option given."""
    given = [k for k in ("mail", "webhook", "outbox") if options[k]]
    if len(given) != 1:
        raise UsageError("give one of --mail ADDRESS, --webhook URL or --outbox DIR")
    kind = given[0]
    if kind == "mail":
        return kind, mail_connection(options["mail"], options["sender"], options["host"],
                                     options["port"], options["security"], options["username"],
                                     options["password_env"])
    if kind == "webhook":
        if not re.match(r"https?://[^/\s]", options["webhook"]):
            raise UsageError("--webhook must be an http:// or https:// address")
        return kind, {"url": options["webhook"], "token_env": options["token_env"]}
    return kind, {"dir": os.path.abspath(os.path.expanduser(options["outbox"]))}


def add(app: App, name: str, mail: str | None, webhook: str | None, outbox: str | None,
        client: str | None, actor: str | None, signers: tuple[str, ...], sender: str | None,
        host: str | None, port: int | None, security: str | None, username: str | None,
        password_env: str | None, token_env: str | None, ca_file: str | None) -> None:
    from ..tomlread import loads

    if not NAME.fullmatch(name):
        raise UsageError(f"NAME '{name}' must be letters, digits, '.', '_' or '-', "
                         "starting with a letter or digit")
    options = dict(mail=mail, webhook=webhook, outbox=outbox, sender=sender, host=host, port=port,
                   security=security, username=username, password_env=password_env,
                   token_env=token_env)
    plugin, connection = connection_of(options)
    if ca_file and plugin == "outbox":
        raise UsageError("--ca-file goes with --mail or --webhook")
    table = {"plan": client or name, **connection}
    if ca_file:
        table["ca_file"] = os.path.abspath(ca_file)
    if actor:
        table["actor"] = {"name": actor}
    text = document(name, plugin, signers, table)
    expected = {"id": name, "plugin": plugin,
                **({"require_signatures": list(signers)} if signers else {}),
                "connection": {k: v for k, v in table.items() if v is not None}}
    if loads(text) != expected:  # a value the writer cannot say: never a file that reads otherwise
        raise UserError(f"cannot write the remote {name}: a value does not read back as given")
    import quor_core

    storage = quor_core.FileSystemStorage.at_path(app.ws.storage().base_dir())
    path = os.path.join(storage.remotes_dir(), f"{name}.toml")
    if storage.exists(path):
        raise UserError(f"The remote '{name}' exists ({path}): edit it, or choose another name",
                        CONFLICT)
    storage.create_dir_all(storage.remotes_dir())
    storage.write_string(path, text)
    app.change(f"remote add {name} ({plugin})")
    app.out.line(f"Added the remote {name}: {plugin} for the sessions of {table['plan']}",
                 style="green")
    app.out.line(f"Send with: quor timesheet send \"last week\" -a {name}")
