"""Secrets as the command never shows them: the user part of an address
(`https://user:password@host/…`, or a token alone as `https://TOKEN@host/…`)
and the value of every secret variable (a mail password, a webhook token)
become *** before a text reaches the screen, a stored file, a commit or a
push; a child process (git) starts without the secret variables at all.

A variable is secret when its name says so (QUOR_…PASSWORD, …TOKEN, …SECRET,
…PASSPHRASE, …CREDENTIAL) or when a remote file of the ledger names it in a
`…_env` connection key (`token_env = "CI_HOOK"`): the plugin reads it there.
"""
from __future__ import annotations

import os
import re

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Iterable, Mapping

# scheme://userinfo@ — the user part runs to the last "@" before the path.
USERINFO = re.compile(r"(?P<head>\b[A-Za-z][A-Za-z0-9+.-]*://)[^/\s]*@")
SECRET_NAME = re.compile(r"PASSWORD|TOKEN|SECRET|PASSPHRASE|CREDENTIAL", re.IGNORECASE)
# A shorter value ("1", "on") would blank out ordinary words of a reply.
SHORTEST_SECRET = 4
# Names the ledger's remote files give in `…_env` keys, once known this run.
_named: set[str] = set()


def remember_secret_names(configs: Iterable[Mapping[str, object]]) -> None:
    """Marks the variables named by `…_env` keys of these connection tables secret."""
    for config in configs:
        for key, value in config.items():
            if key.endswith("_env") and isinstance(value, str) and value:
                _named.add(value)


def remember_ledger_secret_names(base: str) -> None:
    """Marks the variables the remote files of the ledger at `base` name secret."""
    import glob

    from .tomlread import read_file

    configs = []
    for path in glob.glob(os.path.join(glob.escape(base), "remotes", "*.toml")):
        try:
            connection = read_file(path).get("connection")
        except Exception:  # a remote file that does not read names nothing; its own command says why
            continue
        if isinstance(connection, dict):
            configs.append(connection)
    remember_secret_names(configs)


def secret_names(environ: Mapping[str, str] | None = None) -> set[str]:
    """The names of the secret variables set in `environ` (the process's)."""
    environ = os.environ if environ is None else environ
    return {name for name in environ
            if name in _named or (name.startswith("QUOR_") and SECRET_NAME.search(name))}


def secret_values() -> list[str]:
    """The values to hide, longest first (one may hold another)."""
    values = {os.environ[name] for name in secret_names()}
    return sorted((v for v in values if len(v) >= SHORTEST_SECRET), key=len, reverse=True)


def without_secrets(environ: Mapping[str, str]) -> dict[str, str]:
    """`environ` for a child process: the secret variables left out."""
    hidden = secret_names(environ)
    return {k: v for k, v in environ.items() if k not in hidden}


def redact(text: str) -> str:
    """`text` with the user part of every address and every secret value
    (as it is, or percent-encoded as in an address) replaced by ***."""
    import urllib.parse

    text = USERINFO.sub(r"\g<head>***@", text)
    for value in secret_values():
        for form in dict.fromkeys([value, urllib.parse.quote(value, safe="")]):
            text = text.replace(form, "***")
    return text
