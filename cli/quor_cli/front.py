"""The running-session commands as the core runs them (the native `quor`
runs the same functions): their lines printed here, their failure raised as
the user's error."""
from __future__ import annotations

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any

    from .runtime import App


def core() -> Any:
    from quor_core.quor_core import _front

    return _front


def screen(app: App) -> tuple[bool, bool, int]:
    """(terminal, colour, width) of the run's standard output, for a view."""
    out = app.out
    return out.terminal, out.color, out.width if out.terminal else 80


def shown(app: App, result: tuple[Any, ...]) -> bool:
    """Prints a command's result; False, with nothing printed, when the core
    handed the command line back."""
    out, err, changes, error, handover, code, status = result
    if handover:
        return False
    from .cmd import Exit, UserError
    from .recording import warn

    for message in changes:
        app.change(message)
    for text, style, drawn in out:
        if drawn:
            app.out.drawn(text)
        elif style == "raw":  # CSV, JSON: written as they are
            app.out.raw(text)
        else:
            app.out.line(text, style or None)
    for text in err:
        warn(text)
    if error is not None:
        raise UserError(error, code or "unspecified")
    if status:
        raise Exit(status)
    return True


def done(app: App, result: tuple[Any, ...]) -> None:
    """Prints the result of a command that has no Python path of its own: the
    core never hands it back."""
    if not shown(app, result):
        raise RuntimeError("the core handed back a command the Python command cannot run")
