"""Where the command's results go: drawn on a terminal, plain text in a pipe.

Every table and styled line is written by the front library's rule, which
the native `quor` shares, so both print the same bytes. On a terminal,
tables are drawn with a rule under the header and over the footer, colours
and, where a command gives them, proportional bars; too wide a table folds,
then becomes "header: value" lines. When standard output is not a terminal,
the same tables are plain columns separated by two blanks, without colours
or bars, so that scripts can read them. NO_COLOR (any non-empty value) turns
colours off on a terminal too. The width of a terminal is $COLUMNS, else its
size, else 80.

Every text that can come from a file, a user or a remote (a title, a note, a
server's reply, a file name) passes `visible` on its way out, here or in the
core's line writer: a terminal is shown its control characters and escape
sequences as escapes ("\x1b"), never sent them.
"""
from __future__ import annotations

import os
import sys

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any, Sequence


class Column:
    """A table column. A plain class: dataclasses costs an import on every run."""

    __slots__ = ("header", "justify", "style", "qualified")

    def __init__(self, header: str, justify: str = "left", style: str | None = None,
                 qualified: bool = False) -> None:
        self.header = header
        self.justify = justify  # "left" or "right"
        self.style = style  # terminal only
        self.qualified = qualified  # holds plan values ("acme:engineer"), shortened when narrow

    def __repr__(self) -> str:
        return (f"Column(header={self.header!r}, justify={self.justify!r}, "
                f"style={self.style!r}, qualified={self.qualified!r})")

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Column) and all(
            getattr(self, name) == getattr(other, name) for name in self.__slots__)

    def __hash__(self) -> int:
        return hash(tuple(getattr(self, name) for name in self.__slots__))


def visible(text: str, lines: bool = False) -> str:
    """`text` with its control characters and escape sequences shown as
    escapes (the core's rule, which the native `quor` shares); `lines` keeps
    line breaks and tabs."""
    if text.isprintable():
        return text
    from quor_core.quor_core import _front

    # A file name's undecodable bytes (surrogate escapes) go as the bytes they were.
    return str(_front.visible_text(text.encode("utf-8", "surrogateescape"), lines))


def echo(text: str, file: Any) -> None:
    """A line of a message, its text made visible, flushed at once."""
    file.write(visible(text, lines=True) + "\n")
    file.flush()


def say(text: str, err: bool = False) -> None:
    """A line of a message on standard output (standard error with `err`)."""
    echo(text, sys.stderr if err else sys.stdout)


def _isatty(stream: Any) -> bool:
    try:
        return bool(stream.isatty())
    except (AttributeError, ValueError):
        return False


class Output:
    """The standard output of one command run."""

    def __init__(self) -> None:
        self.file = sys.stdout
        self.terminal = _isatty(self.file)
        self.color = self.terminal and not os.environ.get("NO_COLOR")
        self._width: int | None = None

    @property
    def width(self) -> int:
        """Terminal cells a line may take (the front library's reading)."""
        if self._width is None:
            from quor_core.quor_core import _front

            try:
                fd = self.file.fileno()
            except (AttributeError, ValueError, OSError):
                fd = -1
            self._width = int(_front.terminal_width(fd))
        return self._width

    def line(self, text: str = "", style: str | None = None) -> None:
        """One line of text; `style` ("bold", "green", "dim"...) applies on a
        terminal. Written by the core's rule, which the native `quor` shares."""
        from quor_core.quor_core import _front

        shown = _front.output_line(text, style or "", self.terminal, self.color)
        if shown is None:
            raise ValueError(f"no such style: {style!r}")
        self.file.write(shown)
        self.file.flush()

    def drawn(self, text: str) -> None:
        """A line the front library drew (made visible and coloured already)."""
        self.file.write(text + "\n")
        self.file.flush()

    def raw(self, text: str) -> None:
        """Text written unchanged (CSV, JSON, iCalendar) into a file or a
        pipe; on a terminal, its lines made visible."""
        if self.terminal:
            text = visible(text.replace("\r\n", "\n"), lines=True)
        self.file.write(text)
        self.file.flush()

    def table(
        self,
        columns: Sequence[Column],
        rows: Sequence[Sequence[str]],
        footer: Sequence[str] | None = None,
        title: str | None = None,
    ) -> None:
        """A table as the front library lays it out for this output."""
        from quor_core.quor_core import _front

        lines = _front.table(
            [(c.header, c.justify == "right", c.style or "", c.qualified) for c in columns],
            [list(row) for row in rows], None if footer is None else list(footer), title,
            self.terminal, self.color, self.width if self.terminal else 80)
        # One write for the whole table: a report of a month's titles has hundreds of lines.
        self.file.write("".join(line + "\n" for line in lines))
        self.file.flush()


def display_width(text: str) -> int:
    """Terminal cells of `text`, as the front library counts them."""
    if text.isascii():
        return len(text)
    from quor_core.quor_core import _front

    return int(_front.display_width(text))


def bar(fraction: float) -> str:
    """A horizontal bar of `fraction` (0..1), as the front library draws one."""
    from quor_core.quor_core import _front

    return str(_front.share_bar(fraction))
