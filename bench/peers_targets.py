"""The performance targets of the `quor` command beside Timewarrior, as one
table: each line names the target, the figures it compares, the limit and
whether it is met. Read by bench/peers_cli.py, which measures the commands;
the month query (Q2) comes from the shared harness's hyperfine files.
"""
from __future__ import annotations

import json
import pathlib
from typing import Callable

SIZES = ("1y", "10y")
NO_NATIVE = " (QUOR_NO_NATIVE=1)"
HISTORY = " (history)"
# Five years of sessions as JSON, ours and Timewarrior's.
EXPORT_5Y = "quor export --format json 2021-2025"
TIMEW_5Y = "timew export 2021-2025"
# The other exports of the same five years, each beside TIMEW_5Y.
PEER_EXPORTS_5Y = tuple(f"quor export --format {fmt} 2021-2025"
                        for fmt in ("ical", "timewarrior", "watson"))
# A month's sessions and gaps, and Timewarrior's listing of the month.
SESSIONS_MONTH = "quor sessions --period 2025-12"
GAPS_MONTH = "quor gaps --period 2025-12"
TIMEW_MONTH = "timew export (month)"
# The commands timed on a ledger with history and on the same one without.
HISTORY_READS = ("quor status", "quor day 2025-12-31", "quor report --period 2025-06")

Medians = dict[tuple[str, str], tuple[float, float]]  # (size, label) -> (wall ms, cpu ms)


class Line:
    __slots__ = ("target", "size", "ours", "peer", "limit", "met")

    def __init__(self, target: str, size: str, ours: str, peer: str, limit: str,
                 met: bool | None) -> None:
        self.target, self.size, self.ours, self.peer = target, size, ours, peer
        self.limit, self.met = limit, met

    def row(self) -> str:
        verdict = {True: "yes", False: "**no**", None: "not measured"}[self.met]
        return (f"| {self.target} | {self.size} | {self.ours} | {self.peer} | {self.limit} | "
                f"{verdict} |")


def q2_medians(harness_out: pathlib.Path, size: str, group: str = "q2") -> dict[str, float]:
    """Median ms by command name of one of the harness's groups (the month
    query by default), {} without it."""
    try:
        document = json.loads((harness_out / f"{group}-{size}.json").read_text())
    except (OSError, ValueError):
        return {}
    return {r["command"]: r["median"] * 1000 for r in document.get("results", [])}


def native_and_python(m: Medians, size: str, label: str, pick: Callable) -> str:
    native, python = m.get((size, label)), m.get((size, label + NO_NATIVE))
    shown = f"{pick(native):.1f}" if native else "-"
    return f"{shown} (QUOR_NO_NATIVE=1: {pick(python):.1f})" if python else shown


def status_lines(m: Medians, size: str) -> list[Line]:
    ours, peer = m.get((size, "quor status")), m.get((size, "timew (status)"))
    wall = lambda x: x[0]  # noqa: E731
    as_json = m.get((size, "quor status --json"))
    extra = as_json[0] - ours[0] if as_json and ours else None
    return [Line("`quor status` wall <= `timew`'s", size,
                 native_and_python(m, size, "quor status", wall),
                 f"{peer[0]:.1f}" if peer else "-", "<= timew",
                 ours[0] <= peer[0] if ours and peer else None),
            Line("`quor status --json` wall over `quor status`", size,
                 "-" if extra is None else f"{extra:+.2f} ({as_json[0]:.1f} - {ours[0]:.1f})",
                 "", "<= +0.5", None if extra is None else extra <= 0.5)]


def pair(m: Medians, size: str, tool: str, suffix: str = "") -> float | None:
    start, stop = m.get((size, f"{tool} start{suffix}")), m.get((size, f"{tool} stop{suffix}"))
    return start[1] + stop[1] if start and stop else None


def pair_lines(m: Medians, size: str) -> list[Line]:
    ours, python, peer = pair(m, size, "quor"), pair(m, size, "quor", NO_NATIVE), \
        pair(m, size, "timew")
    shown = "-" if ours is None else f"{ours:.1f}"
    if python is not None:
        shown += f" (QUOR_NO_NATIVE=1: {python:.1f})"
    return [Line("`quor start` + `quor stop` CPU <= `timew`'s pair", size, shown,
                 "-" if peer is None else f"{peer:.1f}", "<= timew",
                 ours <= peer if ours is not None and peer is not None else None)]


def history_lines(m: Medians, size: str) -> list[Line]:
    lines = []
    for label in HISTORY_READS:
        plain, kept = m.get((size, label)), m.get((size, label + HISTORY))
        if plain and kept:
            # CPU beside: on a busy machine it says what the wall time cannot.
            extra = kept[0] - plain[0]
            ours = (f"{kept[0]:.1f} vs {plain[0]:.1f} ({extra:+.1f}; "
                    f"cpu {kept[1] - plain[1]:+.1f})")
            met = extra <= 2.0
        else:
            ours, met = "-", None
        lines.append(Line(f"`{label}` wall, history vs none", size, ours, "", "<= +2.0", met))
    return lines


def q2_lines(harness_out: pathlib.Path, size: str) -> list[Line]:
    found = q2_medians(harness_out, size)
    ours, peer = found.get("quor_core (cold)"), found.get("timew summary")
    return [Line("month query (Q2, module, cold) wall <= `timew summary`", size,
                 "-" if ours is None else f"{ours:.1f}", "-" if peer is None else f"{peer:.1f}",
                 "<= timew", ours <= peer if ours is not None and peer is not None else None),
            q2_net_line(found, q2_medians(harness_out, size, "floor"), size)]


def q2_net_line(found: dict[str, float], floor: dict[str, float], size: str) -> Line:
    """The module's share of the month query: the same run less the harness's
    own `python3 -c pass`, since the interpreter's start alone is over
    `timew summary`'s whole run. Shown beside the target, not in its place."""
    ours, peer, python = (found.get("quor_core (cold)"), found.get("timew summary"),
                          floor.get("python3 -c pass"))
    known = None not in (ours, peer, python)
    return Line("month query (Q2) net of `python3 -c pass` (not the target)", size,
                f"{ours - python:.1f} ({ours:.1f} - {python:.1f})" if known else "-",
                f"{peer:.1f}" if peer is not None else "-", "<= timew",
                ours - python <= peer if known else None)


def day_lines(m: Medians, size: str) -> list[Line]:
    day, floor = m.get((size, "quor day 2025-12-31")), m.get((size, "python -c pass"))
    net = day[0] - floor[0] if day and floor else None
    return [Line("`quor day` wall over `python -c pass`", size,
                 "-" if net is None else f"{net:+.1f} ({day[0]:.1f} - {floor[0]:.1f})",
                 "", "<= +15.0", None if net is None else net <= 15.0)]


# Each view and `timew summary` of the same days (bench/peers_cli.py's VIEWS).
VIEW_PEERS = (("quor day 2025-12-31", "timew summary (day)"),
              ("quor week 2025-12-31", "timew summary (week)"),
              ("quor month 2025-12", "timew summary (month)"),
              ("quor report --period 2025-12", "timew summary (month)"),
              ("quor report --by subject (whole ledger)", "timew export (whole ledger)"),
              (EXPORT_5Y, TIMEW_5Y),
              (SESSIONS_MONTH, TIMEW_MONTH),
              (GAPS_MONTH, "timew summary (month)"),
              *((label, TIMEW_5Y) for label in PEER_EXPORTS_5Y))


def view_lines(m: Medians, size: str) -> list[Line]:
    lines = []
    for ours_label, peer_label in VIEW_PEERS:
        ours, peer = m.get((size, ours_label)), m.get((size, peer_label))
        lines.append(Line(f"`{ours_label}` wall <= `{peer_label}`", size,
                          f"{ours[0]:.1f}" if ours else "-", f"{peer[0]:.1f}" if peer else "-",
                          "<= timew", ours[0] <= peer[0] if ours and peer else None))
    return lines


def table(m: Medians, harness_out: pathlib.Path, wheel: pathlib.Path | None,
          import_net: float | None) -> list[str]:
    """The targets' table in Markdown; times in ms, medians."""
    lines: list[Line] = []
    for size in SIZES:
        lines += status_lines(m, size) + pair_lines(m, size) + history_lines(m, size)
        lines += q2_lines(harness_out, size) + day_lines(m, size) + view_lines(m, size)
    size_mb = wheel.stat().st_size / 1e6 if wheel and wheel.exists() else None
    lines.append(Line("the wheel's size (MB)", "", "-" if size_mb is None else f"{size_mb:.2f}",
                      "", "< 6", None if size_mb is None else size_mb < 6))
    lines.append(Line("`import quor_core` wall over `python -c pass`", "",
                      "-" if import_net is None else f"{import_net:+.1f}", "", "<= +5.0",
                      None if import_net is None else import_net <= 5.0))
    return ["| target | data | quor | Timewarrior | limit | met |",
            "| --- | --- | ---: | ---: | ---: | --- |"] + [line.row() for line in lines]
