"""Where the command's results go: rich on a terminal, plain text in a pipe.

On a terminal, tables have borders, colours and proportional bars, drawn by
rich (imported only then, so that piped runs start fast). When standard output
is not a terminal, the same tables are plain columns separated by two blanks,
without colours or bars, so that scripts can read them. NO_COLOR (any
non-empty value) turns colours off on a terminal too.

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

BAR_WIDTH = 24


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
        self._console: Any = None

    @property
    def console(self) -> Any:
        if self._console is None:
            from rich.console import Console

            self._console = Console(
                file=self.file,
                force_terminal=self.terminal,
                color_system="auto" if self.color else None,
                highlight=False,
                markup=False,  # a title in brackets is text, never a style or a link
            )
        return self._console

    def line(self, text: str = "", style: str | None = None) -> None:
        """One line of text; `style` (rich's style names) applies on a terminal.
        Written by the core's rule, which the native `quor` shares; rich only
        for a style outside it."""
        from quor_core.quor_core import _front

        shown = _front.output_line(text, style or "", self.terminal, self.color)
        if shown is None:
            from rich.text import Text

            self.console.print(Text(visible(text, lines=True), style=style or ""))
            return
        self.file.write(shown)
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
        rows = [[visible(cell) for cell in row] for row in rows]
        footer = None if footer is None else [visible(cell) for cell in footer]
        title = None if title is None else visible(title)
        if self.terminal:
            self._rich_table(columns, rows, footer, title)
        else:
            lines = plain_table(columns, rows, footer)
            # One write for the whole table: a report of a month's titles has hundreds of lines.
            echo("\n".join([title, *lines] if title else lines), file=self.file)

    def _rich_table(self, columns, rows, footer, title) -> None:
        from rich.measure import Measurement

        width = self.console.width
        table = self._build_table(columns, rows, footer, title)
        unbounded = self.console.options.update_width(10**6)
        if any(c.qualified for c in columns) and Measurement.get(
                self.console, unbounded, table).maximum > width:
            rows = shorten_qualified(columns, rows)
            table = self._build_table(columns, rows, footer, title)
        if least_width(columns, rows) > width:
            self._records(columns, rows, footer, title)
        else:
            self.console.print(table)

    def _records(self, columns, rows, footer, title) -> None:
        """A table too wide for the terminal, as one "header: value" line per cell."""
        from rich.text import Text

        if title:
            self.console.print(Text(title, style="bold"))
        for cells in rows:
            self.console.print()
            for column, cell in zip(columns, cells):
                if cell and column.header:
                    line = Text()
                    line.append(f"{column.header}: ", style="bold")
                    line.append(cell, style=column.style or "")
                    self.console.print(line, overflow="fold")
        if footer:
            self.console.print()
            self.console.print(Text("  ".join(c for c in footer if c), style="bold"))

    def _build_table(self, columns, rows, footer, title) -> Any:
        from rich import box
        from rich.table import Table

        table = Table(box=box.SIMPLE_HEAD, title=title, title_justify="left",
                      show_footer=footer is not None, header_style="bold", show_edge=False)
        for i, column in enumerate(columns):
            # Too narrow a terminal folds long values onto more lines instead of cutting them.
            table.add_column(column.header, justify=column.justify, style=column.style,
                             footer=footer[i] if footer else "", overflow="fold",
                             no_wrap=column.justify == "right")
        for row in rows:
            table.add_row(*row)
        return table


def least_width(columns: Sequence[Column], rows: Sequence[Sequence[str]]) -> int:
    """The narrowest a table reads well in: every column at least its longest
    value or 8 cells, whichever is less, with its padding."""
    return sum(min(8, max([display_width(column.header)] + [display_width(row[i]) for row in rows]))
               + 2 for i, column in enumerate(columns))


def shorten_qualified(columns: Sequence[Column], rows: Sequence[Sequence[str]]
                      ) -> list[list[str]]:
    """Rows whose plan values drop their source ("acme:engineer" -> "engineer")
    wherever no other value of the column has the same bare name."""
    rows = [list(row) for row in rows]
    for i, column in enumerate(columns):
        if not column.qualified:
            continue
        values = {v for row in rows for v in row[i].split(", ") if v}
        by_bare: dict[str, set[str]] = {}
        for value in values:
            by_bare.setdefault(value.split(":", 1)[-1], set()).add(value)
        short = {v: v.split(":", 1)[-1] for v in values if len(by_bare[v.split(":", 1)[-1]]) == 1}
        for row in rows:
            row[i] = ", ".join(short.get(v, v) for v in row[i].split(", "))
    return rows


def display_width(text: str) -> int:
    """Terminal cells of `text`, as the front library counts them."""
    if text.isascii():
        return len(text)
    from quor_core.quor_core import _front

    return int(_front.display_width(text))


def plain_table(columns: Sequence[Column], rows: Sequence[Sequence[str]],
                footer: Sequence[str] | None = None) -> list[str]:
    """Aligned columns separated by two blanks, header first, footer last (the
    front library's layout, which the native `quor` prints too)."""
    from quor_core.quor_core import _front

    return list(_front.plain_table([(c.header, c.justify == "right") for c in columns],
                                   [list(row) for row in rows],
                                   None if footer is None else list(footer)))


def bar(fraction: float, width: int = BAR_WIDTH) -> str:
    """A horizontal bar of `fraction` (0..1) of `width` cells, in eighths."""
    eighths = round(max(0.0, min(1.0, fraction)) * width * 8)
    full, rest = divmod(eighths, 8)
    return "█" * full + ("" if rest == 0 else " ▏▎▍▌▋▊▉"[rest])
