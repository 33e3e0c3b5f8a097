#!/usr/bin/env python3
"""Builds a small graph with the `_py` module, executes it and prints what it computed.

Run with the built module on the path:
    PYTHONPATH=build/py /usr/bin/python3 demo/graph_demo.py
"""
import _py


def number_graph():
    # (6 * 7) + |-8|
    product = _py.int_multiply_internal(_py.int_constant_internal(6), _py.int_constant_internal(7))
    return _py.int_add_internal(product, _py.int_abs_internal(_py.int_constant_internal(-8)))


def squares_graph(last):
    # The squares of 0 to `last` (the range includes both ends): a stream of the range, a map
    # whose body squares the item bound to the Input node, collected back into a list.
    numbers = _py.list_to_stream_internal(
        _py.int_range_internal(_py.int_constant_internal(0), _py.int_constant_internal(last)))
    item = _py.input_internal(_py.TypeDefinition.from_name("Int"))
    square = _py.int_multiply_internal(item, item)
    return _py.stream_collect_internal(_py.stream_map_internal(numbers, item, square))


def list_graph():
    # A list built item by item, then its length.
    values = _py.float_list_empty_internal()
    for x in (0.5, 1.25, 2.0):
        values = _py.list_append_internal(values, _py.float_constant_internal(x))
    return values, _py.list_length_internal(values)


def main():
    context = _py.Context()
    print("numbers:", number_graph().execute(context).as_int())
    squares = squares_graph(5).execute(context)
    print("squares:", squares.type_name(), squares.as_int_list())
    values, length = list_graph()
    print("list:", values.execute(context).as_float_list(), "length", length.execute(context).as_int())
    try:
        _py.int_abs_internal(_py.string_constant_internal("x")).execute(context)
    except RuntimeError as error:
        print("a type mismatch fails at execution:", error)


if __name__ == "__main__":
    main()
