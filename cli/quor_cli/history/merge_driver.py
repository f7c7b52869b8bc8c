"""git's merge driver for day logs, set up by quor and run by git:

    python -m quor_cli.history.merge_driver BASE OURS THEIRS NAME

Merges the three versions of a day into OURS through the core's merge;
exits 0 when merged, 1 when the day does not merge (git then stops). The
reasons, one line per file, go to the file QUOR_MERGE_REPORT names. It
imports nothing but the core: git starts it once per day that changed on
both sides.
"""
from __future__ import annotations

import os
import sys

REPORT_ENV = "QUOR_MERGE_REPORT"


def merge(base: str, ours: str, theirs: str, name: str) -> int:
    """Merges into `ours`; 0 when merged. Each side is read strictly: a side
    that is not UTF-8 text, holds a carriage return that ends no line, or
    whose reading would drop a value (the core's merge refuses the last two)
    stops the merge with the reason, and `ours` is left as it is."""
    report = os.environ.get(REPORT_ENV)
    try:
        texts = [read_side(path, side) for path, side in
                 ((base, "the common version"), (ours, "our version"),
                  (theirs, "their version"))]
        import quor_core

        merged, notes = quor_core.merge_logs(texts[0], texts[1], texts[2],
                                             tracker_names(texts[1], texts[2]))
    except ValueError as exc:
        notes, status = [str(exc)], 1
    else:
        with open(ours, "w", encoding="utf-8", newline="") as f:
            f.write(merged)
        status = 0
    if report and notes:
        with open(report, "a", encoding="utf-8") as f:
            f.writelines(f"{name}: {' '.join(note.split())}\n" for note in notes)
    return status


def read_side(path: str, side: str) -> str:
    """The file's text exactly: UTF-8, line ends as they are."""
    with open(path, "rb") as f:
        data = f.read()
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as exc:
        raise ValueError(f"Cannot merge: {side} is not valid UTF-8 (byte {exc.start})") from None


def tracker_names(*texts: str) -> dict[str, str]:
    """Tracker names from the comments beside tracker ids in log file texts."""
    import re

    names: dict[str, str] = {}
    pattern = re.compile(r'^\s*(?:trackers\s*=\s*)?"((?:[^"\\]|\\.)*)",?\s*#\s?(.*)$')
    for text in texts:
        for line in text.splitlines():
            match = pattern.match(line)
            if match and "\\" not in match.group(1):
                names.setdefault(match.group(1), match.group(2).rstrip())
    return names


def main(argv: list[str]) -> int:
    if len(argv) != 4:
        sys.stderr.write("usage: python -m quor_cli.history.merge_driver BASE OURS THEIRS NAME\n")
        return 2
    return merge(*argv)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
