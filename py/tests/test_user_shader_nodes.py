"""The user-shader composition nodes from Python: each node on a small image, and its error texts."""
import pytest

import _py
from test_image_road import decode_png, encode_png

c_float = _py.float_constant_internal
c_str = _py.string_constant_internal

# One row of four opaque pixels, 8 bits.
SOURCE_ROW = [51, 102, 153, 255, 204, 153, 102, 255, 0, 255, 0, 255, 255, 0, 255, 255]


def _source():
    image = _py.image_from_bytes_internal(_py.bytes_constant_internal(encode_png(4, 1, [SOURCE_ROW], 8)))
    return _py.composition_from_image_internal(image)


def _dictionary(*entries):
    d = _py.dictionary_create_internal()
    for key, value in entries:
        d = _py.dictionary_add_internal(d, c_str(key), value)
    return d


def _point(x, y):
    return _py.point2f_from_components_internal(c_float(x), c_float(y))


def _bounds(x, y, width, height):
    return _py.bounds2f_from_x_y_width_height_internal(c_float(x), c_float(y), c_float(width),
                                                        c_float(height))


@pytest.fixture
def working(context):
    """sRGB as the working representation, once its node can run in this build."""
    graph = _py.color_representation_s_r_g_b_internal()
    try:
        graph.execute(context)
    except RuntimeError as e:
        if "is not built yet" in str(e):
            pytest.skip("the colour-representation nodes cannot run in this build")
        raise
    return graph


def _pixels(context, graph):
    _, _, depth, rows = decode_png(graph.execute(context).as_composition().to_image_bytes(context))
    scale = 255.0 if depth == 8 else 65535.0
    row = [v / scale for v in rows[0]]
    return [row[i:i + 4] for i in range(0, len(row), 4)]


def _assert_pixels(got, want):
    assert len(got) == len(want)
    for g, w in zip(got, want):
        assert g == pytest.approx(w, abs=1.5 / 255)


def _spacial(body, working, helpers=""):
    return _py.composition_spacial_effect_shader_internal(
        _source(), c_str(body), c_str(helpers), c_float(0.0), _dictionary(), working)


def test_each_node_renders_its_shader(context, working):
    same = _pixels(context, _spacial("return sample(position);", working))
    swapped = _py.composition_color_transformer_shader_internal(
        _source(), c_str("return vec4<f32>(input.g, input.r, input.b, input.a);"), c_str(""), working,
        working, _dictionary())
    _assert_pixels(_pixels(context, swapped), [[p[1], p[0], p[2], p[3]] for p in same])
    shifted = _spacial("return moved(position);", working,
                       "fn moved(p: vec2<f32>) -> vec4<f32> { return sample(p + vec2<f32>(1.0, 0.0)); }")
    _assert_pixels(_pixels(context, shifted), same[1:] + [[0, 0, 0, 0]])
    point = _py.composition_point_effect_shader_internal(
        _source(), c_str("return vec4<f32>(1.0, 0.0, 0.0, 1.0);"), c_str(""), _point(1.5, 0.5),
        c_float(0.5), _dictionary(), working)
    _assert_pixels(_pixels(context, point), [same[0], [1, 0, 0, 1], same[2], same[3]])
    freeform = _py.composition_freeform_shader_internal(
        c_str("return vec4<f32>(canvas_position.x / 4.0, 0.0, 0.0, 1.0);"), c_str(""),
        _bounds(0, 0, 3, 1), working, _dictionary())
    _assert_pixels(_pixels(context, freeform), [[0.125, 0, 0, 1], [0.375, 0, 0, 1], [0.625, 0, 0, 1]])


def test_dictionary_inputs_are_declared_by_key_whatever_the_insertion_order(context, working):
    for entries in ([("b", c_float(0.5)), ("a", c_float(0.25))], [("a", c_float(0.25)), ("b", c_float(0.5))]):
        freeform = _py.composition_freeform_shader_internal(
            c_str("return vec4<f32>(a, b, 0.0, 1.0);"), c_str(""), _bounds(0, 0, 1, 1), working,
            _dictionary(*entries))
        _assert_pixels(_pixels(context, freeform), [[0.25, 0.5, 0, 1]])


@pytest.mark.parametrize("make, message", [
    (lambda w: _py.composition_point_effect_shader_internal(
        _source(), c_str("return sample(position);"), c_str(""), _point(1, 1), c_float(-1.0), _dictionary(), w),
     "effect_radius must be finite and non-negative, got -1"),
    (lambda w: _py.composition_spacial_effect_shader_internal(
        _source(), c_str("return sample(position);"), c_str(""), c_float(float("inf")), _dictionary(), w),
     "max_displacement must be finite and non-negative, got inf"),
    (lambda w: _py.composition_freeform_shader_internal(
        c_str("return textureLoad(t, p, 0);"), c_str("fn f() { textureDimensions(t); }"), _bounds(0, 0, 1, 1),
        w, _dictionary()),
     "Custom shader uses forbidden function: textureLoad("),
    (lambda w: _py.composition_color_transformer_shader_internal(
        _source(), c_str("return input;"), c_str(""), w, w, _dictionary(("label", c_str("x")))),
     "Dictionary unexpected type: String"),
])
def test_builder_and_dictionary_errors(context, working, make, message):
    with pytest.raises(RuntimeError) as e:
        make(working).execute(context)
    assert message in str(e.value)


# A number stands in wherever a slot is not the one under test; the first wrong slot is reported.
@pytest.mark.parametrize("make, message", [
    (lambda: _py.composition_point_effect_shader_internal(
        c_float(1), c_str(""), c_str(""), _point(1, 1), c_float(1), _dictionary(), c_float(1)),
     "expected type Composition"),
    (lambda: _py.composition_point_effect_shader_internal(
        _source(), c_str(""), c_str(""), c_float(1), c_float(1), _dictionary(), c_float(1)),
     "expected type Point2f"),
    (lambda: _py.composition_spacial_effect_shader_internal(
        _source(), c_str(""), c_float(1), c_float(1), _dictionary(), c_float(1)),
     "expected type String"),
    (lambda: _py.composition_spacial_effect_shader_internal(
        _source(), c_str(""), c_str(""), c_float(1), c_float(1), c_float(1)),
     "expected type Dictionary"),
    (lambda: _py.composition_freeform_shader_internal(
        c_str(""), c_str(""), c_float(1), c_float(1), _dictionary()),
     "expected type Bounds2f"),
    (lambda: _py.composition_freeform_shader_internal(
        c_str(""), c_str(""), _bounds(0, 0, 1, 1), c_float(1), _dictionary()),
     "expected type ColorRepresentation"),
    (lambda: _py.composition_color_transformer_shader_internal(
        _source(), c_str(""), c_str(""), c_float(1), c_float(1), _dictionary()),
     "expected type ColorRepresentation"),
])
def test_slots_are_checked_in_order(context, make, message):
    with pytest.raises(RuntimeError) as e:
        make().execute(context)
    assert str(e.value) == "Invalid input: " + message
