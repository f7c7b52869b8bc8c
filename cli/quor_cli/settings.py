"""The settings of `config.toml`, read and changed in place.

The core's configuration writer keeps only the keys it knows, so a setting is
changed here in the file's own text: the value after `key =` is replaced (or
a line added), and every other byte, comments and keys of other readers
included, stays as it was.
"""
from __future__ import annotations

import json
import re
from dataclasses import dataclass
from typing import Any, Callable

from .cmd import BadParameter, UserError
from .slips import LONG_SESSION_HOURS, LONG_SESSION_KEY
from .tomlread import loads

# A TOML string at the start of a value, basic or literal.
STRING = re.compile(r'"(?:[^"\\\n]|\\.)*"|\'[^\'\n]*\'')


def check_zone(text: str, hint: str = "VALUE") -> str:
    """A time-zone name of the database the core reads days with."""
    from quor_core import models

    name = text.strip()
    try:
        models.Config.from_dict({"timezone": name})
    except ValueError:
        raise BadParameter(f"'{text}' is not a time zone: write a name such as "
                           f"Europe/Berlin or America/New_York", param_hint=hint) from None
    return name


def whole(number: float) -> int | float:
    """12.0 as 12, as one would write it in the file."""
    return int(number) if number.is_integer() else number


def check_hours(text: str) -> int | float:
    """A positive number of hours, whole or not."""
    try:
        hours = float(text)
    except ValueError:
        hours = 0.0
    if not 0 < hours < 10_000:
        raise BadParameter(f"'{text}' is not a number of hours, such as 12 or 9.5",
                           param_hint="VALUE")
    return whole(hours)


@dataclass(frozen=True)
class Setting:
    help: str
    read: Callable[[str], Any]
    default: Any = None


SETTINGS = {
    "timezone": Setting("the zone new days are recorded in", check_zone),
    LONG_SESSION_KEY: Setting("hours after which a running session is called long",
                              check_hours, whole(LONG_SESSION_HOURS)),
}


def unknown(key: str) -> UserError:
    import difflib

    close = difflib.get_close_matches(key, list(SETTINGS), n=1)
    hint = f" Did you mean '{close[0]}'?" if close else ""
    return UserError(f"No setting '{key}': the settings are {', '.join(SETTINGS)}.{hint}")


def render(value: Any) -> str:
    """A value as TOML writes it."""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float)):
        return repr(value)
    return json.dumps(value, ensure_ascii=False, default=str)


def _value_end(rest: str) -> int:
    """Where the one-line value at the start of `rest` ends (before any comment)."""
    found = STRING.match(rest)
    if found:
        return found.end()
    comment = rest.find("#")
    return len(rest.rstrip("\r\n")) if comment < 0 else len(rest[:comment].rstrip())


def set_in_text(text: str, key: str, value: Any) -> str:
    """`text` with the top-level `key` set to `value`, every other byte kept."""
    document = loads(text)
    lines = text.splitlines(keepends=True)
    tables = next((i for i, line in enumerate(lines) if re.match(r"\s*\[", line)), len(lines))
    pattern = re.compile(rf"(\s*{re.escape(key)}\s*=\s*)(.*)", re.DOTALL)
    for i in range(tables):
        found = pattern.match(lines[i])
        if found:
            head, rest = found.groups()
            end = _value_end(rest)
            lines[i] = head + render(value) + rest[end:]
            break
    else:
        at = tables
        while at > 0 and (not lines[at - 1].strip() or lines[at - 1].lstrip().startswith("#")):
            at -= 1
        if at and not lines[at - 1].endswith("\n"):
            lines[at - 1] += "\n"
        lines.insert(at, f"{key} = {render(value)}\n")
    changed = "".join(lines)
    if loads(changed) != {**document, key: value}:
        raise UserError(f"Could not set {key} in place in config.toml; edit it by hand")
    return changed
