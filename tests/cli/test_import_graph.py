"""No import cycle in the command's package, counting the imports inside
functions and those made by importlib with a computed name; imports under
`if TYPE_CHECKING:` never run and are left out."""
import ast
import pathlib

import pytest

PACKAGE = pathlib.Path(__file__).resolve().parents[2] / "cli" / "quor_cli"


def modules(root: pathlib.Path) -> dict[str, pathlib.Path]:
    """Dotted name -> file, for every module of the package at `root`."""
    found = {}
    for path in root.rglob("*.py"):
        parts = list(path.relative_to(root.parent).with_suffix("").parts)
        if parts[-1] == "__init__":
            parts.pop()
        found[".".join(parts)] = path
    return found


def package_of(name: str, path: pathlib.Path) -> str:
    return name if path.name == "__init__.py" else name.rpartition(".")[0]


def absolute(package: str, level: int, name: str | None) -> str:
    base = package.split(".")[: len(package.split(".")) - level + 1] if level else []
    return ".".join(base + ([name] if name else []))


class Imports(ast.NodeVisitor):
    """The names a module imports, as written or computed."""

    def __init__(self, package: str, known: set[str]) -> None:
        self.package = package
        self.known = known
        self.targets: set[str] = set()  # a module, or a prefix ending in "."
        self.texts: dict[str, str] = {}  # name -> the constant prefix of its f-string
        self.unresolved: list[int] = []

    def visit_If(self, node: ast.If) -> None:
        if isinstance(node.test, ast.Name) and node.test.id == "TYPE_CHECKING":
            for child in node.orelse:
                self.visit(child)
            return
        self.generic_visit(node)

    def visit_Import(self, node: ast.Import) -> None:
        self.targets.update(alias.name for alias in node.names)

    def visit_ImportFrom(self, node: ast.ImportFrom) -> None:
        base = absolute(self.package, node.level, node.module)
        for alias in node.names:  # a submodule, else a name the module `base` holds
            self.targets.add(f"{base}.{alias.name}" if f"{base}.{alias.name}" in self.known
                             else base)

    def visit_Assign(self, node: ast.Assign) -> None:
        prefix = self.prefix(node.value)
        if prefix is not None:
            for target in node.targets:
                if isinstance(target, ast.Name):
                    self.texts[target.id] = prefix
        self.generic_visit(node)

    def visit_Call(self, node: ast.Call) -> None:
        func = node.func
        called = func.attr if isinstance(func, ast.Attribute) else getattr(func, "id", "")
        if called in ("import_module", "__import__") and node.args:
            arg = node.args[0]
            prefix = self.texts.get(arg.id) if isinstance(arg, ast.Name) else self.prefix(arg)
            if prefix is None:
                self.unresolved.append(node.lineno)
            elif prefix.startswith("."):
                level = len(prefix) - len(prefix.lstrip("."))
                self.targets.add(absolute(self.package, level, prefix.lstrip(".")))
            else:
                self.targets.add(prefix)
        self.generic_visit(node)

    def prefix(self, node: ast.expr) -> str | None:
        """The text an import name starts with: all of a constant, the
        leading part of an f-string (`{__package__}` read as this package)."""
        if isinstance(node, ast.Constant) and isinstance(node.value, str):
            return node.value
        if not isinstance(node, ast.JoinedStr):
            return None
        text = ""
        for part in node.values:
            if isinstance(part, ast.Constant):
                text += part.value
            elif isinstance(part.value, ast.Name) and part.value.id == "__package__":
                text += self.package
            else:
                return text if text else None
        return text


def graph(root: pathlib.Path) -> tuple[dict[str, set[str]], list[str]]:
    """Each module's imports of modules of the package, and the imports whose
    name could not be read."""
    found = modules(root)
    edges: dict[str, set[str]] = {}
    unresolved = []
    for name, path in found.items():
        imports = Imports(package_of(name, path), set(found))
        imports.visit(ast.parse(path.read_text(encoding="utf-8")))
        unresolved += [f"{name}:{line}" for line in imports.unresolved]
        edges[name] = {other for target in imports.targets for other in found
                       if other != name and (other == target or (
                           target.endswith(".") and other.startswith(target)))}
    return edges, unresolved


def cycles(edges: dict[str, set[str]]) -> list[list[str]]:
    """The cycles a walk of the graph meets: at least one through each group
    of modules that import each other."""
    found, done = [], set()
    for start in sorted(edges):
        if start in done:
            continue
        path, on_path = [start], {start: 0}
        stack = [iter(sorted(edges[start]))]
        while stack:
            step = next(stack[-1], None)
            if step is None:
                done.add(path.pop())
                on_path.pop(next(reversed(on_path)))
                stack.pop()
            elif step in on_path:
                found.append(path[on_path[step]:] + [step])
            elif step not in done:
                on_path[step] = len(path)
                path.append(step)
                stack.append(iter(sorted(edges[step])))
        done.add(start)
    return found


def test_the_command_has_no_import_cycle():
    edges, unresolved = graph(PACKAGE)
    assert not unresolved, "an import whose name the check cannot read"
    # the commands' modules, imported by the name the command table gives
    assert {"quor_cli.commands.tracking", "quor_cli.commands.timesheet"} <= edges["quor_cli.table"]
    assert cycles(edges) == []


def write(root: pathlib.Path, files: dict[str, str]) -> pathlib.Path:
    for name, text in files.items():
        (root / "pkg" / name).parent.mkdir(parents=True, exist_ok=True)
        (root / "pkg" / name).write_text(text)
    return root / "pkg"


@pytest.mark.parametrize("files, cycle", [
    ({"__init__.py": "", "a.py": "from . import b\n", "b.py": "from .a import x\n"},
     ["pkg.a", "pkg.b", "pkg.a"]),
    ({"__init__.py": "", "a.py": "def f():\n    from .b import y\n",
      "b.py": "def g():\n    from . import a\n"},
     ["pkg.a", "pkg.b", "pkg.a"]),
    ({"__init__.py": "", "app.py": "import importlib\n"
      "def get(n):\n    m = f'{__package__}.sub.{n}'\n    return importlib.import_module(m)\n",
      "sub/__init__.py": "", "sub/cmd.py": "from ..app import get\n"},
     ["pkg.app", "pkg.sub.cmd", "pkg.app"]),
    ({"__init__.py": "", "a.py": "TYPE_CHECKING = False\nif TYPE_CHECKING:\n    from . import b\n",
      "b.py": "from . import a\n"},
     None),
])
def test_the_check_finds_a_cycle_however_it_is_written(tmp_path, files, cycle):
    edges, unresolved = graph(write(tmp_path, files))
    assert unresolved == []
    assert cycles(edges) == ([cycle] if cycle else [])


def test_a_name_it_cannot_read_is_reported(tmp_path):
    edges, unresolved = graph(write(tmp_path, {"__init__.py": "", "a.py": "import importlib\n"
                                               "def f(n):\n    return importlib.import_module(n)\n"}))
    assert unresolved == ["pkg.a:3"]
