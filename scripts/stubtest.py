"""Checks the type stubs against the built module with mypy's stubtest.

The submodules `models` and `managers` are attributes, not importable
modules, and their stubs are the private stub modules `_models` and
`_managers` (so that a type checker refuses `import quor_core.models` as the
interpreter does). For this check only they are entered in sys.modules under
those names, so that stubtest compares their classes.
"""
import pathlib
import sys

import quor_core
from mypy import stubtest

sys.modules["quor_core._models"] = quor_core.models
sys.modules["quor_core._managers"] = quor_core.managers

# Every class has pybind11's metaclass, which no stub can name usefully.
stubtest._verify_metaclass = lambda *args, **kwargs: iter(())

allowlist = pathlib.Path(__file__).with_name("stubtest-allowlist.txt")
sys.exit(stubtest.test_stubs(stubtest.parse_options(
    ["quor_core", "--allowlist", str(allowlist)])))
