"""Small graphs built, executed and read back through the module."""
import pytest

import _py

c_int = _py.int_constant_internal
c_float = _py.float_constant_internal


def int_input():
    return _py.input_internal(_py.TypeDefinition.from_name("Int"))


def int_range_stream(first, last):
    return _py.list_to_stream_internal(_py.int_range_internal(c_int(first), c_int(last)))


def test_arithmetic_chain(run):
    g = _py.int_add_internal(_py.int_multiply_internal(c_int(6), c_int(7)), _py.int_abs_internal(c_int(-8)))
    assert run(g).as_int() == 50
    half = _py.float_divide_internal(_py.int_to_float_internal(g), c_float(4))
    assert run(half).as_float() == 12.5


def test_stream_map_binds_each_item_to_the_input_node(run):
    item = int_input()
    squares = _py.stream_map_internal(int_range_stream(0, 4), item, _py.int_multiply_internal(item, item))
    result = run(_py.stream_collect_internal(squares))
    assert result.type_name() == "IntList"
    assert result.as_int_list() == [0, 1, 4, 9, 16]


def test_stream_filter_and_fold(run):
    item, total = int_input(), int_input()
    small = _py.stream_filter_internal(int_range_stream(1, 6), item, _py.int_less_than_internal(item, c_int(4)))
    assert run(_py.stream_collect_internal(small)).as_int_list() == [1, 2, 3]
    folded = _py.stream_fold_internal(int_range_stream(1, 4), c_int(100), total, item,
                                      _py.int_add_internal(total, item))
    assert run(folded).as_int() == 110


def test_if_evaluates_the_chosen_branch_only(run):
    failing = _py.int_abs_internal(_py.string_constant_internal("not an int"))
    chosen = _py.if_internal(_py.int_less_than_internal(c_int(1), c_int(2)), c_int(10), failing)
    assert run(chosen).as_int() == 10
    other = _py.if_internal(_py.bool_constant_internal(False), c_int(10), failing)
    with pytest.raises(RuntimeError) as e:
        run(other)
    assert str(e.value) == "Invalid input: expected type Int"


def test_a_list_built_item_by_item(run):
    values = _py.float_list_empty_internal()
    for x in (0.5, 1.25, 2.0):
        values = _py.list_append_internal(values, c_float(x))
    assert run(values).as_float_list() == [0.5, 1.25, 2.0]
    assert run(_py.list_length_internal(values)).as_int() == 3
    assert run(_py.list_get_internal(values, c_int(1))).as_float() == 1.25


def test_a_stream_read_by_two_nodes_fails_cold_or_warm(context):
    stream = int_range_stream(1, 3)
    both = _py.list_append_internal(_py.stream_collect_internal(stream), _py.stream_first_internal(stream))
    with pytest.raises(RuntimeError, match="^Stream had multiple dependencies$"):
        both.execute(_py.Context())
    # With the collected list already cached, the first-item reader alone would find the stream
    # free; the execution fails all the same.
    assert _py.stream_collect_internal(stream).execute(context).as_int_list() == [1, 2, 3]
    with pytest.raises(RuntimeError, match="^Stream had multiple dependencies$"):
        both.execute(context)
