"""A tour of quor_core on a fresh temporary ledger.

Each section shows one part of the module working end to end.
"""
import os
import pathlib
import tempfile

import quor_core
from quor_core import models


def section(title: str) -> None:
    print(f"\n== {title}")


def main() -> None:
    root = pathlib.Path(tempfile.mkdtemp(prefix="quor-demo-"))
    ledger = root / "ledger"
    os.environ["QUOR_DIR"] = str(ledger)

    section("module")
    print(quor_core.hello_world())
    print("version:", quor_core.version())

    section("ledger")
    storage = quor_core.FileSystemStorage.init_at(str(ledger))
    print("created", storage.base_dir())
    print(storage.read_string(storage.config_file()), end="")
    print("entries:", sorted(p.name for p in ledger.iterdir()))
    config = models.Config.from_dict({"timezone": "Europe/London",
                                      "role": [{"name": "developer", "config": {"rate": 90}}]})
    print(config, config.roles, config.roles[0].config)


if __name__ == "__main__":
    main()
