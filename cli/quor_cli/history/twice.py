"""A day delivered from two machines before they synced.

Each machine recorded its send: the timesheet and the copy of the document
that went (timesheets/<audience>/<date>.json, .json.meta and .json.sent). The two records
differ, and a signed timesheet is never merged as text, so the merge keeps
this machine's record in place and the other machine's beside it, under the
same name ending in ".other", and says which day the audience received
twice. Anything else that does not merge still stops the sync.
"""
from __future__ import annotations

import os
import re

from .git import Git, HistoryError, failure

RECORD = re.compile(r"timesheets/([^/]+)/([0-9]{4}-[0-9]{2}-[0-9]{2})\.json(?:\.sent|\.meta)?")
OTHER = ".other"


def blob(git: Git, commit: str, path: str) -> str | None:
    done = git.run("rev-parse", "-q", "--verify", f"{commit}:{path}", check=False)
    return done.stdout.decode().strip() or None if done.returncode == 0 else None


def both_sent(git: Git, head: str, theirs: str, audience: str, day: str) -> bool:
    """Whether each side holds its own copy of what went, and no earlier
    double delivery of the day is still waiting to be settled."""
    sent = f"timesheets/{audience}/{day}.json.sent"
    return all(blob(git, c, sent) for c in (head, theirs)) and not any(
        blob(git, c, sent + OTHER) or blob(git, c, sent[:-len(".sent")] + OTHER)
        for c in (head, theirs))


def with_entries(git: Git, tree: str, entries: list[tuple[str, str]]) -> str:
    """`tree` with each (blob, path) of `entries` set, through an index of its own."""
    index = os.path.join(git.base, ".git", f"quor-twice-index-{os.getpid()}")
    env = {"GIT_INDEX_FILE": index}
    try:
        git.run("read-tree", tree, env=env)
        for blob_id, path in entries:
            git.run("update-index", "--add", "--cacheinfo", f"100644,{blob_id},{path}", env=env)
        done = git.run("write-tree", check=False, env=env)
        if done.returncode != 0:
            raise HistoryError(failure(("write-tree",), done))
        return done.stdout.decode().strip()
    finally:
        if os.path.exists(index):
            os.unlink(index)


def both_kept(git: Git, head: str, theirs: str, tree: str,
              stuck: list[str]) -> tuple[str, list[str]] | None:
    """The merged `tree` with both machines' records of each day delivered
    twice, and a note per day; None when `stuck` holds anything else."""
    days = {}
    for path in stuck:
        found = RECORD.fullmatch(path)
        if found is None:
            return None
        days[(found[1], found[2])] = True
    if not all(both_sent(git, head, theirs, audience, day) for audience, day in days):
        return None
    entries = []
    for path in stuck:
        ours, other = blob(git, head, path), blob(git, theirs, path)
        if ours is None or other is None:
            return None  # removed on one side: not a second delivery
        entries += [(ours, path), (other, path + OTHER)]
    notes = [f"timesheets/{audience}/{day}: {day} was delivered to {audience} from both "
             f"machines; both records are kept (the other machine's as "
             f"timesheets/{audience}/{day}.json.sent{OTHER}): tell {audience} which of the two "
             f"stands, then delete the {OTHER} files of that day"
             for audience, day in sorted(days)]
    return with_entries(git, tree, entries), notes
