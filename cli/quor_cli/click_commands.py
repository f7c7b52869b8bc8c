"""click's commands, built from the command table's entries: each option and
argument as the table declares it, the command's body run by the one runner
(`running.py`), its usage errors shown by click with the command's usage.
"""
from __future__ import annotations

from typing import Any

import click

from . import cmd, running, table
from .completion import completer
from .runtime import App

CONTEXT = {"help_option_names": ["-h", "--help"]}


def value_type(param: dict[str, Any]) -> Any:
    kind = param["kind"]
    if kind == "choice":
        return click.Choice(param["choices"])
    if kind == "integer":
        return click.INT if param["minimum"] is None else click.IntRange(min=param["minimum"])
    if kind == "file":
        return click.Path(dir_okay=False)
    if kind == "directory":
        return click.Path(file_okay=False, exists=True)
    return None


def option(spec: dict[str, Any], eager: Any = None) -> click.Option:
    """`spec` as click's option; `eager` is the callback of an eager one."""
    attrs: dict[str, Any] = {"help": spec["help"], "metavar": spec["metavar"],
                             "hidden": spec["hidden"], "required": spec["required"]}
    if spec["kind"] == "flag":
        attrs["is_flag"] = True
    else:
        attrs.update(type=value_type(spec), multiple=spec["multiple"])
    if spec["default"] is not None:
        attrs.update(default=spec["default"], show_default=True)
    if spec["envvar"]:
        attrs["envvar"] = spec["envvar"]
    if spec["eager"]:
        attrs.update(is_eager=True, expose_value=False, callback=eager)
    return click.Option([*spec["names"], spec["dest"]], shell_complete=completer(spec["dest"]),
                        **attrs)


def argument(spec: dict[str, Any]) -> click.Argument:
    return click.Argument([spec["dest"]], required=spec["required"],
                          nargs=-1 if spec["variadic"] else 1, metavar=spec["metavar"],
                          type=value_type(spec), shell_complete=completer(spec["dest"]))


def params(spec: dict[str, Any]) -> list[click.Parameter]:
    return [*(argument(a) for a in spec["arguments"]), *(option(o) for o in spec["options"])]


def _line(ctx: click.Context) -> tuple[str, list[str]]:
    """The command's name and its own arguments on the command line."""
    root = ctx.find_root()
    args, name = root.meta.get("quor.args", []), root.invoked_subcommand or ""
    return name, (args[args.index(name) + 1:] if name in args else [])


def runner(spec: dict[str, Any]) -> Any:
    """The click callback of `spec`: its body, run by the one runner."""
    def callback(**values: Any) -> None:
        ctx = click.get_current_context()
        if spec["group"] and ctx.invoked_subcommand is not None:
            return
        body = table.body(spec)
        if body is None:
            return
        app = ctx.find_object(App)
        assert app is not None  # the root's callback made it
        name, args = _line(ctx)
        try:
            code = running.run(app, name, args, lambda: body(app, **values))
        except cmd.UsageError as exc:
            raise cmd.as_click(exc) from None
        if code:
            ctx.exit(code)
    return callback


class TableGroup(click.Group):
    """A group whose subcommands are the table's, built when first named."""

    def __init__(self, path: str, **attrs: Any) -> None:
        super().__init__(path.split()[-1] if path else "quor", **attrs)
        self.path = path

    def list_commands(self, ctx: click.Context) -> list[str]:
        return table.names(self.path)

    def get_command(self, ctx: click.Context, name: str) -> click.Command | None:
        spec = table.entry(f"{self.path} {name}".strip())
        return build(spec) if spec is not None and name in self.list_commands(ctx) else None


def build(spec: dict[str, Any]) -> click.Command:
    """The click command (or group) of a table entry."""
    name = spec["path"].split()[-1]
    attrs: dict[str, Any] = {"help": spec["help"], "epilog": spec["epilog"],
                             "params": params(spec), "callback": runner(spec)}
    if not spec["group"]:
        return click.Command(name, **attrs)
    return TableGroup(spec["path"], invoke_without_command=spec["invoke_without_command"],
                      **attrs)
