"""Runs the Python tour of README.md, as written, against whatever `quor_core`
this interpreter imports: python run_tour.py README.md cli/quor_cli/audiences LEDGER.

The tour's /tmp/ledger becomes LEDGER (which must not exist yet). The tour takes
two things for granted that it does not show, and this runner supplies them
between its statements: once the workspace is open, the example outbox
audience as the ledger's one remote and a finished session in today's log; and,
while the event stream waits, a change to that log.
"""
import ast
import datetime
import pathlib
import re
import shutil
import sys
import threading

import quor_core
from quor_core import models


def tour_code(readme: pathlib.Path) -> str:
    section = readme.read_text(encoding="utf-8").split("\n## A short tour\n", 1)[1]
    found = re.search(r"```python\n(.*?)```", section, re.S)
    assert found, "README.md: no python block under 'A short tour'"
    return found.group(1)


def open_ledger(ws: quor_core.Workspace, examples: pathlib.Path, ledger: pathlib.Path) -> None:
    shutil.copytree(examples / "outbox", ledger / "plugins" / "outbox")
    (ledger / "remotes" / "outbox.toml").write_text(
        'id = "outbox"\nplugin = "outbox"\n\n[connection]\nactor = { name = "Ada" }\n')
    zone = ws.timezone()
    start = datetime.datetime.combine(ws.today(), datetime.time(0, 0), tzinfo=zone)
    session = models.Session(start, title="Tour", end=start + datetime.timedelta(minutes=1))
    ws.logs.write_log(models.Log(ws.today(), zone, [session]), {})


def keep_touching(path: pathlib.Path, done: threading.Event) -> None:
    text = path.read_bytes()
    while not done.wait(0.2):
        path.write_bytes(text)


def assigned(node: ast.stmt) -> set[str]:
    targets = node.targets if isinstance(node, ast.Assign) else []
    return {n.id for t in targets for n in ast.walk(t) if isinstance(n, ast.Name)}


def main() -> None:
    readme, examples, ledger = (pathlib.Path(a) for a in sys.argv[1:4])
    code = tour_code(readme).replace("/tmp/ledger", str(ledger))
    namespace: dict = {"__name__": "__tour__"}
    done = threading.Event()
    try:
        for node in ast.parse(code).body:
            try:
                exec(compile(ast.Module([node], []), "README tour", "exec"), namespace)
            except BaseException:
                print(f"README tour, line {node.lineno}: {ast.get_source_segment(code, node)}",
                      file=sys.stderr)
                raise
            names = assigned(node)
            if "ws" in names:
                open_ledger(namespace["ws"], examples, ledger)
            if "stream" in names:
                log = pathlib.Path(namespace["ws"].logs.log_file_path(namespace["ws"].today()))
                threading.Thread(target=keep_touching, args=(log, done), daemon=True).start()
    finally:
        done.set()
    print("tour done")


if __name__ == "__main__":
    main()
