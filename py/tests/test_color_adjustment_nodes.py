"""Colour adjustment nodes on compositions, from Python: a small PNG adjusted by one node,
rendered, and its pixels compared with the node's maths computed here from the source pixels."""
import math

import pytest

import _py
from test_image_road import decode_png, encode_png

f = _py.float_constant_internal

# Orange, mid grey, a half-transparent blue, a light beige and a dark grey.
SOURCE = [(204, 77, 51, 255), (128, 128, 128, 255), (51, 115, 191, 128), (230, 217, 179, 255),
          (26, 26, 26, 255)]
# 8-bit output of half-float renders through XYZ: a few thousandths.
TOLERANCE = 0.006


def png_srgb_to_linear(v):
    # A PNG without colour chunks is PNG's sRGB: a pure power curve.
    return v ** (1 / 0.45455)


def linear_to_srgb(v):
    # OkLab and XYZ results are written in the sRGB ICC profile.
    return v * 12.92 if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055


def linear_to_oklab(r, g, b):
    l = math.cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b)
    m = math.cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b)
    s = math.cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b)
    return (0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s)


def oklab_to_linear(lab_l, a, b):
    l = (lab_l + 0.3963377774 * a + 0.2158037573 * b) ** 3
    m = (lab_l - 0.1055613458 * a - 0.0638541728 * b) ** 3
    s = (lab_l - 0.0894841775 * a - 1.2914855480 * b) ** 3
    return (4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
            -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
            -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s)


SRGB_TO_XYZ_D65 = [[0.4124564, 0.3575761, 0.1804375], [0.2126729, 0.7151522, 0.0721750],
                   [0.0193339, 0.1191920, 0.9503041]]
XYZ_D65_TO_P3 = [[2.4934969, -0.9313836, -0.4027108], [-0.8294890, 1.7626641, 0.0236247],
                 [0.0358458, -0.0761724, 0.9568845]]


def times(m, v):
    return [sum(m[r][k] * v[k] for k in range(3)) for r in range(3)]


def in_oklab(change):
    """What a pixel becomes when `change` maps its OkLab (L, a, b) and the result is written."""
    def pixel(p):
        lab = linear_to_oklab(*(png_srgb_to_linear(c / 255) for c in p[:3]))
        rgb = oklab_to_linear(*change(*lab))
        return [min(max(linear_to_srgb(c), 0.0), 1.0) for c in rgb] + [p[3] / 255]
    return pixel


def source():
    png = encode_png(len(SOURCE), 1, [[c for p in SOURCE for c in p]], 8)
    return _py.composition_from_image_internal(
        _py.image_from_bytes_internal(_py.bytes_constant_internal(png)))


def rendered(context, graph):
    _, _, depth, rows = decode_png(graph.execute(context).as_composition().to_image_bytes(context))
    scale = 255.0 if depth == 8 else 65535.0
    flat = [v / scale for v in rows[0]]
    return [flat[k:k + 4] for k in range(0, len(flat), 4)]


def offset(x, y):
    return _py.vector2f_from_components_internal(f(x), f(y))


def vibrance(strength):
    def change(l, a, b):
        chroma = math.hypot(a, b)
        boosted = chroma * (strength + (1 - strength) * (1 - math.sqrt(chroma)))
        hue = math.atan2(b, a)
        return l, math.cos(hue) * boosted, math.sin(hue) * boosted
    return change


@pytest.mark.parametrize("what, node, change", [
    ("grayscale", lambda c: _py.composition_grayscale_internal(c), lambda l, a, b: (l, 0, 0)),
    ("saturation 0.5", lambda c: _py.composition_saturation_adjust_internal(c, f(0.5)),
     lambda l, a, b: (l, a / 2, b / 2)),
    ("saturation 1.5", lambda c: _py.composition_saturation_adjust_internal(c, f(1.5)),
     lambda l, a, b: (l, a * 1.5, b * 1.5)),
    ("chroma offset", lambda c: _py.composition_chroma_offset_internal(c, offset(0.03, -0.02)),
     lambda l, a, b: (l, a + 0.03, b - 0.02)),
    ("vibrance 1", lambda c: _py.composition_vibrance_adjustment_internal(c, f(1)),
     lambda l, a, b: (l, a, b)),
    ("vibrance 2", lambda c: _py.composition_vibrance_adjustment_internal(c, f(2)), vibrance(2)),
])
def test_oklab_adjustments_change_pixels_as_their_maths_says(context, what, node, change):
    got = rendered(context, node(source()))
    for p, pixel in zip(SOURCE, got):
        assert pixel == pytest.approx(in_oklab(change)(p), abs=TOLERANCE), what


def test_color_convert_changes_the_profile_not_the_colours(context):
    p3 = _py.composition_color_convert_internal(source(), _py.color_profile_p3_internal())
    # The composition now reports Display P3; its pixels still show the same colours.
    representation = _py.composition_color_representation_internal(p3)
    assert representation.execute(context).type_name() == "ColorRepresentation"
    orange = _py.profiled_color_from_rgba_srgb_internal(_py.r_g_b_a_color_from_components_internal(
        f(0.8), f(0.4), f(0.2), f(1)))
    via_representation = _py.profiled_color_to_rgb_encoded_with_color_profile_internal(
        orange, _py.color_representation_profile_internal(representation))
    via_profile = _py.profiled_color_to_rgb_encoded_with_color_profile_internal(
        orange, _py.color_profile_p3_internal())
    assert via_representation.execute(context).as_rgba_color() == via_profile.execute(context).as_rgba_color()
    # The file carries Display P3 numbers for the same colours (both spaces share the D65 white).
    for p, got in zip(SOURCE, rendered(context, p3)):
        xyz = times(SRGB_TO_XYZ_D65, [png_srgb_to_linear(c / 255) for c in p[:3]])
        want = [linear_to_srgb(c) for c in times(XYZ_D65_TO_P3, xyz)] + [p[3] / 255]
        assert got == pytest.approx(want, abs=TOLERANCE)


@pytest.mark.parametrize("profile", [_py.color_profile_x_y_z_internal, _py.color_profile_a_c_e_scg_internal])
def test_color_convert_keeps_the_encoding(context, profile):
    # The source is encoded; XYZ and ACEScg hold linear values only.
    with pytest.raises(RuntimeError) as e:
        _py.composition_color_convert_internal(source(), profile()).execute(context)
    assert str(e.value) == "Internal error: Color Profile Does Not Support Encoding"


def test_target_white_kelvin(context):
    def at(kelvin):
        return rendered(context, _py.composition_target_white_kelvin_internal(source(), f(kelvin)))

    # Temperatures are clamped to 1667..25000 K; near D50's 5003 K colours barely move.
    assert at(100000) == at(25000)
    assert at(-5) == at(0) == at(1667)
    for want, got in zip(rendered(context, source()), at(5003)):
        assert got == pytest.approx(want, abs=0.03)
    warm = at(3000)
    assert warm[1][0] > warm[1][2]  # the grey turns orange


def test_target_white_clamps_the_infinities_and_refuses_nan(context):
    def at(kelvin):
        return rendered(context, _py.composition_target_white_kelvin_internal(source(), f(kelvin)))
    assert at(math.inf) == at(25000)
    assert at(-math.inf) == at(1667)
    graph = _py.composition_target_white_kelvin_internal(source(), f(math.nan))
    with pytest.raises(RuntimeError) as e:
        graph.execute(context)
    assert str(e.value) == "Invalid input: kelvin must be a temperature, not NaN"


@pytest.mark.parametrize("graph, message", [
    (lambda: _py.composition_grayscale_internal(f(1)), "expected type Composition"),
    (lambda: _py.composition_chroma_offset_internal(source(), f(1)), "expected type Vector2f"),
    (lambda: _py.composition_chroma_offset_internal(
        source(), _py.vector2i_from_components_internal(_py.int_constant_internal(1),
                                                         _py.int_constant_internal(1))),
     "expected type Vector2f"),
    (lambda: _py.composition_saturation_adjust_internal(f(1), source()), "expected type Composition"),
    (lambda: _py.composition_saturation_adjust_internal(source(), offset(1, 1)), "expected type Float"),
    (lambda: _py.composition_vibrance_adjustment_internal(source(), offset(1, 1)), "expected type Float"),
    (lambda: _py.composition_target_white_kelvin_internal(source(), offset(1, 1)), "expected type Float"),
    (lambda: _py.composition_color_convert_internal(source(), _py.color_representation_s_r_g_b_internal()),
     "expected type ColorProfile"),
])
def test_adjustment_input_types(context, graph, message):
    with pytest.raises(RuntimeError) as e:
        graph().execute(context)
    assert str(e.value) == "Invalid input: " + message
