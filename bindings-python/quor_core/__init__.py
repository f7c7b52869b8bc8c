""""""
from .quor_core import *  # noqa: F401,F403
from .quor_core import (  # noqa: F401
    __all__, InternalError, _report, merge_logs, read_key, read_toml, select_logs)


def __getattr__(name: str) -> object:
    # quor_core.plugins without an import of its own, as a type checker
    # assumes; loaded on first use, off a front end's fast path.
    if name == "plugins":
        import importlib

        return importlib.import_module(f"{__name__}.plugins")
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def error_code(error: BaseException) -> str | None:
    """The cause code a core failure carries as its `code` attribute ("not_found",
    "conflict", ...), whatever the exception's type; None for any other exception. Typed,
    unlike the attribute, which the built-in exception types do not declare."""
    code = getattr(error, "code", None)
    return code if isinstance(code, str) else None
