"""What imported records become in the ledger, checked as `quor track` checks.

Each record is placed in the ledger's zone (its instant kept), split at
midnight, given its plan values from the day's plans, and checked against
its day's timeline (the stored sessions and those imported before it) with
the checks of every change. A record whose every piece the ledger already
holds (same start, end and title) is counted as already there, so that
importing a history twice adds nothing; one that ended since a running
import is a sync: it ends the running session it became (same start and
title) instead of adding a second copy. A peer's tags are the session's
trackers of the source "tags" ("tags:meeting"), every tag as written, so that
a total per tag and the way back out (`quor export`) keep them. Nothing is
written here: `write` stores each day that gains or ends sessions with one
change of that day's log.
"""
from __future__ import annotations

import datetime
from typing import Any, Callable, Iterable

import quor_core
from quor_core import models

from . import front, recording
from .cmd import CONFLICT, UserError
from .importers import Record

FIELDS = recording.FIELDS
TAG_SOURCE: str = quor_core._report.TAG_SOURCE  # "tags": a peer's tags are its trackers


class Timed:
    """A piece's times and title: what tells a session the ledger already
    holds, without the core's conversions on every access."""

    __slots__ = ("start", "end", "title", "t0", "t1")

    def __init__(self, start: datetime.datetime, end: datetime.datetime | None,
                 title: str | None) -> None:
        self.start, self.end, self.title = start, end, title
        self.t0, self.t1 = start.timestamp(), None if end is None else end.timestamp()

    def key(self) -> tuple:
        return (self.t0, self.t1, self.title)


class Vocabulary:
    """A day's plan values, indexed by qualified value and by bare name."""

    def __init__(self, data: dict[str, Any], roles: list[str]) -> None:
        self.data = data
        self.roles = roles
        known = {"role": data["roles"] + roles, "subject": data["subjects"],
                 "mode": data["modes"], "impact": data["impacts"],
                 "tracker": list(data["trackers"])}
        self.index: dict[str, list[tuple[str, str]]] = {}
        for field, values in known.items():
            for value in dict.fromkeys(values):
                self.index.setdefault(value, []).append((field, value))
                if ":" in value:
                    bare = front.core().bare_value(value)
                    self.index.setdefault(bare, []).append((field, value))

    def lookup(self, tag: str, client: str | None) -> tuple[str, str] | None:
        """The one (field, value) `tag` names, the client's plan first; None
        for a tag that names none, or several."""
        hits = self.index.get(f"{client}:{tag}", []) if client else []
        hits = hits or self.index.get(tag, [])
        if client and len(hits) > 1:
            source = front.core().value_source
            hits = [h for h in hits if source(h[1]) == client] or hits
        return hits[0] if len(hits) == 1 else None


class Day:
    """One day of the ledger as the import sees it."""

    def __init__(self, log: Any) -> None:
        self.log = log
        self.sessions = list(log.timeline)  # the stored ones, then those added
        self.keys = {Timed(s.start, s.end, s.title).key() for s in self.sessions}
        self.added: list[tuple[float, Any]] = []  # the new Sessions, by their start
        self.ended: dict[float, Any] = {}  # stored running Sessions ended, by their start

    def running(self, timed: Timed) -> Any | None:
        """The stored running session a closed piece ends: same start and title."""
        if timed.end is None:
            return None
        for s in self.sessions:
            if s.end is None and s.start.timestamp() == timed.t0 and s.title == timed.title:
                return s
        return None

    def end(self, running: Any, session: Any, timed: Timed) -> None:
        self.sessions = [session if s is running else s for s in self.sessions]
        self.keys.discard(Timed(running.start, None, running.title).key())
        self.keys.add(timed.key())
        self.ended[timed.t0] = session


class Importer:
    """Plans an import: the sessions of each day, what is already there, and
    the records refused with their reason."""

    def __init__(self, ws: Any, options: dict[str, Any]) -> None:
        self.ws, self.options = ws, options
        self.zone, self.now, self.today = ws.timezone(), ws.now(), ws.today()
        self.roles = [r.name for r in ws.config().roles]
        self.days: dict[datetime.date, Day] = {}
        self._vocab: dict[datetime.date, Vocabulary] = {}
        self._mapped: dict[tuple, dict[str, Any]] = {}
        self._shared: dict[tuple, Vocabulary] = {}
        self.new = self.already = self.ended = 0
        # ((file, line), why) of each record refused, and of each value
        # outside the plans recorded with force.
        self.refused: list[tuple[tuple[str, int | None], str]] = []
        self.outside: list[tuple[tuple[str, int | None], str]] = []
        # Records with seconds, whose times the minutes of the log files round;
        # and those shorter than a minute, which leaves them no time at all.
        self.rounded = 0
        self.too_short: list[tuple[tuple[str, int | None], str]] = []
        self._running = None
        # Today's log first: reading it carries a session left running over
        # midnight into today, which changes yesterday's file too.
        self.day(self.today)

    def day(self, date: datetime.date) -> Day:
        if date not in self.days:
            self.days[date] = Day(self.ws.logs.get_log(date))
        return self.days[date]

    def vocabulary(self, date: datetime.date) -> Vocabulary:
        """The day's plan values; days whose plans offer the same share one."""
        if date not in self._vocab:
            data = self.ws.plans.get_start_data(date)
            key = (tuple(data["roles"]), tuple(data["subjects"]), tuple(data["modes"]),
                   tuple(data["impacts"]), tuple(sorted(data["trackers"].items())))
            if key not in self._shared:
                self._shared[key] = Vocabulary(data, self.roles)
            self._vocab[date] = self._shared[key]
        return self._vocab[date]

    def add_all(self, records: Iterable[Record], step: Callable[[], None] | None = None) -> None:
        for record in sorted(records, key=lambda r: r.start.timestamp()):
            self.add(record)
            if step:
                step()

    def add(self, record: Record) -> None:
        where = record.where
        if not self.to_minutes(record):
            return
        try:
            pieces = self.pieces(record)
            fresh = [p for p in pieces if p[1].key() not in self.day(p[0]).keys]
            if not fresh:
                self.already += 1
                return
            if record.end is None:
                self.check_running(pieces[0][1].start)
            ending = [(date, self.ending(date, running, timed))
                      for date, timed, _ in fresh
                      if (running := self.day(date).running(timed)) is not None]
            ended = {id(timed) for _, (_, _, timed) in ending}
            planned = [(date, self.session(date, record, timed, values, where))
                       for date, timed, values in fresh if id(timed) not in ended]
        except UserError as exc:
            self.refused.append((where, exc.message))
            return
        for date, (running, session, timed) in ending:
            self.day(date).end(running, session, timed)
        for date, (session, timed) in planned:
            day = self.day(date)
            day.added.append((timed.t0, session))
            day.sessions.append(session)
            day.keys.add(timed.key())
        if planned:
            self.new += 1
        else:
            self.ended += 1

    def ending(self, date: datetime.date, running: Any, timed: Timed) -> tuple[Any, Any, Timed]:
        """The running session ended where the piece ends, checked against the
        rest of its day as a change is."""
        session = running.with_end(timed.end)
        others = [s for s in self.day(date).sessions if s is not running]
        refusal = front.core().timeline_refusal(others, [session], self.now,
                                                self.options.get("allow_overlap", False))
        if refusal is not None:
            raise UserError(refusal)
        return running, session, timed

    def to_minutes(self, record: Record) -> bool:
        """Rounds the record's times to the nearest minute, as the log files keep
        them; False for an interval that leaves no minute."""
        start, end = minute(record.start), None if record.end is None else minute(record.end)
        if (start, end) == (record.start, record.end):
            return True
        self.rounded += 1
        if end is not None and end <= start < record.end:
            self.too_short.append((record.where, f"{seconds(record)} s is less than the minute "
                                                 f"the ledger keeps: left out"))
            return False
        record.start, record.end = start, end
        return True

    def pieces(self, record: Record) -> list[tuple[datetime.date, Timed, dict[str, Any]]]:
        """The record cut at midnight in the ledger's zone, each piece with the
        values its day's plans give it; a running record runs in its last piece."""
        start = record.start.astimezone(self.zone)
        if record.end is None:
            end = max(start, self.now.astimezone(self.zone).replace(microsecond=0))
        else:
            end = record.end.astimezone(self.zone)
        if end <= start or end.date() == start.date():
            cut = [(start, end)]  # most intervals: no midnight to cut at
        else:
            cut = front.core().split_at_midnight(start, end)
        out = []
        for i, (a, b) in enumerate(cut):
            values = self.mapped(a.date(), record)
            b = None if record.end is None and i == len(cut) - 1 else b
            out.append((a.date(), Timed(a, b, values["title"]), values))
        return out

    def check_running(self, start: datetime.datetime) -> None:
        """A running interval is imported only while nothing else runs in quor."""
        if self._running is None:
            chain = recording.chain(self.ws, self.ws.logs.get_log(self.ws.today()))
            self._running = chain[0][1] if chain else False
        running = self._running
        if running and running.start.timestamp() != start.timestamp():
            raise UserError(f"{recording.named(running)} runs in quor since "
                            f"{recording.when_text(running.start, self.ws.today())}: the "
                            f"running interval is not imported; stop that session first",
                            CONFLICT)

    def session(self, date: datetime.date, record: Record, timed: Timed, values: dict[str, Any],
                where: tuple) -> tuple[Any, Timed]:
        values = dict(values)
        self.explicit(date, record, values, where)
        session = models.Session(timed.start, end=timed.end, title=values.get("title"),
                                 role=values.get("role"), subject=values.get("subject"),
                                 mode=values.get("mode"), impact=values.get("impact"),
                                 trackers=list(values.get("trackers") or []),
                                 note=values.get("note"))
        refusal = front.core().timeline_refusal(self.day(date).sessions, [session], self.now,
                                                self.options.get("allow_overlap", False))
        if refusal is not None:
            raise UserError(refusal)
        return session, timed

    def mapped(self, date: datetime.date, record: Record) -> dict[str, Any]:
        """The title, note, fields and trackers the record's words give on `date`:
        a tag that names one plan value fills that field. A history repeats its
        words: each set is mapped once per vocabulary."""
        words = self.vocabulary(date)
        key = (id(words), record.title, tuple(record.tags), record.note, record.client,
               record.title_from_tags, record.tags_in_note)
        found = self._mapped.get(key)
        if found is None:
            found = self._mapped[key] = self._map(words, record)
        return found

    def _map(self, words: Vocabulary, record: Record) -> dict[str, Any]:
        filled: dict[str, Any] = {f: None for f in FIELDS}
        filled["trackers"] = []
        rest = []
        for tag in record.tags:
            hit = None if self.options.get("no_plan_tags") else words.lookup(tag, record.client)
            if hit and hit[0] == "tracker":
                filled["trackers"].append(hit[1])
            elif hit and filled[hit[0]] is None:
                filled[hit[0]] = hit[1]
            else:
                rest.append(tag)
        source = front.core().value_source
        named = {source(v) for v in [*filled["trackers"], *filled.values()]
                 if isinstance(v, str)} | {record.client}
        rest = [t for t in rest if t not in named]  # a tag naming the client the values carry
        title = record.title
        if title is None and record.title_from_tags and rest:
            title = rest.pop(0)
        kept = self.options.get("tags_as") or "tracker"
        if kept == "tracker" and record.tags_in_note:
            # Every tag as the peer wrote it, also one that became the title or
            # filled a field: totals per tag and the way back out need them all.
            tags = [f"{TAG_SOURCE}:{t}" for t in record.tags if t]
            filled["trackers"] = list(dict.fromkeys(filled["trackers"] + tags))
        noted = rest if record.tags_in_note and kept == "note" else []
        note = "; ".join(x for x in (record.note, ", ".join(noted)) if x) or None
        return dict(filled, title=title, note=note)

    def explicit(self, date: datetime.date, record: Record, values: dict[str, Any],
                 where: tuple) -> None:
        """The values the source or the options put in a field, checked against
        the day's plans as typed ones are: one the plans lack is refused, or
        with force recorded and listed."""
        given = dict(record.fields, **self.options.get("fields", {}))
        if not given:
            return
        words = self.vocabulary(date)
        check = {f: given.get(f) or values[f] for f in FIELDS}
        check["trackers"] = list(dict.fromkeys(values["trackers"] + list(given.get("trackers")
                                                                          or [])))
        rules = front.core()
        refusal = rules.resolve_values(check, words.data, words.roles, False)
        if refusal is not None:
            message, reason = refusal
            if not self.options.get("force"):
                raise UserError(message)
            self.outside.append((where, reason))
            rules.resolve_values(check, words.data, words.roles, True)
        values.update(check)


def minute(moment: datetime.datetime) -> datetime.datetime:
    """The nearest whole minute (half a minute rounds up), in the moment's zone."""
    if not moment.second and not moment.microsecond:
        return moment
    stamp = moment.timestamp()
    whole = (stamp + 30) // 60 * 60
    if whole == stamp:
        return moment
    return datetime.datetime.fromtimestamp(whole, moment.tzinfo)


def seconds(record: Record) -> int:
    return int(record.end.timestamp() - record.start.timestamp()) if record.end else 0


def write(ws: Any, importer: Importer) -> int:
    """Stores every day that gains or ends sessions in one batch: each day's log is
    checked against its stored file before any is written. The number of
    days written."""
    dates = [d for d in sorted(importer.days)
             if importer.days[d].added or importer.days[d].ended]
    logs = []
    for date in dates:
        day = importer.days[date]
        added = [s for _, s in sorted(day.added, key=lambda pair: pair[0])]
        if day.log.timeline:
            stored = [day.ended.get(s.start.timestamp(), s) if s.end is None else s
                      for s in day.log.timeline]
            added = sorted([*stored, *added], key=lambda s: s.start.timestamp())
        logs.append(day.log.with_timeline(added))
    if logs:
        ws.logs.write_logs(logs, [importer.vocabulary(d).data["trackers"] for d in dates])
    return len(logs)
