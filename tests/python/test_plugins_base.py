import datetime
import inspect
import pathlib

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
