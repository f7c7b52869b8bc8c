"""Reading the ledger's TOML files with the core's reader.

Files that travel by sync (config.toml, rates.toml, plans, remotes) are
hostile input. The core's reader refuses a hostile nesting at once, where
Python's takes time and memory growing with the square of a dotted key's
depth. Dates and times come back as Python's date, time and datetime, as
Python's reader gives them, so callers compare and show them as before.
"""
from __future__ import annotations

import datetime
from typing import Any

DATETIME_KEY = "$__toml_private_datetime"
TIMES = (datetime.date, datetime.time, datetime.datetime)


def _moment(value: dict[str, Any]) -> Any:
    """The date or time the core's reader wrote as {DATETIME_KEY: text}; the
    dict itself when its text is no date or time."""
    import tomllib  # only here: most files hold no date, and the fast path reads config.toml

    text = value[DATETIME_KEY]
    if len(text) > 64 or "\n" in text:
        return value
    try:
        moment = tomllib.loads(f"v = {text}")["v"]  # one short value: no nesting to fear
    except tomllib.TOMLDecodeError:
        return value
    return moment if isinstance(moment, TIMES) else value


def _python(value: Any) -> Any:
    # The core's reader bounds the nesting (256 levels), well within Python's stack.
    if isinstance(value, dict):
        if len(value) == 1 and isinstance(value.get(DATETIME_KEY), str):
            return _moment(value)
        return {key: _python(item) for key, item in value.items()}
    if isinstance(value, list):
        return [_python(item) for item in value]
    return value


def loads(text: str) -> dict[str, Any]:
    """A TOML text as Python's reader would give it. ValueError, with the line
    and column, when it is not TOML (an integer beyond 64 bits included) or
    nests more than 256 levels deep."""
    import quor_core

    try:
        return _python(quor_core.read_toml(text))
    except ValueError as exc:
        raise ValueError(f"not valid TOML: {exc}") from None


# No ledger file comes near this; a synced one that does is refused unread.
MAX_FILE_SIZE = 16 << 20


def read_text(path: Any) -> str:
    """The text of the file at `path`; ValueError naming the file, in one
    line, when it holds more than 16 MB or is not UTF-8. OSError for a file
    that cannot be opened."""
    from .bounded import TooLarge, read_at_most

    try:
        data = read_at_most(str(path), MAX_FILE_SIZE)
    except TooLarge:
        raise ValueError(f"{path}: larger than {MAX_FILE_SIZE >> 20} MB, "
                         "more than a ledger's settings file holds; not read") from None
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as exc:
        raise ValueError(f"{path}: not UTF-8 text: {exc}") from None


def read_file(path: Any) -> dict[str, Any]:
    """The TOML file at `path`; ValueError naming the file, in one line, when it
    cannot be read, is not TOML or holds more than 16 MB. OSError for a file
    that cannot be opened."""
    text = read_text(path)
    try:
        return loads(text)
    except ValueError as exc:
        raise ValueError(f"{path}: {exc}") from None
