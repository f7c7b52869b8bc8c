"""What the ledger's history never records, and how git treats its files.

The .gitignore and .gitattributes quor writes are the core's (a sync refuses
any other): `GITIGNORE` and `GITATTRIBUTES` here are its texts. The core
also leaves Python's compiled cache of a plugin out of what a sync records
and takes."""
from __future__ import annotations

# Never recorded: secret signing keys (public .pub keys travel) and plugins'
# private state, each a line of the core's .gitignore.
PLUGIN_STATE = "plugin_state/"


def __getattr__(name: str) -> str:
    if name in ("GITIGNORE", "GITATTRIBUTES"):
        from quor_core.quor_core import _history

        return str(getattr(_history, name))
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def is_secret_key(path: str) -> bool:
    name = path.rsplit("/", 1)[-1]
    return path.startswith("keys/") and name.startswith("id_") and not name.endswith(".pub")


def never_recorded(path: str) -> bool:
    return is_secret_key(path) or path.startswith(PLUGIN_STATE)


def summarise(paths: list[str], limit: int = 3) -> str:
    """The first `limit` paths and how many more: the core's wording of a
    change's files, which its history commits use too."""
    from quor_core.quor_core import _history

    return _history.summarise(paths, limit)
