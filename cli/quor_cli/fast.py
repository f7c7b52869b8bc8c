"""The `quor` entry point: the common command lines without importing click.

Importing click takes longer than a whole `quor status`, which runs at every
shell prompt of some users. So before click is imported:

- A command line of one of the frequent commands that is plainly understood
  (known options, their values, the arguments) runs the command directly,
  from the same declaration that click's command is built from (`cmd.py`).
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

from . import cmd

# Commands run without click when their command line is plain.
FAST = {"status", "day", "report", "start", "stop", "week", "month"}
HELP = ("-h", "--help")
# Option attributes the parser below reads; a command using others goes to click.
OPTION_KEYS = {"help", "metavar", "multiple", "is_flag", "default", "type", "show_default",
               "hidden"}
ARGUMENT_KEYS = {"required", "nargs", "metavar"}


class Unclear(Exception):
    """The command line is not one this parser is sure to read as click does."""


def option_dest(decls: tuple[str, ...]) -> str:
    """The parameter name click gives an option declared with `decls`."""
    named = [d for d in decls if d.isidentifier()]
    if named:
        return named[0]
    flags = sorted((d for d in decls if d.startswith("-")), key=lambda d: -(len(d) - len(
        d.lstrip("-"))))
    return flags[0].lstrip("-").replace("-", "_").lower()


class Parser:
    """A plain reader of one command's options and argument."""

    def __init__(self, command: cmd.Command) -> None:
        self.options: dict[str, tuple[str, dict]] = {}
        self.defaults: dict[str, object] = {}
        self.argument: tuple[str, dict] | None = None
        for kind, decls, attrs in command.params:
            if kind == "argument":
                if self.argument is not None or not set(attrs) <= ARGUMENT_KEYS:
                    raise Unclear
                name = decls[0].replace("-", "_").lower()
                self.argument = (name, attrs)
                self.defaults[name] = () if attrs.get("nargs") == -1 else None
                continue
            if not set(attrs) <= OPTION_KEYS or any("/" in d for d in decls):
                raise Unclear
            kind_type = attrs.get("type")
            if kind_type is not None and not (isinstance(kind_type, cmd.Choice)
                                              and kind_type.case_sensitive):
                raise Unclear
            dest = option_dest(decls)
            default = attrs.get("default")
            if attrs.get("is_flag"):
                if default:
                    raise Unclear
                default = False
            elif attrs.get("multiple"):
                default = tuple(default or ())
            self.defaults[dest] = default
            for decl in decls:
                if decl.startswith("-"):
                    self.options[decl] = (dest, attrs)

    def parse(self, args: list[str]) -> dict[str, object]:
        values = dict(self.defaults)
        positional: list[str] = []
        i = 0
        while i < len(args):
            arg = args[i]
            i += 1
            if not arg.startswith("-") or arg == "-":
                positional.append(arg)
                continue
            name, eq, attached = arg.partition("=") if arg.startswith("--") else (arg, "", "")
            if name not in self.options:
                raise Unclear
            dest, attrs = self.options[name]
            if attrs.get("is_flag"):
                if eq:
                    raise Unclear
                values[dest] = True
                continue
            if eq:
                value = attached
            elif i < len(args) and not args[i].startswith("-"):
                value = args[i]
                i += 1
            else:
                raise Unclear
            choice = attrs.get("type")
            if choice is not None and value not in choice.choices:
                raise Unclear
            if attrs.get("multiple"):
                values[dest] = (*values[dest], value)
            else:
                values[dest] = value
        if self.argument is None:
            if positional:
                raise Unclear
            return values
        name, attrs = self.argument
        if attrs.get("nargs") == -1:
            values[name] = tuple(positional)
        elif len(positional) > 1 or (not positional and attrs.get("required", True)):
            raise Unclear
        elif positional:
            values[name] = positional[0]
        return values


def root_split(argv: list[str]) -> tuple[str | None, str, list[str]]:
    """The root group's --ledger, the command's name and its arguments."""
    ledger = None
    i = 0
    while i < len(argv) and argv[i].startswith("-"):
        arg = argv[i]
        if arg in ("-L", "--ledger") and i + 1 < len(argv) and not argv[i + 1].startswith("-"):
            ledger, i = argv[i + 1], i + 2
        elif arg.startswith("--ledger="):
            ledger, i = arg[len("--ledger="):], i + 1
        else:
            raise Unclear
    if i >= len(argv):
        raise Unclear
    return ledger, argv[i], argv[i + 1:]


def error(message: str) -> int:
    from .output import echo

    echo(f"Error: {message}", sys.stderr)
    return 1


def run(argv: list[str]) -> int | None:
    """Runs a plain command line of a frequent command: its exit status, or
    None when click is to run it (nothing has been written then)."""
    try:
        ledger, name, args = root_split(argv)
        if name not in FAST:
            return None
        from .runtime import COMMANDS

        module = f"{__package__}.commands.{COMMANDS[name]}"
        __import__(module)  # (importlib costs an import of its own)
        command = getattr(sys.modules[module], name)
        if not isinstance(command, cmd.Command):
            return None
        values = Parser(command).parse(args)
    except Unclear:
        return None
    from . import runtime

    # The root group's option: its value, else QUOR_DIR's, as click reads the env var.
    ledger = ledger if ledger is not None else (os.environ.get("QUOR_DIR") or None)
    if ledger:
        os.environ["QUOR_DIR"] = ledger
    app = runtime.App(ledger)
    callback = command.callback
    try:
        with runtime.private_files():
            try:
                if not runtime.reads_only(name, args):
                    from .history import record

                    record.begin(name, args, app)
                if getattr(callback, "__quor_pass_app__", False):
                    callback(app, **values)
                else:
                    callback(**values)
            finally:
                runtime.finish(app)
                if app.recorder is not None:
                    from .history import record

                    record.end(name, args, app)
    except cmd.UsageError as exc:
        return usage_error(command, name, exc)
    except cmd.UserError as exc:
        return error(exc.message)
    except (EOFError, KeyboardInterrupt):
        from .output import echo

        echo("", sys.stderr)
        echo("Aborted!", sys.stderr)
        return 1
    except BrokenPipeError:
        raise
    except Exception as exc:
        import quor_core

        if isinstance(exc, quor_core.InternalError):
            return error(f"internal error: {runtime.one_line(exc)}")
        if isinstance(exc, runtime.user_errors()):
            return error(runtime.one_line(exc))
        raise
    return 0


def usage_error(command: cmd.Command, name: str, error: cmd.UsageError) -> int:
    """A usage error found while the command ran, shown by click with the
    command's usage, as the click command shows it (the line is not run again)."""
    from .app import cli

    root = cli.make_context("quor", [], resilient_parsing=True)
    ctx = command.to_click().make_context(name, [], parent=root, resilient_parsing=True)
    shown = cmd.as_click(error)
    shown.ctx = ctx
    shown.show()
    return shown.exit_code


# --- help ----------------------------------------------------------------------------------

def help_width() -> int:
    """The width click lays help out in: the terminal's, at most 80, less 2."""
    try:
        columns = int(os.environ["COLUMNS"])
    except (KeyError, ValueError):
        columns = 0
    if columns <= 0:
        try:
            columns = os.get_terminal_size(sys.__stdout__.fileno()).columns or 80
        except (AttributeError, ValueError, OSError):
            columns = 80
    return max(min(columns, 80) - 2, 50)


def _signature(directory: str, depth: int = 1) -> list[str]:
    """Name, size and change time of every source file under `directory`."""
    found = []
    try:
        entries = sorted(os.scandir(directory), key=lambda e: e.name)
    except OSError:
        return found
    for entry in entries:
        if entry.name.endswith(".py"):
            st = entry.stat()
            found.append(f"{entry.path}:{st.st_size}:{st.st_mtime_ns}")
        elif depth and entry.is_dir() and not entry.name.startswith(("_", ".")):
            found += _signature(entry.path, depth - 1)
    return found


def help_key(argv: list[str]) -> str:
    """What click's help text for `argv` depends on, in one line."""
    click_dir = next((os.path.join(p, "click") for p in sys.path
                      if os.path.isfile(os.path.join(p or ".", "click", "__init__.py"))), "")
    parts = [repr(argv), str(help_width()), sys.version, *_signature(os.path.dirname(__file__)),
             *_signature(click_dir, 0)]
    return repr(parts)


def help_file(argv: list[str]) -> str:
    import zlib

    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "quor", f"help-{zlib.crc32(repr(argv).encode()):08x}.txt")


def cacheable_help(argv: list[str]) -> bool:
    if not any(a in HELP for a in argv) or "--version" in argv:
        return False
    # (help runs no history step: a command's help only reads)
    return not any(a in ("-L", "--ledger") or a.startswith("--ledger=") for a in argv)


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
