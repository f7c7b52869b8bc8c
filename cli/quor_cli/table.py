"""The command table (the core's front library declares every command once)
as the Python command reads it: a command's entry, its body, the values a
plain reading gives it, and whether a command line changes the ledger.

Nothing here imports click: the fast path (`fast.py`) runs a command from
the table without it, and the click commands are built from the same
entries (`click_commands.py`).
"""
from __future__ import annotations

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any, Callable

HELP = ("-h", "--help")
_ENTRIES: dict[str, dict[str, Any] | None] = {}
_ALL: tuple[dict[str, Any], ...] | None = None


def _front() -> Any:
    from quor_core.quor_core import _front

    return _front


def entry(path: str) -> dict[str, Any] | None:
    """The command at `path` ("start", "timesheet list", "" for the root)."""
    if path not in _ENTRIES:
        _ENTRIES[path] = _front().command(path)
    return _ENTRIES[path]


def entries() -> tuple[dict[str, Any], ...]:
    """Every command, the root first."""
    global _ALL
    if _ALL is None:
        _ALL = _front().commands()
        _ENTRIES.update((spec["path"], spec) for spec in _ALL)
    return _ALL


def names(group: str = "") -> list[str]:
    """The names of the commands of `group` ("" for the root's), sorted."""
    depth = len(group.split()) + 1 if group else 1
    prefix = f"{group} " if group else ""
    return sorted(s["path"].split()[-1] for s in entries()
                  if s["path"].startswith(prefix) and len(s["path"].split()) == depth)


def read(argv: list[str]) -> dict[str, Any] | None:
    """The plain reading of a whole command line, or None (click reads it)."""
    return _front().read_command_line(argv)


def body(spec: dict[str, Any]) -> Callable[..., Any] | None:
    """The function that runs the command: in its module, named like it
    (`continue_` for a keyword), taking the run's App and the values."""
    import sys

    module_name = f"{__package__}.commands.{spec['module']}"
    __import__(module_name)  # (importlib costs an import of its own)
    module = sys.modules[module_name]
    name = spec["path"].split()[-1].replace("-", "_")
    return getattr(module, name, None) or getattr(module, f"{name}_", None)


def _converted(kind: str, text: str) -> Any:
    return int(text) if kind == "integer" else text


def values(spec: dict[str, Any], reading: dict[str, Any]) -> dict[str, Any]:
    """The body's keyword arguments for a plain reading, as click gives them."""
    given, flags = reading["values"], reading["flags"]
    out: dict[str, Any] = {}
    for option in spec["options"]:
        dest, kind = option["dest"], option["kind"]
        if kind == "flag":
            out[dest] = dest in flags
        elif option["multiple"]:
            out[dest] = tuple(_converted(kind, v) for v in given.get(dest, ()))
        elif dest in given:
            out[dest] = _converted(kind, given[dest][-1])
        else:
            default = option["default"]
            out[dest] = None if default is None else _converted(kind, default)
    for argument in spec["arguments"]:
        dest, items = argument["dest"], given.get(argument["dest"], [])
        if argument["variadic"]:
            out[dest] = tuple(_converted(argument["kind"], v) for v in items)
        else:
            out[dest] = _converted(argument["kind"], items[0]) if items else None
    return out


def own_history(name: str) -> bool:
    spec = entry(name)
    return spec is not None and spec["effect"] == "own_history"


def reads_only(name: str, args: list[str]) -> bool:
    """Whether the command line `name args` (the command's own arguments)
    leaves the ledger as it is: then its history is not touched."""
    spec = entry(name)
    if spec is None or any(a in HELP for a in args):
        return True
    positional = [a for a in args if not a.startswith("-")]
    if spec["group"] and positional:
        spec = entry(f"{name} {positional[0]}") or spec
    if spec["effect"] != "reads":
        return False
    if spec["changing_option"]:
        return spec["changing_option"] not in args
    if spec["changing_arguments"]:
        return len(positional) < spec["changing_arguments"]
    return True
