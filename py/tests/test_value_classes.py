"""TypeDefinition look-ups, the Bounds text forms, and the value classes' methods."""
import math

import pytest

import _py

c_int = _py.int_constant_internal
c_float = _py.float_constant_internal


def test_type_definition_by_name_and_id():
    float_type = _py.TypeDefinition.from_name("Float")
    assert (float_type.name, float_type.display_name, float_type.type_id) == ("Float", "Float", 140800401)
    assert isinstance(float_type.description, str)
    assert _py.TypeDefinition.from_id(140800401).name == "Float"
    assert _py.TypeDefinition.from_id(type_id=0x2C1C9C51).name == "Int"
    assert _py.TypeDefinition.from_name(name="Vector2f").display_name == "Vector 2 Float"
    # Static methods answer on an object too.
    assert float_type.from_name("IntList").type_id == 0xB7ED4FCB


@pytest.mark.parametrize("call, error, message", [
    (lambda: _py.TypeDefinition.from_name("float"), RuntimeError, "Unknown type definition: float"),
    (lambda: _py.TypeDefinition.from_name(""), RuntimeError, "Unknown type definition: "),
    (lambda: _py.TypeDefinition.from_name("\x1b\n" + "x" * 10_000_000), RuntimeError,
     "Unknown type definition: \\u{1b}\\n" + "x" * 992 + "... (9999008 more characters cut)"),
    (lambda: _py.TypeDefinition.from_id(0), RuntimeError, "Unknown type definition ID: 0"),
    (lambda: _py.TypeDefinition.from_id(2**64 - 1), RuntimeError,
     "Unknown type definition ID: 18446744073709551615"),
    (lambda: _py.TypeDefinition.from_name(1), TypeError,
     "argument 'name': 'int' object cannot be converted to 'PyString'"),
    (lambda: _py.TypeDefinition.from_id("1"), TypeError,
     "argument 'type_id': 'str' object cannot be interpreted as an integer"),
])
def test_type_definition_lookup_failures(call, error, message):
    with pytest.raises(error) as e:
        call()
    assert type(e.value) is error and str(e.value) == message


@pytest.mark.parametrize("call, error", [
    (lambda: _py.TypeDefinition.from_id(-1), OverflowError),
    (lambda: _py.TypeDefinition.from_id(2**64), OverflowError),
    (lambda: _py.TypeDefinition.from_name("\udc80"), UnicodeEncodeError),
])
def test_type_definition_unprefixed_failures(call, error):
    with pytest.raises(error) as e:
        call()
    assert not str(e.value).startswith("argument")


def test_attributes_are_read_only(run):
    t = _py.TypeDefinition.from_name("Int")
    with pytest.raises(AttributeError):
        t.name = "x"
    b = run(_py.bounds2i_from_x_y_width_height_internal(c_int(0), c_int(0), c_int(1), c_int(1))).as_bounds2i()
    with pytest.raises(AttributeError):
        b.x = 3
    with pytest.raises(AttributeError):
        b.extra = 3  # no instance dictionary


def test_input_node_takes_its_value_type(run):
    g = _py.input_internal(output_type=_py.TypeDefinition.from_name("Float"))
    assert isinstance(g, _py.Graph) and g.input_graphs() == []


def bounds(run, x, y, width, height):
    return run(_py.bounds2f_from_x_y_width_height_internal(c_float(x), c_float(y), c_float(width),
                                                            c_float(height))).as_bounds2f()


@pytest.mark.parametrize("x, y, width, height, text", [
    (1, 0, 3, 0.1, "Bounds(x=1, y=0, width=3, height=0.10000000149011612)"),
    (1e20, 0.5, 0, 2, "Bounds(x=100000002004087730000, y=0.5, width=0, height=2)"),
    (1e-7, -2.5, 1, 1, "Bounds(x=0.00000010000000116860974, y=-2.5, width=1, height=1)"),
    (0, 0, math.inf, 1, "Bounds(x=0, y=0, width=inf, height=1)"),
    (math.nan, 0, 1, 1, "Bounds(x=NaN, y=0, width=NaN, height=1)"),
])
def test_bounds_text_form(run, x, y, width, height, text):
    b = bounds(run, x, y, width, height)
    assert repr(b) == str(b) == text


def test_bounds_text_form_of_negative_zero(run):
    b = bounds(run, -0.0, 0, 0, 0)
    assert math.copysign(1, b.x) == -1
    assert repr(b).startswith("Bounds(x=-0, ")


@pytest.mark.parametrize("x, y, width, height, text", [
    (-3, 0, 10, 20, "Bounds2i(x=-3, y=0, width=10, height=20)"),
    (-2**31, 2**31 - 1, 0, 0, "Bounds2i(x=-2147483648, y=2147483647, width=0, height=0)"),
])
def test_bounds2i_text_form(run, x, y, width, height, text):
    b = run(_py.bounds2i_from_x_y_width_height_internal(c_int(x), c_int(y), c_int(width),
                                                         c_int(height))).as_bounds2i()
    assert repr(b) == text

