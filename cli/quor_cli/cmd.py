"""Commands described without importing click.

Importing click (and the typing machinery it pulls in) costs more than the
whole of `quor status`. A command module declares its command with the
decorators of this module, which only record what they are given; the click
command is built from that record when click is needed (help, completion, a
command line the fast path leaves to click). The fast path (`fast.py`) reads
the same record to parse a plain command line, so the two cannot drift apart.

The decorators take exactly click's arguments, which are passed to click
unchanged. Errors are raised as the light classes below and become click's own
inside the click command, so that click shows them as it always has.
"""
from __future__ import annotations

PARAMS = "__quor_params__"


class UserError(Exception):
    """A mistake of the user: "Error: <message>" on standard error, exit status 1."""

    exit_code = 1

    def __init__(self, message: str) -> None:
        super().__init__(message)
        self.message = message


class UsageError(Exception):
    """A mistake in the command line; click shows it with the command's usage."""

    def __init__(self, message: str) -> None:
        super().__init__(message)
        self.message = message


class BadParameter(UsageError):
    """A value of an argument or option that does not read."""

    def __init__(self, message: str, param_hint: str | None = None) -> None:
        super().__init__(message)
        self.param_hint = param_hint


def as_click(error: Exception) -> Exception:
    """The click exception that shows `error` as click would."""
    import click

    if isinstance(error, BadParameter):
        return click.BadParameter(error.message, param_hint=error.param_hint)
    if isinstance(error, UsageError):
        return click.UsageError(error.message)
    return click.ClickException(str(error))


def converting(callback):
    """`callback` raising click's exceptions in place of the light ones."""
    import functools

    @functools.wraps(callback)
    def run(*args, **kwargs):
        try:
            return callback(*args, **kwargs)
        except (UserError, UsageError) as exc:
            raise as_click(exc) from None

    run.__quor_converting__ = True
    return run


def convert_errors(command) -> None:
    """A click command (and a group's subcommands) showing the light errors as
    click's own; the helpers shared with the fast path raise those."""
    callback = getattr(command, "callback", None)
    if callback is not None and not getattr(callback, "__quor_converting__", False):
        command.callback = converting(callback)
    for sub in getattr(command, "commands", {}).values():
        convert_errors(sub)


class Choice:
    """click.Choice, recorded."""

    def __init__(self, choices, case_sensitive: bool = True) -> None:
        self.choices = list(choices)
        self.case_sensitive = case_sensitive

    def to_click(self):
        import click

        return click.Choice(self.choices, case_sensitive=self.case_sensitive)


class IntRange:
    """click.IntRange, recorded."""

    def __init__(self, *args, **kwargs) -> None:
        self.args, self.kwargs = args, kwargs

    def to_click(self):
        import click

        return click.IntRange(*self.args, **self.kwargs)


def _record(kind: str, decls: tuple, attrs: dict):
    def decorate(f):
        setattr(f, PARAMS, [*getattr(f, PARAMS, []), (kind, decls, attrs)])
        return f
    return decorate


def option(*decls: str, **attrs):
    return _record("option", decls, attrs)


def argument(*decls: str, **attrs):
    return _record("argument", decls, attrs)


def pass_app(f):
    """The command gets the run's `App` as its first argument."""
    f.__quor_pass_app__ = True
    return f


class Command:
    """A command declared here; `to_click()` builds the click command once."""

    def __init__(self, callback, attrs: dict) -> None:
        self.callback = callback
        self.attrs = attrs
        self.params = getattr(callback, PARAMS, [])  # innermost decorator first
        self.name = callback.__name__
        self._click = None

    def to_click(self):
        if self._click is None:
            self._click = self._build()
        return self._click

    def _build(self):
        import click

        from .runtime import App

        callback = self.callback
        run = converting(callback)
        if getattr(callback, "__quor_pass_app__", False):
            run = click.make_pass_decorator(App)(run)
        for kind, decls, attrs in self.params:
            attrs = dict(attrs)
            if isinstance(attrs.get("type"), (Choice, IntRange)):
                attrs["type"] = attrs["type"].to_click()
            run = (click.option if kind == "option" else click.argument)(*decls, **attrs)(run)
        return click.command(**self.attrs)(run)


def command(**attrs):
    def decorate(f):
        return Command(f, attrs)
    return decorate
