"""Measuring and recolouring compositions from Python: bounds, opaque bounds, mask blobs, darkest
and lightest colours, palettes, the OkLab histogram, palette reduction, duotone and film grain,
with the texts of their refusals. Expected values come from maths written out here."""
import math

import pytest

import _py
from test_color_adjustment_nodes import linear_to_oklab, linear_to_srgb, png_srgb_to_linear
from test_image_road import decode_png, encode_png

f = _py.float_constant_internal
i = _py.int_constant_internal

# 8-bit output of half-float renders through XYZ: a few thousandths.
TOLERANCE = 0.006

CLEAR = [0, 0, 0, 0]
WHITE = [255, 255, 255, 255]


def pixel_oklab(p):
    return linear_to_oklab(*(png_srgb_to_linear(c / 255) for c in p[:3]))


def composition(pixels):
    """A composition of an 8-bit PNG whose rows are lists of RGBA pixels."""
    rows = [[c for p in row for c in p] for row in pixels]
    png = encode_png(len(pixels[0]), len(pixels), rows, 8)
    return _py.composition_from_image_internal(
        _py.image_from_bytes_internal(_py.bytes_constant_internal(png)))


def mask(width, height, lit):
    return composition([[WHITE if (x, y) in lit else CLEAR for x in range(width)]
                        for y in range(height)])


def moved(graph, dx, dy):
    shift = _py.transform2_translation_internal(
        _py.transform2_identity_internal(), _py.vector2f_from_components_internal(f(dx), f(dy)))
    return _py.composition_transform_internal(graph, shift)


def fails_with(run, graph, message):
    with pytest.raises(RuntimeError) as e:
        run(graph)
    assert str(e.value) == message


def rect(b):
    return (b.x, b.y, b.width, b.height)


# ---- bounds -----------------------------------------------------------------------------------

def test_bounds_and_opaque_bounds(run):
    picture = mask(100, 50, {(10, 20)})
    assert rect(run(_py.composition_bounds_internal(picture)).as_bounds2f()) == (0, 0, 100, 50)
    opaque = _py.composition_opaque_bounds_internal
    assert rect(run(opaque(picture, f(0.5))).as_bounds2f()) == (10, 20, 1, 1)
    # Moved, both follow; the opaque box through the render's integer origin.
    assert rect(run(_py.composition_bounds_internal(moved(picture, -4, -7))).as_bounds2f()) == (
        -4, -7, 100, 50)
    assert rect(run(opaque(moved(picture, -4, -7), f(0.5))).as_bounds2f()) == (6, 13, 1, 1)
    # A negative threshold takes every pixel, transparent ones included.
    assert rect(run(opaque(picture, f(-0.5))).as_bounds2f()) == (0, 0, 100, 50)
    fails_with(run, opaque(mask(4, 4, set()), f(0.0)),
               "Invalid input: composition has no pixels above the alpha threshold")


# ---- connected components ---------------------------------------------------------------------

@pytest.mark.parametrize("lit, boxes", [
    ({(5, 5)}, [(5, 5, 0, 0)]),
    # Corner-touching pixels are one blob; a gap makes two, in raster order.
    ({(5, 5), (6, 6)}, [(5, 5, 1, 1)]),
    ({(5, 5), (7, 5)}, [(5, 5, 0, 0), (7, 5, 0, 0)]),
    ({(8, 1), (2, 3), (3, 3), (2, 4)}, [(8, 1, 0, 0), (2, 3, 1, 1)]),
    (set(), []),
])
def test_connected_component_boxes(run, lit, boxes):
    got = run(_py.composition_connected_component_boxes_internal(mask(12, 8, lit))).as_bounds2i_list()
    assert [rect(b) for b in got] == boxes


# ---- colours ----------------------------------------------------------------------------------

DARK = [60, 60, 60, 255]
MID = [120, 60, 30, 128]
LIGHT = [230, 230, 230, 255]


def close(context, colour, pixel, alpha):
    got = colour.to_oklaba(context)
    want = list(pixel_oklab(pixel)) + [alpha]
    assert got == pytest.approx(want, abs=TOLERANCE)


def test_min_and_max_colours(run, context):
    # The transparent white is not visible; the maximum keeps its own alpha.
    picture = composition([[MID, [255, 255, 255, 0]], [DARK, LIGHT[:3] + [64]]])
    pair = run(_py.composition_min_max_colors_internal(picture)).as_profiled_color_list()
    assert len(pair) == 2
    close(context, pair[0], DARK, 1.0)
    close(context, pair[1], LIGHT, 64 / 255)
    close(context, run(_py.composition_min_color_internal(picture)).as_profiled_color(), DARK, 1.0)
    close(context, run(_py.composition_max_color_internal(picture)).as_profiled_color(), LIGHT,
          64 / 255)
    for node in (_py.composition_min_max_colors_internal, _py.composition_min_color_internal,
                 _py.composition_max_color_internal):
        fails_with(run, node(mask(3, 3, set())),
                   "Internal error: Expected composition to contain at least one visible pixel")


def test_palette_finds_the_dominant_colours(run, context):
    picture = composition([[DARK, LIGHT, DARK], [LIGHT, DARK, CLEAR]])
    palette = run(_py.composition_palette_internal(picture, i(2))).as_profiled_color_list()
    assert len(palette) == 2
    lightness = sorted(c.to_oklaba(context)[0] for c in palette)
    assert lightness == pytest.approx([pixel_oklab(DARK)[0], pixel_oklab(LIGHT)[0]], abs=TOLERANCE)
    # Two colours cannot make three; more than the five visible pixels gives none at all.
    assert len(run(_py.composition_palette_internal(picture, i(3))).as_profiled_color_list()) == 2
    assert len(run(_py.composition_palette_internal(picture, i(6))).as_profiled_color_list()) == 0


def test_histogram_lightness(run):
    # Only the grey is visible, so every quantile lies in its lightness bin.
    picture = composition([[DARK, [255, 255, 255, 0]]])
    hist = _py.composition_to_ok_lab_hist_internal(picture)
    median = run(_py.ok_lab_hist_lightness_quantile_internal(hist, f(0.5))).as_float()
    lightness = pixel_oklab(DARK)[0]
    assert math.floor(median * 100) == math.floor(lightness * 100)


# ---- recolouring ------------------------------------------------------------------------------

def rendered(context, graph):
    _, _, depth, rows = decode_png(graph.execute(context).as_composition().to_image_bytes(context))
    scale = 255.0 if depth == 8 else 65535.0
    flat = [v / scale for v in rows[0]]
    return [flat[k:k + 4] for k in range(0, len(flat), 4)]


def through_oklab(pixel):
    """A PNG pixel as a result worked in OkLab comes out: written in the sRGB ICC profile."""
    return [linear_to_srgb(png_srgb_to_linear(c / 255)) for c in pixel[:3]] + [pixel[3] / 255]


def test_palette_reduction_maps_to_the_nearest_colour(context):
    source = composition([[DARK, LIGHT]])
    palette = _py.composition_palette_internal(source, i(2))
    # Greys nearer the dark or the light one, with their own alpha.
    near_dark = [80, 80, 80, 200]
    near_light = [200, 200, 200, 255]
    out = rendered(context, _py.composition_palette_reduction_internal(
        composition([[near_dark, near_light]]), palette))
    assert out[0] == pytest.approx(through_oklab(DARK[:3] + [200]), abs=TOLERANCE)
    assert out[1] == pytest.approx(through_oklab(LIGHT), abs=TOLERANCE)


def test_duotone_splits_at_the_threshold(context):
    colour_1 = _py.profiled_color_from_srgb_hex_internal(_py.string_constant_internal("#ff000080"))
    colour_2 = _py.profiled_color_from_srgb_hex_internal(_py.string_constant_internal("#0000ff"))
    threshold = pixel_oklab(MID)[0]
    out = rendered(context, _py.composition_duotone_internal(
        composition([[DARK, LIGHT, CLEAR]]), f(threshold), colour_1, colour_2))
    # The whole pixel is replaced, alpha included; a transparent black is dark.
    assert out[0] == pytest.approx([1, 0, 0, 128 / 255], abs=TOLERANCE)
    assert out[1] == pytest.approx([0, 0, 1, 1], abs=TOLERANCE)
    assert out[2] == pytest.approx([1, 0, 0, 128 / 255], abs=TOLERANCE)


def test_film_grain_without_strength_keeps_the_pixels(context):
    source = [[DARK, MID, LIGHT]]
    out = rendered(context, _py.composition_film_grain_internal(
        composition(source), f(0.0), f(1024), f(1), f(512), f(1), f(256), f(1)))
    for got, want in zip(out, source[0]):
        assert got == pytest.approx(through_oklab(want), abs=TOLERANCE)
    grained = _py.composition_film_grain_internal(
        composition(source), f(2.0), f(1024), f(1), f(512), f(1), f(256), f(1))
    assert rendered(context, grained) == rendered(context, grained)


def _palette_of(count):
    """A ProfiledColorList of `count` colours: a palette node's one colour, then appends."""
    graph = _py.composition_palette_internal(composition([[DARK]]), i(1))
    for _ in range(count - 1):
        graph = _py.list_append_internal(
            graph, _py.profiled_color_from_srgb_hex_internal(_py.string_constant_internal("#123456")))
    return graph


@pytest.mark.parametrize("graph, message", [
    (lambda: _py.composition_bounds_internal(f(1)), "Invalid input: expected type Composition"),
    (lambda: _py.composition_opaque_bounds_internal(f(1), f(0.5)),
     "Invalid input: expected type Composition"),
    (lambda: _py.composition_opaque_bounds_internal(mask(2, 2, {(0, 0)}), i(0)),
     "Invalid input: expected type Float"),
    (lambda: _py.composition_connected_component_boxes_internal(i(1)),
     "Invalid input: expected type Composition"),
    (lambda: _py.composition_min_max_colors_internal(i(1)), "Invalid input: expected type Composition"),
    (lambda: _py.composition_min_color_internal(i(1)), "Invalid input: expected type Composition"),
    (lambda: _py.composition_max_color_internal(i(1)), "Invalid input: expected type Composition"),
    (lambda: _py.composition_palette_internal(i(1), i(2)), "Invalid input: expected type Composition"),
    (lambda: _py.composition_palette_internal(mask(2, 2, {(0, 0)}), f(2)),
     "Invalid input: expected type Int"),
    (lambda: _py.composition_palette_internal(mask(2, 2, {(0, 0)}), i(0)),
     "Invalid input: palette size must be greater than zero"),
    (lambda: _py.composition_palette_internal(mask(2, 2, {(0, 0)}), i(-3)),
     "Invalid input: palette size must be greater than zero"),
    (lambda: _py.composition_to_ok_lab_hist_internal(f(1)), "Invalid input: expected type Composition"),
    (lambda: _py.composition_palette_reduction_internal(mask(2, 2, {(0, 0)}), i(1)),
     "Invalid input: expected type ProfiledColorList"),
    (lambda: _py.composition_palette_reduction_internal(
        mask(2, 2, {(0, 0)}), _py.composition_palette_internal(mask(2, 2, set()), i(1))),
     "Invalid input: palette must hold at least one colour"),
    (lambda: _py.composition_duotone_internal(mask(2, 2, {(0, 0)}), i(1), i(1), i(1)),
     "Invalid input: expected type Float"),
    (lambda: _py.composition_duotone_internal(mask(2, 2, {(0, 0)}), f(0.5), f(1), f(1)),
     "Invalid input: expected type ProfiledColor"),
    (lambda: _py.composition_film_grain_internal(
        mask(2, 2, {(0, 0)}), f(1), f(1), f(1), f(1), f(1), f(1), i(1)),
     "Invalid input: expected type Float"),
])
def test_refusals_and_their_texts(run, graph, message):
    fails_with(run, graph(), message)


def test_palette_of_65_colours_builds_but_does_not_render(context):
    # The shader holds 64 colours: the graph runs, and the render refuses the palette it binds.
    reduced = _py.composition_palette_reduction_internal(composition([[DARK]]), _palette_of(65))
    recipe = reduced.execute(context).as_composition()
    with pytest.raises(RuntimeError) as e:
        recipe.to_image_bytes(context)
    assert str(e.value) == \
        "Internal error: Vector4fArray input has 65 values, but the maximum supported is 64"


def test_palette_of_64_colours_reduces(context):
    out = rendered(context, _py.composition_palette_reduction_internal(
        composition([[DARK]]), _palette_of(64)))
    assert out[0] == pytest.approx(through_oklab(DARK), abs=TOLERANCE)
