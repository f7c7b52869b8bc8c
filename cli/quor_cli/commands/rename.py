"""`quor rename`: one vocabulary value renamed across all logs (and plans)."""
from __future__ import annotations

import json
import re
from typing import Any


from .. import front, logcheck, tomlread, vocab
from ..cmd import NOT_FOUND, BadParameter, UserError
from ..runtime import App


def plural(count: int, word: str) -> str:
    return f"{count} {word}{'' if count == 1 else 's'}"


def tracker_names(ws: Any, dates: list[Any]) -> dict[str, str]:
    """Tracker names for the rewritten logs' comments, from the plans of their days."""
    names: dict[str, str] = {}
    for date in sorted(set(dates)):
        names.update(ws.plans.get_trackers(date))
    return names


PLAN_KEYS = {"role": ("roles",), "mode": ("modes", "actions"), "impact": ("impacts", "objectives"),
             "subject": ("subjects",)}
STRING = re.compile(r'"(?:[^"\\\n]|\\.)*"|\'[^\'\n]*\'')


def rename_in_plan_text(text: str, field: str, old: str, new: str) -> str | None:
    """The plan file's text with `old` renamed to `new` in the field's list, every
    other byte (comments, layout, order) kept; None when the file lacks `old`."""
    document = tomlread.loads(text)
    prefix = f"{document.get('source')}:"
    old, new = (v[len(prefix):] if v.startswith(prefix) else v for v in (old, new))
    keys = [k for k in PLAN_KEYS[field] if k in document]
    if old == new or not keys or old not in document[keys[0]]:
        return None
    lines = text.splitlines(keepends=True)
    start = next(i for i, line in enumerate(lines)
                 if re.match(rf"\s*{keys[0]}\s*=", line))
    end, depth = start, 0
    while True:  # the lines of the (possibly multi-line) array
        depth += logcheck.bracket_depth(lines[end].split("=", 1)[1] if end == start
                                        else lines[end])
        if depth <= 0 or end + 1 == len(lines):
            break
        end += 1
    quoted = json.dumps(new, ensure_ascii=False)
    span = "".join(lines[start:end + 1])
    key, rest = span.split("=", 1)
    rest = STRING.sub(lambda m: quoted if tomlread.loads(f"v = {m.group(0)}")["v"] == old
                      else m.group(0), rest)
    renamed = "".join(lines[:start]) + key + "=" + rest + "".join(lines[end + 1:])
    expected = [new if v == old else v for v in document[keys[0]]]
    if tomlread.loads(renamed).get(keys[0]) != expected:
        raise UserError(f"Could not rename {old} in place; edit it by hand")
    return renamed


def rename_in_plans(ws: Any, field: str, old: str, new: str) -> int:
    """Renames a value in every plan file in place; all texts are prepared before
    any is written, so a file that cannot be renamed leaves every plan as it was."""
    import quor_core

    storage = quor_core.FileSystemStorage.at_path(ws.storage().base_dir())
    changed = {}
    for path in storage.list_files(storage.plan_dir(), "*.toml"):
        try:
            text = rename_in_plan_text(storage.read_string(path), field, old, new)
        except (ValueError, UserError) as exc:
            raise UserError(f"{path}: {exc}") from None
        if text is not None:
            changed[path] = text
    for path, text in changed.items():
        storage.write_string(path, text)
    return len(changed)


def rename(app: App, field: str, old: str, new: str, dry_run: bool, in_plans: bool) -> None:
    if old == new:
        raise BadParameter("OLD and NEW are the same value", param_hint="NEW")
    ws = app.ws
    counts, dates = ws.logs.get_field_usage_stats(field)
    plan_counts = ws.plans.get_field_usage_stats(field) if in_plans else {}
    plan_old = plan_counts.get(front.core().bare_value(old), 0)
    if not counts.get(old) and not plan_old:
        known = list(counts) + list(plan_counts)
        raise UserError(f"No session{' or plan' if in_plans else ''} has the {field} "
                        f"'{old}'.{front.core().did_you_mean(old, known)}", NOT_FOUND)
    days = dates.get(old, [])
    app.out.line(f"{field} '{old}': {plural(counts.get(old, 0), 'session')} on "
                 f"{plural(len(days), 'day')}" + (f", {plural(plan_old, 'use')} in plans"
                                                 if in_plans else ""))
    if counts.get(new):
        app.out.line(f"{field} '{new}' is already used by {plural(counts[new], 'session')}: "
                     "the two merge", style="yellow")
    if dry_run:
        app.out.line("Dry run: nothing changed.", style="dim")
        return
    logs_done, sessions_done = (0, 0)
    if counts.get(old):
        logs_done, sessions_done = ws.logs.replace_field_in_all_logs(
            field, old, new, tracker_names(ws, days))
    plans_done = rename_in_plans(ws, field, old, new) if in_plans else 0
    app.change(f"rename {field} {old} to {new} ({plural(logs_done, 'log')}"
               + (f", {plural(plans_done, 'plan')})" if in_plans else ")"))
    app.out.line(f"Renamed {field} '{old}' to '{new}' in {plural(sessions_done, 'session')} of "
                 f"{plural(logs_done, 'log')}" + (f" and {plural(plans_done, 'plan')}"
                                                   if in_plans else "") + ".", style="green")

