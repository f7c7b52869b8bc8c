""""""
from .quor_core import *  # noqa: F401,F403
from .quor_core import (  # noqa: F401
    __all__, InternalError, _report, merge_logs, read_toml, select_logs)


def error_code(error: BaseException) -> str | None:
    """The cause code a core failure carries as its `code` attribute ("not_found",
    "conflict", ...), whatever the exception's type; None for any other exception. Typed,
    unlike the attribute, which the built-in exception types do not declare."""
    code = getattr(error, "code", None)
    return code if isinstance(code, str) else None
