"""The `quor` entry point: the common command lines without importing click.

Importing click takes longer than a whole `quor status`, which runs at every
shell prompt of some users. So before click is imported:

- A command line of one of the frequent commands that is plainly understood
  (known options, their values, the arguments) runs the command directly:
  the core's reader of the command table (the one click's commands are
  built from) reads it, and the one runner runs the body.
- `--help` is answered from a cache of click's own text, kept per command
  line and terminal width, and dropped when any source file of the command,
  click or Python changes.

Anything else (an option it does not know, a short option with its value
attached, `--`, completion, a usage error in a value) goes to click unchanged,
so that every message and exit status stays click's. QUOR_NO_FAST (any
non-empty value) sends every command line to click.
"""
from __future__ import annotations

import os
import sys

HELP = ("-h", "--help")

TYPE_CHECKING = False
if TYPE_CHECKING:
    from . import cmd


def run(argv: list[str]) -> int | None:
    """Runs a plain command line of a command the table marks fast: its exit
    status, or None when click is to run it (nothing has been written then)."""
    from . import table

    reading = table.read(argv)
    if reading is None:
        return None
    spec = table.entry(reading["command"])
    if spec is None or spec["front"] == "python" or spec["group"]:
        return None
    body = table.body(spec)
    if body is None:
        return None
    from . import cmd, running, runtime

    # The root group's option: its value, else QUOR_DIR's, as click reads the env var.
    ledger = reading["ledger"]
    ledger = ledger if ledger is not None else (os.environ.get("QUOR_DIR") or None)
    if ledger:
        os.environ["QUOR_DIR"] = ledger
    app = runtime.App(ledger)
    name = reading["command"]
    args = argv[reading["name_at"] + 1:]
    values = table.values(spec, reading)
    try:
        return running.run(app, name, args, lambda: body(app, **values))
    except cmd.UsageError as exc:
        return usage_error(name, exc)


def usage_error(name: str, error: cmd.UsageError) -> int:
    """A usage error found while the command ran, shown by click with the
    command's usage, as the click command shows it (the line is not run again)."""
    from . import cmd
    from .app import cli

    root = cli.make_context("quor", [], resilient_parsing=True)
    command = cli.get_command(root, name)
    assert command is not None
    ctx = command.make_context(name, [], parent=root, resilient_parsing=True)
    shown = cmd.as_click(error)
    shown.ctx = ctx
    shown.show()
    return shown.exit_code


# --- help ----------------------------------------------------------------------------------

def help_width() -> int:
    """The width click lays help out in: the terminal's (as tables read it),
    at most 80, less 2."""
    from quor_core.quor_core import _front

    try:
        fd = sys.__stdout__.fileno() if sys.__stdout__ is not None else -1
    except (ValueError, OSError):
        fd = -1
    return max(min(int(_front.terminal_width(fd)), 80) - 2, 50)


def _signature(directory: str, depth: int = 1) -> list[str]:
    """Name, size and change time of every source file under `directory`."""
    found = []
    try:
        entries = sorted(os.scandir(directory), key=lambda e: e.name)
    except OSError:
        return found
    for entry in entries:
        if entry.name.endswith((".py", ".so")):
            st = entry.stat()
            found.append(f"{entry.path}:{st.st_size}:{st.st_mtime_ns}")
        elif depth and entry.is_dir() and not entry.name.startswith(("_", ".")):
            found += _signature(entry.path, depth - 1)
    return found


def _package_dir(name: str) -> str:
    return next((os.path.join(p, name) for p in sys.path
                 if os.path.isfile(os.path.join(p or ".", name, "__init__.py"))), "")


def help_key(argv: list[str]) -> str:
    """What click's help text for `argv` depends on, in one line: the
    command's sources, click's, and the compiled module holding the table."""
    parts = [repr(argv), str(help_width()), sys.version, *_signature(os.path.dirname(__file__)),
             *_signature(_package_dir("click"), 0), *_signature(_package_dir("quor_core"), 0)]
    return repr(parts)


def help_file(argv: list[str]) -> str:
    import zlib

    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "quor", f"help-{zlib.crc32(repr(argv).encode()):08x}.txt")


def cacheable_help(argv: list[str]) -> bool:
    """Only `quor [COMMAND ...] --help`: after any option the flag could be
    that option's value (`-L --help status`, `start -n --help`), and the line
    would run the command rather than show help."""
    return bool(argv) and argv[-1] in HELP and not any(a.startswith("-") for a in argv[:-1])


def cached_help(argv: list[str]) -> str | None:
    try:
        with open(help_file(argv), encoding="utf-8") as f:
            key = f.readline()
            return f.read() if key == help_key(argv) + "\n" else None
    except (OSError, ValueError):
        return None


def render_help(argv: list[str]) -> int:
    """Runs click for a help command line, keeping its text when it is help."""
    import io

    from .app import cli

    out, err = io.StringIO(), io.StringIO()
    stdout, stderr = sys.stdout, sys.stderr
    sys.stdout, sys.stderr = out, err
    try:
        cli.main(argv, prog_name="quor")
        code = 0
    except SystemExit as exc:
        code = exc.code if isinstance(exc.code, int) else (0 if exc.code is None else 1)
    finally:
        sys.stdout, sys.stderr = stdout, stderr
    text = out.getvalue()
    if code == 0 and not err.getvalue() and text:
        store_help(argv, text)
    sys.stderr.write(err.getvalue())
    sys.stdout.write(text)
    sys.stdout.flush()
    return code


def store_help(argv: list[str], text: str) -> None:
    path = help_file(argv)
    try:
        os.makedirs(os.path.dirname(path), exist_ok=True)
        temporary = f"{path}.{os.getpid()}"
        with open(temporary, "w", encoding="utf-8") as f:
            f.write(help_key(argv) + "\n" + text)
        os.replace(temporary, path)
    except OSError:
        pass  # no cache: help is rendered each time


def answer(argv: list[str]) -> int | None:
    """The exit status of a command line answered here, or None for click."""
    if os.environ.get("QUOR_NO_FAST") or os.environ.get("_QUOR_COMPLETE"):
        return None
    if cacheable_help(argv):
        text = cached_help(argv)
        if text is None:
            return render_help(argv)
        sys.stdout.write(text)
        sys.stdout.flush()
        return 0
    return run(argv)


def teardown_needed() -> bool:
    """Whether leaving must run the interpreter's teardown: when something may
    be waiting for it (an atexit callback, another thread, a plugin's code,
    which the core loads through importlib.util)."""
    import atexit

    if atexit._ncallbacks():
        return True
    if "importlib.util" in sys.modules or "quor_core.plugins" in sys.modules:
        return True
    threading = sys.modules.get("threading")
    return threading is not None and threading.active_count() > 1


def leave(code: int) -> None:
    """Ends a command answered here. The interpreter's teardown (collecting
    and freeing every object and module, a few milliseconds, more than a
    whole `quor status` of its own work) is skipped when nothing waits for
    it; what was written is flushed first, as the teardown would."""
    try:
        sys.stdout.flush()
        sys.stderr.flush()
    except BrokenPipeError:
        broken_pipe()
    if teardown_needed():
        sys.exit(code)
    os._exit(code)


def broken_pipe() -> None:
    """The reader went away (`quor status | head`): stop quietly."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, sys.stdout.fileno())
    sys.exit(1)


def main() -> None:
    # A short command makes few objects and no lasting cycles: the collector
    # would only walk the imported modules' objects, several times over.
    import gc

    gc.disable()
    try:
        code = answer(sys.argv[1:])
    except BrokenPipeError:
        broken_pipe()
    if code is not None:
        leave(code)
    gc.enable()  # click's commands include long-running ones (watch)
    from .app import main as click_main

    click_main()
