"""Where the command's results go: rich on a terminal, plain text in a pipe.

On a terminal, tables have borders, colours and proportional bars, drawn by
rich (imported only then, so that piped runs start fast). When standard output
is not a terminal, the same tables are plain columns separated by two blanks,
without colours or bars, so that scripts can read them. NO_COLOR (any
non-empty value) turns colours off on a terminal too.
"""
from __future__ import annotations

import dataclasses
import os
import sys
from typing import Any, Sequence

import click

BAR_WIDTH = 24


@dataclasses.dataclass(frozen=True)
class Column:
    header: str
    justify: str = "left"  # "left" or "right"
    style: str | None = None  # terminal only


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
            )
        return self._console

    def line(self, text: str = "", style: str | None = None) -> None:
        """One line of text; `style` (rich markup style) applies on a terminal."""
        if self.terminal:
            from rich.text import Text

            self.console.print(Text(text, style=style or ""))
        else:
            click.echo(text, file=self.file)

    def raw(self, text: str) -> None:
        """Text written unchanged (CSV, JSON, iCalendar)."""
        self.file.write(text)
        self.file.flush()

    def table(
        self,
        columns: Sequence[Column],
        rows: Sequence[Sequence[str]],
        footer: Sequence[str] | None = None,
        title: str | None = None,
    ) -> None:
        if self.terminal:
            self._rich_table(columns, rows, footer, title)
        else:
            if title:
                click.echo(title, file=self.file)
            for line in plain_table(columns, rows, footer):
                click.echo(line, file=self.file)

    def _rich_table(self, columns, rows, footer, title) -> None:
        from rich import box
        from rich.table import Table

        table = Table(box=box.SIMPLE_HEAD, title=title, title_justify="left",
                      show_footer=footer is not None, header_style="bold", show_edge=False)
        for i, column in enumerate(columns):
            table.add_column(column.header, justify=column.justify, style=column.style,
                             footer=footer[i] if footer else "", no_wrap=column.justify == "right")
        for row in rows:
            table.add_row(*row)
        self.console.print(table)


def plain_table(columns: Sequence[Column], rows: Sequence[Sequence[str]],
                footer: Sequence[str] | None = None) -> list[str]:
    """Aligned columns separated by two blanks, header first, footer last."""
    lines = [[c.header for c in columns], *rows] + ([list(footer)] if footer else [])
    widths = [max(len(line[i]) for line in lines) for i in range(len(columns))]

    def render(cells: Sequence[str]) -> str:
        parts = [cell.rjust(w) if c.justify == "right" else cell.ljust(w)
                 for cell, w, c in zip(cells, widths, columns)]
        return "  ".join(parts).rstrip()

    return [render(line) for line in lines]


def bar(fraction: float, width: int = BAR_WIDTH) -> str:
    """A horizontal bar of `fraction` (0..1) of `width` cells, in eighths."""
    eighths = round(max(0.0, min(1.0, fraction)) * width * 8)
    full, rest = divmod(eighths, 8)
    return "█" * full + ("" if rest == 0 else " ▏▎▍▌▋▊▉"[rest])
