"""The command's own errors, raised by command bodies and the helpers they
share, without importing click. The runner (`running.py`) shows a user's
error as one line, with the exit status of its kind; a usage error is shown
by the front that read the line, with the command's usage: click's own
exception, made once by `as_click`.
"""
from __future__ import annotations

TYPE_CHECKING = False
if TYPE_CHECKING:
    import click


# Kinds of a refusal, as the core names the causes of its errors (ErrorCode);
# each ends the command with the exit status exits.py gives it.
INVALID = "invalid_input"
NOT_FOUND = "not_found"
CONFLICT = "conflict"
IO = "io"


class UserError(Exception):
    """A mistake of the user: "Error: <message>" on standard error, with the
    exit status of its kind `code` (invalid input unless told)."""

    def __init__(self, message: str, code: str = INVALID) -> None:
        super().__init__(message)
        self.message = message
        self.code = code


class UsageError(Exception):
    """A mistake in the command line; shown with the command's usage."""

    def __init__(self, message: str) -> None:
        super().__init__(message)
        self.message = message


class BadParameter(UsageError):
    """A value of an argument or option that does not read."""

    def __init__(self, message: str, param_hint: str | None = None) -> None:
        super().__init__(message)
        self.param_hint = param_hint


class Exit(Exception):
    """The command ends with `code`, having said why itself."""

    def __init__(self, code: int) -> None:
        super().__init__(code)
        self.code = code


def as_click(error: UsageError) -> click.UsageError:
    """The click exception that shows `error` as click would."""
    import click

    if isinstance(error, BadParameter):
        return click.BadParameter(error.message, param_hint=error.param_hint)
    return click.UsageError(error.message)
