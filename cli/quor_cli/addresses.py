"""Addresses as the command prints them: the password of one given as
`https://user:password@host/…` (a token, often) never reaches the screen, a
log or a recorded error."""
from __future__ import annotations

import re

# scheme://user:password@ — the password runs to the last "@" before the path.
PASSWORD = re.compile(r"(?P<head>\b[A-Za-z][A-Za-z0-9+.-]*://[^/@\s:]*):[^/\s]*@")


def redact(text: str) -> str:
    """`text` with the password of every address in it replaced by ***."""
    return PASSWORD.sub(r"\g<head>:***@", text)
