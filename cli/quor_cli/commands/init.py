"""`quor init`: create a ledger (with history, so that undo works from the
first change, unless --no-history), or join one kept in git."""
from __future__ import annotations

import os


from ..addresses import redact
from ..cmd import UsageError
from ..runtime import App


def init(app: App, directory: str | None, with_git: bool, url: str | None,
         zone: str | None, no_history: bool = False) -> None:
    import quor_core

    from .. import runtime, settings
    from ..history import record, setup
    from ..history.git import Git
    from ..history.trust import waiting_note

    if with_git and no_history:
        raise UsageError("--git and --no-history cannot be combined")
    if url and no_history:
        raise UsageError("--from joins a ledger's history: it cannot be combined with "
                         "--no-history")
    with_git = not no_history  # undo needs history: a new ledger has it unless told not to
    if url and zone:
        raise UsageError("--timezone cannot be combined with --from: the joined ledger "
                               "has its zone (change it with quor config timezone)")
    if zone:
        zone = settings.check_zone(zone, "--timezone")
    target = directory or app.ledger or None
    if url:
        where = os.path.abspath(target or runtime.ledger_dir())
        joined = setup.clone(where, url)
        if not os.path.exists(os.path.join(where, "config.toml")):
            # An empty remote: this machine's ledger is the first one there.
            quor_core.FileSystemStorage.init_at(where)
            setup.write_setup_files(where)
            record.commit_paths(joined, record.pending(joined), "new ledger", "quor-setup")
        app.out.line(f"Joined the ledger from {redact(url)} at {where}", style="green")
        note = waiting_note(where)
        if note:
            app.out.line(note, style="yellow")
    else:
        storage = quor_core.FileSystemStorage.init_at(target)
        where = os.path.abspath(storage.base_dir())
        if zone:
            path = storage.config_file()
            storage.write_string(path, settings.set_in_text(storage.read_string(path),
                                                            "timezone", zone))
        if with_git:
            setup.enable(Git(where))
        app.out.line(f"Created a ledger{' with history' if with_git else ''} at {where}",
                     style="green")
    if not url:
        app.out.line(f"Time zone: {_zone_of(where)} (change it with quor config timezone NAME)")
    if directory and os.path.abspath(os.environ.get("QUOR_DIR", "")) != where:
        app.out.line(f"Use it with: export QUOR_DIR={where}")


def _zone_of(where: str) -> str:
    from ..tomlread import read_file

    return read_file(os.path.join(where, "config.toml")).get("timezone", "?")
