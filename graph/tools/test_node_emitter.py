"""Tests of the node emitter: reserved words, per-item body slots, builders, and the check that
the constant kinds are the ones it knows how to store."""
import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import node_emitter  # noqa: E402


def node(name, inputs=(), method="m", has_builder=1):
    return {"name": name, "method": method, "has_builder": has_builder,
            "inputs": [dict(i) for i in inputs]}


def test_reserved_words_get_a_trailing_underscore():
    n = node("And", [{"name": "bool"}, {"name": "then"}])
    assert node_emitter.builder_signature(n) == "and_(const Graph& bool_, const Graph& then)"
    assert "Graph bool_;" in node_emitter.gen_node_structs([n])


@pytest.mark.parametrize("inputs,rule", [
    ([{"name": "stream"}, {"name": "item", "lazy": 1, "per_item": 1},
      {"name": "output", "lazy": 1, "per_item": 1}], ([1], 2)),
    ([{"name": "stream"}, {"name": "initial_accumulator"}, {"name": "accumulator", "lazy": 1, "per_item": 1},
      {"name": "item", "lazy": 1, "per_item": 1}, {"name": "output", "lazy": 1, "per_item": 1}], ([2, 3], 4)),
    ([{"name": "condition"}, {"name": "then", "lazy": 1}, {"name": "otherwise", "lazy": 1}], None),
])
def test_body_rule_takes_the_last_per_item_slot_as_the_body(inputs, rule):
    assert node_emitter.body_rule(node("K", inputs)) == rule


def test_only_six_constant_kinds_get_builders():
    constants = [node(name, method=None, has_builder=0) for name in node_emitter.CONSTANTS]
    declared = node_emitter.gen_builders_inc(constants)
    assert declared.count("static Graph") == 6
    assert "static Graph float_constant(float value);" in declared
    assert "color_profile_constant" not in declared


def test_an_unknown_constant_kind_is_refused():
    nodes = [node(name, method=None, has_builder=0) for name in node_emitter.CONSTANTS]
    nodes.append(node("HalfConstant", method=None, has_builder=0))
    with pytest.raises(ValueError, match="HalfConstant"):
        node_emitter.check(nodes)


@pytest.mark.parametrize("count,items,lengths", [
    (4, 311, [78, 78, 78, 77]),
    (2, 10, [5, 5]),
    (3, 2, [1, 1, 0]),
])
def test_parts_keep_order_and_differ_by_at_most_one(count, items, lengths):
    split = node_emitter.parts(list(range(items)), count)
    assert [len(p) for p in split] == lengths
    assert [i for p in split for i in p] == list(range(items))
