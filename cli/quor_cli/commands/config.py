"""`quor config`: show or change a setting of the ledger's config.toml."""
from __future__ import annotations

from typing import Any

from .. import settings, tomlread
from ..cmd import UserError
from ..runtime import App


def _config_file() -> tuple[Any, str]:
    """The ledger's storage and its config.toml path; the workspace is not opened,
    so that a configuration it refuses (a zone the database lacks) can be mended."""
    import quor_core

    storage = quor_core.FileSystemStorage.new()
    return storage, storage.config_file()


def _read(storage: Any, path: str) -> tuple[str, dict[str, Any]]:
    text = storage.read_string(path)
    try:
        return text, tomlread.loads(text)
    except ValueError as exc:
        raise UserError(f"{path}: {exc}; mend it with an editor") from None


def _shown(key: str, document: dict[str, Any]) -> str:
    if key in document:
        return settings.render(document[key])
    return f"{settings.render(settings.SETTINGS[key].default)} (the default)"


def config(app: App, key: str | None, value: str | None) -> None:
    storage, path = _config_file()
    _, document = _read(storage, path)
    if key is None:
        for name in settings.SETTINGS:
            app.out.line(f"{name} = {_shown(name, document)}")
        return
    if key not in settings.SETTINGS:
        if value is None and key in document:
            app.out.line(f"{key} = {settings.render(document[key])}")
            return
        raise settings.unknown(key)
    if value is None:
        shown = document.get(key)
        app.out.line(shown if isinstance(shown, str) else _shown(key, document))
        return
    new = settings.SETTINGS[key].read(value)
    with storage.lock_for_update():  # read and written whole, as every change of the ledger
        text, document = _read(storage, path)
        old = document.get(key)
        if old == new:
            app.out.line(f"{key} is already {settings.render(new)}")
            return
        storage.write_string(path, settings.set_in_text(text, key, new))
    app.change(f"config {key} {new}")
    app.out.line(f"Set {key} to {settings.render(new)}"
                 + (f" (was {settings.render(old)})" if old is not None else ""), style="green")
    if key == "timezone":
        app.out.line("Days already recorded keep the zone they were written in; "
                     "new days use this one.")
