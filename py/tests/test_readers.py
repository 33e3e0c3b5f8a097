"""Type readers: each accepts one value type; anything else is a RuntimeError with the
engine's text."""
import struct

import pytest

import _py

c_int = _py.int_constant_internal
c_float = _py.float_constant_internal


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def test_int_value(run):
    v = run(c_int(-7))
    assert v.type_name() == "Int"
    assert v.as_int() == -7
    with pytest.raises(RuntimeError) as e:
        v.as_float()
    assert str(e.value) == "Invalid input: expected type Float"
    assert v.as_int() == -7  # a failed read leaves the value readable


def test_float_value_is_widened_exactly(run):
    assert run(c_float(0.1)).as_float() == 0.10000000149011612


WRONG_READERS = [
    ("as_bool", "Bool"), ("as_int", "Int"), ("as_string", "String"), ("as_float_list", "FloatList"),
    ("as_int_list", "IntList"), ("as_composition", "Composition"), ("as_sequence", "Sequence"),
    ("as_profiled_color", "ProfiledColor"), ("as_profiled_color_list", "ProfiledColorList"),
    ("as_vector2i", "Vector2i"), ("as_vector2f", "Vector2f"), ("as_vector3f", "Vector3f"),
    ("as_rgba_color", "RGBAColor"), ("as_lmsa_color", "LMSA"), ("as_ok_lab_a", "OkLabA"),
    ("as_bounds2f", "Bounds2f"), ("as_bounds2i", "Bounds2i"), ("as_bounds2i_list", "Bounds2iList"),
]


@pytest.mark.parametrize("reader, expected", WRONG_READERS)
def test_every_reader_names_its_type_when_refusing(run, reader, expected):
    value = run(c_float(1.5))
    with pytest.raises(RuntimeError) as e:
        getattr(value, reader)()
    assert str(e.value) == f"Invalid input: expected type {expected}"


def test_readers_take_no_argument(run):
    with pytest.raises(TypeError):
        run(c_int(1)).as_int(1)


def test_null_value(run):
    assert run(_py.null_value_internal()).type_name() == "Null"


def test_int_lists(run):
    empty = run(_py.int_list_empty_internal())
    assert empty.type_name() == "IntList" and empty.as_int_list() == []
    listed = _py.list_append_internal(_py.list_append_internal(_py.int_list_empty_internal(), c_int(-3)), c_int(9))
    assert run(listed).as_int_list() == [-3, 9]
    with pytest.raises(RuntimeError) as e:
        run(c_int(1)).as_int_list()
    assert str(e.value) == "Invalid input: expected type IntList"


def test_float_lists(run):
    listed = _py.list_append_internal(_py.float_list_empty_internal(), c_float(0.1))
    assert run(listed).as_float_list() == [f32(0.1)]


def test_vectors(run):
    assert run(_py.vector2i_from_components_internal(c_int(-1), c_int(2))).as_vector2i() == (-1, 2)
    v2 = run(_py.vector2f_from_components_internal(c_float(0.5), c_float(0.1))).as_vector2f()
    assert v2 == (0.5, f32(0.1))
    v3 = run(_py.vector3f_from_components_internal(c_float(1), c_float(2), c_float(3))).as_vector3f()
    assert v3 == (1.0, 2.0, 3.0)


def test_bounds2i_reads_position_and_size(run):
    b = run(_py.bounds2i_from_x_y_width_height_internal(c_int(2), c_int(3), c_int(8), c_int(4))).as_bounds2i()
    assert isinstance(b, _py.Bounds2i)
    assert (b.x, b.y, b.width, b.height) == (2, 3, 8, 4)
    assert repr(b) == "Bounds2i(x=2, y=3, width=8, height=4)"


def test_bounds2f_reads_position_and_size(run):
    b = run(_py.bounds2f_from_x_y_width_height_internal(c_float(0.5), c_float(1.0), c_float(1.5),
                                                         c_float(3.0))).as_bounds2f()
    assert isinstance(b, _py.Bounds)
    assert (b.x, b.y, b.width, b.height) == (0.5, 1.0, 1.5, 3.0)


def test_list_readers_check_every_item(run):
    # Appending does not check the item's type; the reader does.
    mixed = _py.list_append_internal(_py.list_append_internal(_py.int_list_empty_internal(), c_int(1)),
                                     c_float(2.0))
    value = run(mixed)
    assert value.type_name() == "IntList"
    with pytest.raises(RuntimeError) as e:
        value.as_int_list()
    assert str(e.value) == "Invalid input: expected every item in GenericList to have type Int"
