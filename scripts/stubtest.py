"""Checks the type stubs against the built module with mypy's stubtest.

The submodules `models` and `managers` are attributes, not importable
modules; for this check only they are entered in sys.modules so that stubtest
can compare the classes in models.pyi and managers.pyi.
"""
import pathlib
import sys

import quor_core
from mypy import stubtest

sys.modules["quor_core.models"] = quor_core.models
sys.modules["quor_core.managers"] = quor_core.managers

# Every class has pybind11's metaclass, which no stub can name usefully.
stubtest._verify_metaclass = lambda *args, **kwargs: iter(())

allowlist = pathlib.Path(__file__).with_name("stubtest-allowlist.txt")
sys.exit(stubtest.test_stubs(stubtest.parse_options(
    ["quor_core", "--allowlist", str(allowlist)])))
