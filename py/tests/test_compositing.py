"""Crops, placements, turns, opacity, RGBA maps and blends from Python, on small PNGs."""
import pytest

import _py
from test_image_road import decode_png, encode_png

F = _py.float_constant_internal
STEP = 1.0 / 255

# A 3 x 2 image of six opaque colours, A B C over D E F (8-bit samples).
COLOURS = {
    "A": (200, 30, 30, 255), "B": (30, 180, 40, 255), "C": (40, 50, 220, 255),
    "D": (240, 240, 240, 255), "E": (20, 20, 20, 255), "F": (230, 220, 40, 128),
}


def grid_png(letters, columns):
    rows = [sum((list(COLOURS[c]) for c in letters[r:r + columns]), [])
            for r in range(0, len(letters), columns)]
    return encode_png(columns, len(rows), rows, 8)


def composition(png_bytes):
    return _py.composition_from_image_internal(
        _py.image_from_bytes_internal(_py.bytes_constant_internal(png_bytes)))


def pixels(context, graph):
    """(width, height, list of RGBA pixels in 0..1) of the rendered composition."""
    width, height, depth, rows = decode_png(
        graph.execute(context).as_composition().to_image_bytes(context))
    scale = 255.0 if depth == 8 else 65535.0
    flat = [v / scale for row in rows for v in row]
    return width, height, [tuple(flat[i:i + 4]) for i in range(0, len(flat), 4)]


def unit(letter):
    return tuple(v / 255 for v in COLOURS[letter])


def translation(x, y):
    return _py.transform2_translation_internal(
        _py.transform2_identity_internal(), _py.vector2f_from_components_internal(F(x), F(y)))


def to_linear(v):
    return v ** (1 / 0.45455)


def to_encoded(v):
    return v ** 0.45455


SOURCE = composition(grid_png("ABCDEF", 3))


@pytest.mark.parametrize("node, columns, grid", [
    (_py.composition_flip_horizontal_internal, 3, "CBAFED"),
    (_py.composition_rotate180_internal, 3, "FEDCBA"),
    (_py.composition_flip_vertical_internal, 3, "DEFABC"),
    (_py.composition_rotate90_clockwise_internal, 2, "DAEBFC"),
    (_py.composition_rotate90_counter_clockwise_internal, 2, "CFBEAD"),
])
def test_orientation_nodes_move_every_pixel(context, node, columns, grid):
    width, height, got = pixels(context, node(SOURCE))
    assert (width, height) == (columns, 6 // columns)
    for letter, pixel in zip(grid, got):
        assert pixel == pytest.approx(unit(letter), abs=STEP / 2), letter


def test_crop_keeps_the_rectangle(context):
    rect = _py.bounds2f_from_x_y_width_height_internal(F(1), F(0), F(2), F(2))
    width, height, got = pixels(context, _py.composition_crop_internal(SOURCE, rect))
    assert (width, height) == (2, 2)
    for letter, pixel in zip("BCEF", got):
        assert pixel == pytest.approx(unit(letter), abs=STEP / 2), letter


def test_transform_moves_over_transparent(context):
    width, height, got = pixels(context, _py.composition_transform_internal(SOURCE, translation(1, 0)))
    assert (width, height) == (4, 2)
    assert got[0][3] == 0 and got[4][3] == 0
    for letter, pixel in zip("ABCDEF", got[1:4] + got[5:8]):
        assert pixel == pytest.approx(unit(letter), abs=STEP), letter


def test_opacity_scale_halves_alpha_only(context):
    _, _, got = pixels(context, _py.composition_opacity_scale_internal(SOURCE, F(0.5)))
    for letter, pixel in zip("ABCDEF", got):
        want = unit(letter)
        assert pixel == pytest.approx(want[:3] + (want[3] / 2,), abs=STEP), letter


def test_linear_transform_weighs_input_channels_into_output_channels(context):
    # entry_r_c is the weight of input channel r in output channel c: green and red swapped.
    entries = [[0, 1, 0, 0], [1, 0, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]
    graph = _py.composition_linear_transform_internal(
        SOURCE, *(F(entries[r][c]) for r in range(4) for c in range(4)))
    _, _, got = pixels(context, graph)
    for letter, pixel in zip("ABCDEF", got):
        r, g, b, a = unit(letter)
        assert pixel == pytest.approx((g, r, b, a), abs=2 * STEP), letter


FOREGROUND = (0.8, 0.2, 0.5, 0.5)
BACKGROUND = (0.3, 0.6, 0.4, 1.0)


def _one_pixel(colour):
    return composition(encode_png(1, 1, [[round(v * 255) for v in colour]], 8))


def _linear_blend(rule):
    f, b = FOREGROUND, BACKGROUND
    fa = f[3]
    out = []
    for fc, bc in zip(f[:3], b[:3]):
        fl, bl = to_linear(fc), to_linear(bc)
        # A fully opaque background: source-over reduces to a mix of the background and the rule.
        out.append(to_encoded(max(0.0, min(1.0, bl * (1 - fa) + rule(fl, bl) * fa))))
    return tuple(out) + (1.0,)


@pytest.mark.parametrize("node, want", [
    (_py.composition_blend_add_internal, _linear_blend(lambda f, b: f + b)),
    (_py.composition_blend_subtract_internal, _linear_blend(lambda f, b: f - b)),
    (_py.composition_blend_max_internal, _linear_blend(max)),
    (_py.composition_blend_min_internal, _linear_blend(min)),
    (_py.composition_blend_multiply_internal, _linear_blend(lambda f, b: f * b)),
    (_py.composition_blend_alpha_internal, _linear_blend(lambda f, b: f)),
    (_py.composition_nonlinear_r_g_b_blend_alpha_internal,
     tuple(fc * 0.5 + bc * 0.5 for fc, bc in zip(FOREGROUND[:3], BACKGROUND[:3])) + (1.0,)),
    (_py.composition_blend_stencil_internal, BACKGROUND[:3] + (0.5,)),
])
def test_blend_nodes_on_two_colours(context, node, want):
    graph = node(_one_pixel(FOREGROUND), _one_pixel(BACKGROUND), _py.transform2_identity_internal())
    _, _, got = pixels(context, graph)
    assert got[0] == pytest.approx(want, abs=2 * STEP)


@pytest.mark.parametrize("graph, message", [
    (lambda: _py.composition_crop_internal(
        SOURCE, _py.bounds2f_from_x_y_width_height_internal(F(1), F(0), F(0), F(2))),
     "Invalid input: crop rect must have a positive area"),
    (lambda: _py.composition_crop_internal(SOURCE, F(1)), "Invalid input: expected type Bounds2f"),
    (lambda: _py.composition_transform_internal(SOURCE, SOURCE),
     "Invalid input: expected type Transform2"),
    (lambda: _py.composition_rotate90_clockwise_internal(F(1)),
     "Invalid input: expected type Composition"),
    (lambda: _py.composition_opacity_scale_internal(SOURCE, SOURCE),
     "Invalid input: expected type Float"),
    (lambda: _py.composition_linear_transform_internal(SOURCE, *([F(1)] * 15 + [SOURCE])),
     "Invalid input: expected type Float"),
    (lambda: _py.composition_blend_alpha_internal(F(1), SOURCE, SOURCE),
     "Invalid input: expected type Composition"),
    (lambda: _py.composition_blend_stencil_internal(SOURCE, SOURCE, SOURCE),
     "Invalid input: expected type Transform2"),
])
def test_error_texts(context, graph, message):
    with pytest.raises(RuntimeError) as e:
        graph().execute(context)
    assert str(e.value) == message
