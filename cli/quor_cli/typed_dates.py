"""Days, times and periods as the user types them, read by the core's one
reader (the native `quor` calls the same): a numeric date whose day and month
could swap is the user's error, a text that does not read a usage error."""
from __future__ import annotations

from .cmd import BadParameter, UserError

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any, Callable


def typed(read: Callable[..., Any], ws: Any, text: str | None, hint: str, *more: Any) -> Any:
    """What the core's reader `read` makes of `text` typed for `hint`."""
    from quor_core.quor_core import _front

    try:
        return read(ws, text, *more)
    except _front.DateRefused as exc:
        raise UserError(str(exc)) from None
    except ValueError as exc:
        raise BadParameter(str(exc), param_hint=hint) from None


def day(ws: Any, text: str | None, hint: str) -> Any:
    """A day in plain words or ISO form (today when `text` is None)."""
    from quor_core.quor_core import _front

    return typed(_front.read_day, ws, text, hint)
