"""What the ledger's history never records, and how git treats its files."""
from __future__ import annotations

# Never recorded: secret signing keys (public .pub keys travel) and plugins'
# private state. Each rule is a .gitignore line and, below, the check of a path.
SECRET_KEYS = "keys/id_*"
PUBLIC_KEYS = "keys/id_*.pub"
PLUGIN_STATE = "plugin_state/"
# Names never recorded wherever they are: the storage's temporaries and locks.
SCRATCH_NAMES = (".*.tmp", "*.lock")

GITIGNORE = f"""\
# Never recorded by quor's history: secret signing keys (public .pub keys
# travel), plugins' private state, temporary files and the ledger's lock.
/{SECRET_KEYS}
!/{PUBLIC_KEYS}
/{PLUGIN_STATE}
""" + "".join(f"{name}\n" for name in SCRATCH_NAMES)

# Day logs merge session by session; signed timesheets and their metadata
# are never merged as text (a change on both sides stops the sync).
GITATTRIBUTES = """\
logs/*.toml merge=quor-log
timesheets/** merge=binary -diff
"""


def is_secret_key(path: str) -> bool:
    name = path.rsplit("/", 1)[-1]
    return path.startswith("keys/") and name.startswith("id_") and not name.endswith(".pub")


def never_recorded(path: str) -> bool:
    return is_secret_key(path) or path.startswith(PLUGIN_STATE)


def compiled(path: str) -> bool:
    """Python's compiled cache of a plugin, which loading it writes beside its
    source: made again on each machine, and code no one can review, so it is
    never recorded (left out of what a sync records, without a .gitignore
    line every existing ledger would lack) and never taken from a sync."""
    return "__pycache__" in path.split("/") or path.endswith((".pyc", ".pyo"))


def summarise(paths: list[str], limit: int = 3) -> str:
    """The first `limit` paths and how many more: the core's wording of a
    change's files, which its history commits use too."""
    from quor_core.quor_core import _history

    return _history.summarise(paths, limit)
