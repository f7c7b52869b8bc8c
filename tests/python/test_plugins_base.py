import datetime
import inspect
import pathlib
import subprocess
import sys

import pytest

from quor_core.plugins import Audience, PlanSource


def test_base_classes_are_abstract():
    assert inspect.isabstract(PlanSource) and inspect.isabstract(Audience)
    with pytest.raises(TypeError):
        Audience("p", "i", {}, {}, pathlib.Path("/s"))


def test_subclass_keeps_the_contract_arguments():
    class Source(PlanSource):
        def get_plan(self, date: datetime.date):
            return None

    assert not inspect.isabstract(Source)
    source = Source("acme", "acme-work", {"url": "x"}, {"roles": []}, pathlib.Path("/state/acme-work"))
    assert source.id == "acme-work"
    assert source.plugin_name == "acme"
    assert source.config == {"url": "x"} and source.defaults == {"roles": []}
    assert source.state_dir == pathlib.Path("/state/acme-work")


def test_the_plugin_bases_are_reachable_from_the_package_without_an_import():
    code = ("import sys, quor_core\n"
            "assert 'quor_core.plugins' not in sys.modules  # off a front end's fast path\n"
            "print(quor_core.plugins.Audience.__name__, quor_core.plugins.PlanSource.__name__)\n")
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                            timeout=60)
    assert result.stdout == "Audience PlanSource\n", result.stderr
