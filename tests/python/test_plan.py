"""The Plan class: construction, conversions, hints and the plan file text."""

import datetime
import inspect
import tomllib

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from quor_core import models

Plan = models.Plan
MARCH_1 = datetime.date(2025, 3, 1)


def hinted_plan() -> models.Plan:
    return Plan(
        "acme",
        MARCH_1,
        datetime.date(2025, 3, 31),
        roles=["engineer", "reviewer"],
        modes=["deep-work"],
        subjects=["checkout"],
        trackers={"PRJ-12": "Checkout redesign"},
    ).with_hints([{"title": "Checkout redesign", "role": "acme:engineer", "trackers": ["acme:PRJ-12"]}])


def test_signature_is_the_documented_one() -> None:
    assert Plan.__text_signature__ == (
        "(source, valid_from, valid_until=None, roles=..., modes=..., impacts=..., "
        "subjects=..., trackers=None, actions=..., objectives=...)"
    )
    assert list(inspect.signature(Plan).parameters)[:2] == ["source", "valid_from"]


def test_constructor_concatenates_alternative_lists() -> None:
    plan = Plan("s", MARCH_1, modes=["a"], actions=["b", "a"], impacts=("i",), objectives=["o"])
    assert plan.modes == ["a", "b", "a"]
    assert plan.impacts == ["i", "o"]
    assert plan.roles == [] and plan.subjects == [] and plan.trackers == {} and plan.hints == []
    assert plan.valid_until is None
    assert type(plan.valid_from) is datetime.date and plan.valid_from == MARCH_1


@pytest.mark.parametrize(
    ("kwargs", "error", "text"),
    [
        ({"source": 1, "valid_from": MARCH_1}, TypeError, "argument 'source'"),
        ({"source": "s", "valid_from": "2025-03-01"}, TypeError, "argument 'valid_from'"),
        ({"source": "s", "valid_from": datetime.datetime(2025, 3, 1)}, ValueError, ""),
        ({"source": "s", "valid_from": MARCH_1, "valid_until": "x"}, TypeError, "argument 'valid_until'"),
        ({"source": "s", "valid_from": MARCH_1, "roles": "engineer"}, TypeError, "argument 'roles'"),
        ({"source": "s", "valid_from": MARCH_1, "roles": None}, TypeError, "argument 'roles'"),
        ({"source": "s", "valid_from": MARCH_1, "actions": [1]}, TypeError, "argument 'actions'"),
        ({"source": "s", "valid_from": MARCH_1, "trackers": {"a": 1}}, TypeError, "argument 'trackers'"),
        ({"source": "s", "valid_from": MARCH_1, "trackers": [("a", "b")]}, TypeError, "argument 'trackers'"),
    ],
)
def test_constructor_refuses_wrong_arguments(kwargs: dict, error: type, text: str) -> None:
    with pytest.raises(error) as info:
        Plan(**kwargs)
    assert str(info.value).startswith(text)


def test_getters_return_copies() -> None:
    plan = hinted_plan()
    plan.roles.append("x")
    plan.trackers["new"] = "n"
    plan.hints[0]["title"] = "changed"
    assert plan.roles == ["engineer", "reviewer"]
    assert plan.trackers == {"PRJ-12": "Checkout redesign"}
    assert plan.hints[0]["title"] == "Checkout redesign"


def test_to_toml_writes_the_plan_file() -> None:
    assert hinted_plan().to_toml() == (
        'source = "acme"\n'
        'valid_from = "2025-03-01"\n'
        'valid_until = "2025-03-31"\n'
        'roles = ["engineer", "reviewer"]\n'
        'modes = ["deep-work"]\n'
        'subjects = ["checkout"]\n'
        "\n[trackers]\n"
        'PRJ-12 = "Checkout redesign"\n'
        "\n[[hints]]\n"
        'title = "Checkout redesign"\n'
        'role = "acme:engineer"\n'
        'trackers = ["acme:PRJ-12"]\n'
    )
    assert Plan("local", MARCH_1).to_toml() == 'source = "local"\nvalid_from = "2025-03-01"\n'


def test_as_dict_omits_empty_values() -> None:
    assert hinted_plan().as_dict() == {
        "source": "acme",
        "valid_from": "2025-03-01",
        "valid_until": "2025-03-31",
        "roles": ["engineer", "reviewer"],
        "modes": ["deep-work"],
        "subjects": ["checkout"],
        "trackers": {"PRJ-12": "Checkout redesign"},
        "hints": [{"title": "Checkout redesign", "role": "acme:engineer", "trackers": ["acme:PRJ-12"]}],
    }
    assert list(hinted_plan().as_dict()) == [
        "source", "valid_from", "valid_until", "roles", "modes", "subjects", "trackers", "hints"
    ]


texts = st.text(max_size=12)
text_lists = st.lists(texts, max_size=3)
hints = st.fixed_dictionaries(
    {"title": texts},
    optional={
        "role": st.one_of(st.none(), texts),
        "impact": texts,
        "mode": texts,
        "subject": texts,
        "trackers": text_lists,
    },
)
dates = st.dates(min_value=datetime.date(1000, 1, 1))


@settings(max_examples=150, deadline=None)
@given(
    source=texts,
    valid_from=dates,
    valid_until=st.one_of(st.none(), dates),
    lists=st.tuples(text_lists, text_lists, text_lists, text_lists),
    trackers=st.dictionaries(texts, texts, max_size=4),
    hint_list=st.lists(hints, max_size=3),
)
def test_every_written_text_reads_back_with_tomllib(
    source: str, valid_from: datetime.date, valid_until: datetime.date | None,
    lists: tuple, trackers: dict, hint_list: list,
) -> None:
    roles, modes, impacts, subjects = lists
    plan = Plan(source, valid_from, valid_until, roles, modes, impacts, subjects, trackers)
    plan = plan.with_hints(hint_list)
    assert tomllib.loads(plan.to_toml()) == plan.as_dict()


def test_from_dict_reverses_as_dict_without_hints() -> None:
    plan = hinted_plan()
    again = Plan.from_dict(plan.as_dict())
    assert again.hints == []
    assert again.as_dict() == {k: v for k, v in plan.as_dict().items() if k != "hints"}


@pytest.mark.parametrize(
    ("extra", "field", "expected"),
    [
        ({"roles": "engineer"}, "roles", []),
        ({"roles": ["a", 1]}, "roles", []),
        ({"subjects": ("x",)}, "subjects", ["x"]),
        ({"modes": 5, "actions": ["x"]}, "modes", ["x"]),
        ({"modes": ["m"], "actions": ["x"]}, "modes", ["m"]),
        ({"impacts": None, "objectives": ["o"]}, "impacts", ["o"]),
        ({"objectives": "o"}, "impacts", []),
        ({"trackers": {"a": 1}}, "trackers", {}),
        ({"trackers": ["a"]}, "trackers", {}),
        ({"trackers": {"a": "A"}}, "trackers", {"a": "A"}),
        ({"hints": [{"title": "t"}]}, "hints", []),
    ],
)
def test_from_dict_drops_values_of_the_wrong_shape(extra: dict, field: str, expected: object) -> None:
    plan = Plan.from_dict({"source": "s", "valid_from": "2025-03-01", **extra})
    assert getattr(plan, field) == expected


@pytest.mark.parametrize(
    ("data", "error"),
    [
        ({"valid_from": "2025-03-01"}, KeyError),
        ({"source": "s"}, KeyError),
        ({"source": 1, "valid_from": "2025-03-01"}, TypeError),
        ({"source": "s", "valid_from": MARCH_1}, TypeError),
        ({"source": "s", "valid_from": "2025-02-30"}, ValueError),
        ({"source": "s", "valid_from": "2025-03-01T00:00"}, ValueError),
        ({"source": "s", "valid_from": "2025-03-01", "valid_until": None}, TypeError),
        ({"source": "s", "valid_from": "2025-03-01", "valid_until": "soon"}, ValueError),
    ],
)
def test_from_dict_refuses_missing_and_bad_required_values(data: dict, error: type) -> None:
    with pytest.raises(error):
        Plan.from_dict(data)


def test_from_dict_needs_a_dict() -> None:
    with pytest.raises(TypeError, match="argument 'data'"):
        Plan.from_dict([("source", "s")])


def test_with_hints_replaces_hints_and_keeps_the_rest() -> None:
    plan = hinted_plan()
    replaced = plan.with_hints([{"title": "Review", "trackers": ["acme:PRJ-12"], "other": 1}])
    assert replaced.hints == [
        {"title": "Review", "role": None, "subject": None, "impact": None, "mode": None,
         "trackers": ["acme:PRJ-12"]}
    ]
    assert list(replaced.hints[0]) == ["title", "role", "subject", "impact", "mode", "trackers"]
    assert plan.hints[0]["title"] == "Checkout redesign"
    assert {k: v for k, v in replaced.as_dict().items() if k != "hints"} == {
        k: v for k, v in plan.as_dict().items() if k != "hints"
    }
    assert plan.with_hints([]).hints == []


@pytest.mark.parametrize(
    ("hints", "error", "text"),
    [
        ([{"role": "r"}], ValueError, "missing field `title`"),
        ([{"title": "ok"}, {"role": "r"}], ValueError, "missing field `title`"),
        ([{"title": 5}], ValueError, "invalid type"),
        ([{"title": "t", "trackers": "acme:PRJ-12"}], ValueError, "invalid type"),
        ([{"title": "t", "mode": 1}], ValueError, "invalid type"),
        (["title"], ValueError, "invalid type"),
        ("title", TypeError, "argument 'hints'"),
        (5, TypeError, "argument 'hints'"),
    ],
)
def test_with_hints_refuses_unreadable_hints(hints: object, error: type, text: str) -> None:
    plan = hinted_plan()
    with pytest.raises(error) as info:
        plan.with_hints(hints)
    assert str(info.value).startswith(text)
    assert plan.hints[0]["title"] == "Checkout redesign"


def test_id_and_str() -> None:
    assert Plan("Acme Corp.", MARCH_1).id() == "acme-corp"
    assert Plan("Crème Brûlée", MARCH_1).id() == "creme-brulee"
    assert str(Plan("acme", MARCH_1)) == 'Plan(source="acme", valid_from=2025-03-01)'
    assert str(Plan('a "b" \\ c\n', MARCH_1)) == 'Plan(source="a \\"b\\" \\\\ c\\n", valid_from=2025-03-01)'
    assert str(Plan("a\x01\x7f\x85b", MARCH_1)) == 'Plan(source="a\\u{1}\\u{7f}\\u{85}b", valid_from=2025-03-01)'
