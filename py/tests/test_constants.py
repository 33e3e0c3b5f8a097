"""The five constant functions: accepted values, what the node stores, conversion failures."""
import struct

import pytest

import _py


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


@pytest.mark.parametrize("value, stored", [
    (7, 7), (-1, -1), (2**32 + 5, 5), (2**31, -2**31), (-2**63, 0), (2**63 - 1, -1), (True, 1),
])
def test_int_constant_keeps_the_low_32_bits(run, value, stored):
    assert run(_py.int_constant_internal(value)).as_int() == stored


def test_int_constant_by_keyword_and_through_index(run):
    class Seven:
        def __index__(self):
            return 7
    assert run(_py.int_constant_internal(value=Seven())).as_int() == 7


@pytest.mark.parametrize("value, stored", [
    (3, 3.0), (0.1, f32(0.1)), (1e39, float("inf")), (-1e39, float("-inf")), (-0.0, -0.0),
])
def test_float_constant_rounds_to_32_bits(run, value, stored):
    assert run(_py.float_constant_internal(value)).as_float() == stored


def test_string_bool_and_bytes_constants(run):
    assert run(_py.string_constant_internal("héllo ✓")).as_string() == "héllo ✓"
    assert run(_py.string_constant_internal("")).as_string() == ""
    assert run(_py.bool_constant_internal(True)).as_bool() is True
    assert run(_py.bool_constant_internal(False)).as_bool() is False
    assert run(_py.bytes_constant_internal(b"")).type_name() == "Bytes"
    assert run(_py.bytes_constant_internal(b"\x00\xff")).type_name() == "Bytes"


def test_equal_values_make_distinct_nodes():
    assert _py.int_constant_internal(1).persistent_id() != _py.int_constant_internal(1).persistent_id()


PREFIXED_TYPE_ERRORS = [
    (_py.int_constant_internal, 1.5, "argument 'value': 'float' object cannot be interpreted as an integer"),
    (_py.int_constant_internal, "1", "argument 'value': 'str' object cannot be interpreted as an integer"),
    (_py.float_constant_internal, "1", "argument 'value': must be real number, not str"),
    (_py.string_constant_internal, b"x", "argument 'value': 'bytes' object cannot be converted to 'PyString'"),
    (_py.bool_constant_internal, 1, "argument 'value': 'int' object cannot be converted to 'PyBool'"),
    (_py.bool_constant_internal, None, "argument 'value': 'NoneType' object cannot be converted to 'PyBool'"),
    (_py.bytes_constant_internal, bytearray(b"x"),
     "argument 'value': 'bytearray' object cannot be converted to 'PyBytes'"),
    (_py.bytes_constant_internal, memoryview(b"x"),
     "argument 'value': 'memoryview' object cannot be converted to 'PyBytes'"),
]


@pytest.mark.parametrize("function, value, message", PREFIXED_TYPE_ERRORS)
def test_conversion_type_errors_name_the_parameter(function, value, message):
    with pytest.raises(TypeError) as e:
        function(value)
    assert type(e.value) is TypeError and str(e.value) == message


@pytest.mark.parametrize("function, value, error", [
    (_py.int_constant_internal, 2**63, OverflowError),
    (_py.int_constant_internal, -2**63 - 1, OverflowError),
    (_py.float_constant_internal, 10**400, OverflowError),
    (_py.string_constant_internal, "\ud800", UnicodeEncodeError),
])
def test_other_conversion_failures_pass_unchanged(function, value, error):
    with pytest.raises(error) as e:
        function(value)
    assert not str(e.value).startswith("argument")


def test_a_conversion_error_keeps_its_cause():
    cause = KeyError("inner")

    class Bad:
        def __index__(self):
            raise TypeError("bad index") from cause
    with pytest.raises(TypeError) as e:
        _py.int_constant_internal(Bad())
    assert str(e.value) == "argument 'value': bad index"
    assert e.value.__cause__ is cause


def test_a_type_error_subclass_is_not_rewritten():
    class Special(TypeError):
        pass

    class Bad:
        def __float__(self):
            raise Special("special")
    with pytest.raises(Special) as e:
        _py.float_constant_internal(Bad())
    assert str(e.value) == "special"


def test_numpy_style_boolean_scalars_are_read_through_bool(run):
    bool_ = type("bool_", (), {"__module__": "numpy", "__bool__": lambda self: True})
    assert run(_py.bool_constant_internal(bool_())).as_bool() is True
    elsewhere = type("bool_", (), {"__module__": "mynumpy", "__bool__": lambda self: True})
    with pytest.raises(TypeError) as e:
        _py.bool_constant_internal(elsewhere())
    assert str(e.value) == "argument 'value': 'bool_' object cannot be converted to 'PyBool'"
