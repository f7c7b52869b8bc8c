"""Sessions in the formats other trackers read: the JSON `timew import` takes
and a Watson frames file, so that leaving quor loses no time.

A session carried over midnight is stored as one piece per day; here the
pieces are joined again into the one interval the user tracked. The tags an
import kept (trackers "tags:TAG") leave as they came, with nothing added to
them but values given in quor since.
"""
from __future__ import annotations

import datetime
import json
import uuid
from typing import Any, Iterable

FIELDS = ("role", "subject", "mode", "impact")
# Names Watson's frame ids from the session, so that exporting twice gives the same ids.
FRAME_IDS = uuid.UUID("6f1b2c7e-3a51-4f0e-9d6a-2b8c4e7f1a90")


class Interval:
    __slots__ = ("start", "end", "session")

    def __init__(self, start: datetime.datetime, end: datetime.datetime | None,
                 session: Any) -> None:
        self.start, self.end, self.session = start, end, session


def intervals(sessions: Iterable[Any]) -> list[Interval]:
    """The sessions in order, each carried-over piece joined to the one before."""
    out: list[Interval] = []
    for s in sorted(sessions, key=lambda s: s.start.timestamp()):
        last = out[-1] if out else None
        if last is not None and last.end is not None and \
                last.end.timestamp() == s.start.timestamp() and _same(last.session, s):
            last.end = s.end
            continue
        out.append(Interval(s.start, s.end, s))
    return out


def _same(a: Any, b: Any) -> bool:
    keys = ("title", *FIELDS, "trackers", "note")
    return all(getattr(a, k) == getattr(b, k) for k in keys)


def tags(session: Any) -> list[str]:
    """The session's tags (those an import kept, as they were written), then
    what quor adds that no tag already says: the plan values and trackers,
    and the client they name."""
    import quor_core

    from .clients import named_clients
    from .front import core

    own = quor_core._report.session_tags(session)
    source = quor_core._report.TAG_SOURCE
    values = [getattr(session, f) for f in FIELDS if getattr(session, f)]
    values += [t for t in session.trackers if not t.startswith(source + ":")]
    said = set(own)
    extra = [v for v in values if v not in said and core().bare_value(v) not in said]
    if extra:
        extra = [c for c in named_clients(session) if c not in said] + extra
    return list(dict.fromkeys([*own, *extra]))


def annotation(session: Any, tagged: list[str]) -> str | None:
    """The title, unless it is one of the tags (then it came from one), and the note."""
    title = session.title if session.title not in tagged else None
    return "; ".join(x for x in (title, session.note) if x) or None


def _stamp(moment: datetime.datetime) -> str:
    return moment.astimezone(datetime.timezone.utc).strftime("%Y%m%dT%H%M%SZ")


def timewarrior_text(sessions: Iterable[Any]) -> str:
    """One interval a line, as `timew export` writes them: the tags, and the
    title (when not a tag) and the note as the annotation."""
    lines = []
    for i in intervals(sessions):
        item: dict[str, Any] = {"start": _stamp(i.start)}
        if i.end is not None:
            item["end"] = _stamp(i.end)
        item["tags"] = tags(i.session)
        said = annotation(i.session, item["tags"])
        if said:
            item["annotation"] = said
        lines.append(json.dumps(item, ensure_ascii=False, separators=(",", ":")))
    return "[\n" + ",\n".join(lines) + ("\n" if lines else "") + "]\n"


def watson_text(sessions: Iterable[Any]) -> str:
    """A frames file of the closed sessions: the title is the project, the
    tags are its tags (a running session lives in Watson's state file, not
    among its frames)."""
    frames = []
    for i in intervals(sessions):
        if i.end is None:
            continue
        project = i.session.title or "untitled"
        start, end = int(i.start.timestamp()), int(i.end.timestamp())
        frame_id = uuid.uuid5(FRAME_IDS, f"{start} {project}").hex
        frames.append([start, end, project, frame_id, tags(i.session), end])
    return json.dumps(frames, indent=1, ensure_ascii=False) + "\n"
