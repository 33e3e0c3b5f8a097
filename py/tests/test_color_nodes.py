"""Colour values from Python: profiled-colour constructors, conversions and adjustments, colour
profiles, pixel encodings, colour representations, colour value and tone-curve nodes. Expected
values come from colour maths written out here (published primaries, OkLab's matrices, the CIE
1931 observer table and Planck's law)."""
import csv
import math
import pathlib

import pytest

import _py

f = _py.float_constant_internal
s = _py.string_constant_internal
i = _py.int_constant_internal

OBSERVER_CSV = pathlib.Path(__file__).resolve().parents[2].parent / "shared" / "data" / "cie1931_2deg_1nm.csv"


def times(m, v):
    return [sum(m[r][k] * v[k] for k in range(3)) for r in range(3)]


def srgb_to_linear(v):
    return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4


def linear_to_srgb(v):
    return v * 12.92 if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055


# The built-in sRGB profile's colorants (linear sRGB to D50 XYZ), Display P3 to D65 XYZ, and
# OkLab's matrices (linear sRGB and D65 XYZ to LMS, LMS cube roots to Lab).
SRGB_TO_XYZ_D50 = [[0.4360747, 0.3850649, 0.1430804], [0.2225045, 0.7168786, 0.0606169],
                   [0.0139322, 0.0971045, 0.7141733]]
P3_TO_XYZ_D65 = [[0.4865709, 0.2656677, 0.1982173], [0.2289746, 0.6917385, 0.0792869],
                 [0.0, 0.0451134, 1.0439444]]
XYZ_D65_TO_LMS = [[0.8189330101, 0.3618667424, -0.1288597137],
                  [0.0329845436, 0.9293118715, 0.0361456387],
                  [0.0482003018, 0.2643662691, 0.6338517070]]
LINEAR_SRGB_TO_LMS = [[0.4122214708, 0.5363325363, 0.0514459929],
                      [0.2119034982, 0.6806995451, 0.1073969566],
                      [0.0883024619, 0.2817188376, 0.6299787005]]
LMS_ROOT_TO_LAB = [[0.2104542553, 0.7936177850, -0.0040720468],
                   [1.9779984951, -2.4285922050, 0.4505937099],
                   [0.0259040371, 0.7827717662, -0.8086757660]]


def lms_to_lab(lms):
    return times(LMS_ROOT_TO_LAB, [math.copysign(abs(c) ** (1 / 3), c) for c in lms])


def rgba(r, g, b, a):
    return _py.r_g_b_a_color_from_components_internal(f(r), f(g), f(b), f(a))


def srgb_color(r, g, b, a=1.0):
    return _py.profiled_color_from_rgba_srgb_internal(rgba(r, g, b, a))


def xyza(x, y, z, alpha=1.0):
    return _py.x_y_z_a_from_components_internal(f(x), f(y), f(z), f(alpha))


def oklaba(l, a, b, alpha=1.0):
    return _py.ok_lab_a_from_components_internal(f(l), f(a), f(b), f(alpha))


def encoded_srgb(run, color):
    """The colour's components as encoded sRGB (ICC profile)."""
    return run(_py.profiled_color_to_rgb_encoded_with_color_profile_internal(
        color, _py.color_profile_s_r_g_b_internal())).as_rgba_color()


def fails_with(run, graph, message):
    with pytest.raises(RuntimeError) as e:
        run(graph)
    assert str(e.value) == message


# ---- constructors ----------------------------------------------------------------------------

@pytest.mark.parametrize("text, expected", [
    ("#FF8800", (1, 136 / 255, 0, 1)),
    ("ff8800", (1, 136 / 255, 0, 1)),
    ("#f80", (1, 136 / 255, 0, 1)),
    ("  #ff8800 \t", (1, 136 / 255, 0, 1)),
    ("#ff880080", (1, 136 / 255, 0, 128 / 255)),
    ("#fa08", (1, 170 / 255, 0, 136 / 255)),
])
def test_hex_text_gives_encoded_srgb(run, text, expected):
    got = encoded_srgb(run, _py.profiled_color_from_srgb_hex_internal(s(text)))
    assert got == pytest.approx(expected, abs=1e-6)


@pytest.mark.parametrize("text", ["#12345", "", "#", "##fff", "#ggg", "# fff", " 12345 ",
                                  "\uff11\uff12\uff13", "#f8\u00e9"])
def test_rejected_hex_text_is_quoted_as_received(run, text):
    fails_with(run, _py.profiled_color_from_srgb_hex_internal(s(text)),
               f"User input error: invalid sRGB hex color: {text}")


def test_a_long_rejected_hex_text_is_shown_escaped_and_cut(run):
    text = "#\x1b[2J\n" + "f" * 10_000_000
    shown = "#\\u{1b}[2J\\n" + "f" * 988  # 1,000 characters as shown
    fails_with(run, _py.profiled_color_from_srgb_hex_internal(s(text)),
               f"User input error: invalid sRGB hex color: {shown}... (9999012 more characters cut)")


def test_rgba_constructors_read_their_space(run, context):
    orange = (0.8, 0.4, 0.2, 0.5)
    lin = [srgb_to_linear(c) for c in orange[:3]]
    cases = [
        ("sRGB", _py.profiled_color_from_rgba_srgb_internal, times(SRGB_TO_XYZ_D50, lin)),
        ("linear sRGB", _py.profiled_color_from_rgba_srgb_linear_internal,
         times(SRGB_TO_XYZ_D50, orange[:3])),
    ]
    for what, node, expected in cases:
        got = run(node(rgba(*orange))).as_profiled_color().to_xyza(context)
        assert got == pytest.approx(expected + [0.5], abs=2e-3), what
    # P3 and ACEScg compared in OkLab, which shares the D65 white of P3.
    p3 = run(_py.profiled_color_from_rgba_p3_internal(rgba(*orange))).as_profiled_color()
    assert p3.to_oklaba(context) == pytest.approx(
        lms_to_lab(times(XYZ_D65_TO_LMS, times(P3_TO_XYZ_D65, lin))) + [0.5], abs=3e-3)
    grey = run(_py.profiled_color_from_rgba_aces_cg_internal(rgba(0.5, 0.5, 0.5, 1)))
    assert grey.as_profiled_color().to_oklaba(context) == pytest.approx(
        (0.5 ** (1 / 3), 0, 0, 1), abs=3e-3)
    # AP1's red primary in linear sRGB, through the published ACEScg-to-sRGB matrix (Bradford
    # from the ACES white to D65): far outside sRGB.
    aces_red = _py.profiled_color_from_rgba_aces_cg_internal(rgba(1, 0, 0, 1))
    assert run(_py.profiled_color_to_rgb_linear_with_color_profile_internal(
        aces_red, _py.color_profile_s_r_g_b_internal())).as_rgba_color() == pytest.approx(
            (1.70505, -0.13026, -0.02400, 1), abs=5e-3)


def test_component_constructors_store_unchanged(run, context):
    assert run(_py.profiled_color_from_xyz_a_internal(xyza(0.3, -0.2, 1.5, 0.7))).as_profiled_color(
    ).to_xyza(context) == pytest.approx((0.3, -0.2, 1.5, 0.7), rel=1e-7)
    assert run(_py.profiled_color_from_ok_lab_a_internal(oklaba(0.6, 0.1, -0.05, 0.3))).as_profiled_color(
    ).to_oklaba(context) == pytest.approx((0.6, 0.1, -0.05, 0.3), rel=1e-7)
    lmsa = run(_py.profiled_color_to_l_m_s_a_internal(srgb_color(0.8, 0.4, 0.2))).as_lmsa_color()
    again = _py.profiled_color_to_l_m_s_a_internal(_py.profiled_color_from_l_m_s_a_internal(
        _py.profiled_color_to_l_m_s_a_internal(srgb_color(0.8, 0.4, 0.2))))
    assert run(again).as_lmsa_color() == pytest.approx(lmsa, rel=1e-7)
    assert lmsa == pytest.approx(
        times(LINEAR_SRGB_TO_LMS, [srgb_to_linear(c) for c in (0.8, 0.4, 0.2)]) + [1], abs=2e-3)
    # Out-of-range components are kept.
    assert encoded_srgb(run, srgb_color(2, -1, 0.5, 1.5)) == pytest.approx((2, -1, 0.5, 1.5))


def observer_rows():
    # The published table lives in the reference-data folder handed out beside the checkout.
    if not OBSERVER_CSV.exists():
        pytest.skip(f"reference table {OBSERVER_CSV} is not beside the checkout")
    with open(OBSERVER_CSV, newline="") as fh:
        return {int(r[0]): [float(v) for v in r[1:]] for r in list(csv.reader(fh))[1:] if r}


@pytest.mark.parametrize("nm", [555.0, 830.0, 500.5, 360.0, 621.25])
def test_wavelength_interpolates_the_observer(run, context, nm):
    rows = observer_rows()
    lo = math.floor(nm)
    t = nm - lo
    hi = min(lo, 829) + 1
    expected = [rows[lo][k] + t * (rows[hi][k] - rows[lo][k]) for k in range(3)]
    got = run(_py.profiled_color_from_wavelength_nm_internal(f(nm))).as_profiled_color().to_xyza(context)
    assert got == pytest.approx(expected + [1], rel=1e-6, abs=1e-12)


@pytest.mark.parametrize("nm", [830.5, 359.9, math.nan, -math.inf])
def test_wavelength_outside_the_table_is_black(run, context, nm):
    got = run(_py.profiled_color_from_wavelength_nm_internal(f(nm))).as_profiled_color().to_xyza(context)
    assert got == (0, 0, 0, 1)


def planck_white(kelvin):
    rows = observer_rows()
    sums = [0.0, 0.0, 0.0]
    for nm, bar in rows.items():
        m = nm * 1e-9
        b = 1.1910429723971884e-16 / m ** 5 / math.expm1(1.9864458571489286e-25 / (m * 1.380649e-23 * kelvin))
        sums = [acc + b * w for acc, w in zip(sums, bar)]
    return sums[0] / sums[1], sums[2] / sums[1]


@pytest.mark.parametrize("kelvin, chromaticity", [(2856.0, (0.44757, 0.40745)),
                                                  (6500.0, (0.31352, 0.32363)),
                                                  (1000.0, None), (40000.0, None)])
def test_blackbody_follows_plancks_law(run, context, kelvin, chromaticity):
    x, y, z, alpha = run(_py.profiled_color_blackbody_internal(f(kelvin))).as_profiled_color().to_xyza(context)
    assert (y, alpha) == (1, 1)
    assert (x, z) == pytest.approx(planck_white(kelvin), rel=1e-6)
    if chromaticity:
        assert (x / (x + 1 + z), 1 / (x + 1 + z)) == pytest.approx(chromaticity, abs=5e-4)


def test_blackbody_too_cold_to_sum_is_not_a_number(run, context):
    x, y, z, _ = run(_py.profiled_color_blackbody_internal(f(0.0))).as_profiled_color().to_xyza(context)
    assert math.isnan(x) and math.isnan(z) and y == 1


@pytest.mark.parametrize("graph, message", [
    (lambda: _py.profiled_color_from_rgba_srgb_internal(f(1)), "Invalid input: expected type RGBAColor"),
    (lambda: _py.profiled_color_from_rgba_srgb_linear_internal(xyza(1, 1, 1)), "Invalid input: expected type RGBAColor"),
    (lambda: _py.profiled_color_from_rgba_p3_internal(s("#fff")), "Invalid input: expected type RGBAColor"),
    (lambda: _py.profiled_color_from_rgba_aces_cg_internal(oklaba(1, 0, 0)), "Invalid input: expected type RGBAColor"),
    (lambda: _py.profiled_color_from_srgb_hex_internal(i(255)), "Invalid input: expected type String"),
    (lambda: _py.profiled_color_from_xyz_a_internal(rgba(1, 1, 1, 1)), "Invalid input: expected type XYZA"),
    (lambda: _py.profiled_color_from_ok_lab_a_internal(xyza(1, 1, 1)), "Invalid input: expected type OkLabA"),
    (lambda: _py.profiled_color_from_l_m_s_a_internal(oklaba(1, 0, 0)), "Invalid input: expected type LMSA"),
    (lambda: _py.profiled_color_from_wavelength_nm_internal(i(555)), "Invalid input: expected type Float"),
    (lambda: _py.profiled_color_blackbody_internal(i(6500)), "Invalid input: expected type Float"),
])
def test_constructor_input_types(run, graph, message):
    fails_with(run, graph(), message)


# ---- ProfiledColor methods -------------------------------------------------------------------

def test_python_conversions_return_float_tuples(run, context):
    color = run(srgb_color(0.8, 0.4, 0.2, 0.5)).as_profiled_color()
    lin = [srgb_to_linear(c) for c in (0.8, 0.4, 0.2)]
    lab = color.to_oklaba(context=context)
    assert type(lab) is tuple and all(type(c) is float for c in lab)
    assert lab == pytest.approx(lms_to_lab(times(LINEAR_SRGB_TO_LMS, lin)) + [0.5], abs=3e-3)
    assert color.to_xyza(context) == pytest.approx(times(SRGB_TO_XYZ_D50, lin) + [0.5], abs=2e-3)


@pytest.mark.parametrize("method", ["to_xyza", "to_oklaba"])
def test_python_conversions_bind_their_context(run, method):
    color = run(srgb_color(0.8, 0.4, 0.2)).as_profiled_color()
    with pytest.raises(TypeError) as e:
        getattr(color, method)(None)
    assert str(e.value) == "argument 'context': 'NoneType' object cannot be converted to 'Context'"


# ---- adjustments -----------------------------------------------------------------------------

def test_adjustments_apply_their_effect_in_oklab(run, context):
    color = srgb_color(0.8, 0.4, 0.2, 0.5)
    l, a, b, alpha = run(color).as_profiled_color().to_oklaba(context)
    cases = [
        ("brightness 0", _py.profiled_color_brightness_adjust_internal(color, f(0)), (l, a, b)),
        ("brightness +0.1", _py.profiled_color_brightness_adjust_internal(color, f(0.1)), (l + 0.1, a, b)),
        ("saturation 1", _py.profiled_color_saturation_adjust_internal(color, f(1)), (l, a, b)),
        ("saturation 0.5", _py.profiled_color_saturation_adjust_internal(color, f(0.5)), (l, a / 2, b / 2)),
        ("chroma (0, 0)", _py.profiled_color_chroma_offset_internal(
            color, _py.vector2f_from_components_internal(f(0), f(0))), (l, a, b)),
        ("chroma (0.02, -0.03)", _py.profiled_color_chroma_offset_internal(
            color, _py.vector2f_from_components_internal(f(0.02), f(-0.03))), (l, a + 0.02, b - 0.03)),
        ("grayscale", _py.profiled_color_grayscale_internal(color), (l, 0, 0)),
        ("identity curve", _py.profiled_color_lightness_curve_internal(color, _py.curve_identity_internal()),
         (l, a, b)),
        ("gamma 2 curve", _py.profiled_color_lightness_curve_internal(color, _py.curve_gamma_internal(f(2))),
         (l * l, a, b)),
    ]
    for what, graph, expected in cases:
        got = run(_py.profiled_color_to_ok_lab_a_internal(graph)).as_ok_lab_a()
        assert got == pytest.approx(expected + (alpha,), abs=1e-5), what


def test_exposure_doubles_linear_light(run):
    linear = _py.profiled_color_from_rgba_srgb_linear_internal(rgba(0.25, 0.5, 0.1, 0.8))
    exposed = _py.profiled_color_exposure_adjust_internal(linear, f(1))
    got = run(_py.profiled_color_to_rgb_linear_with_color_profile_internal(
        exposed, _py.color_profile_s_r_g_b_internal())).as_rgba_color()
    assert got == pytest.approx((0.5, 1.0, 0.2, 0.8), abs=1e-6)
    # An encoded colour is linearised first.
    encoded = _py.profiled_color_exposure_adjust_internal(srgb_color(0.5, 0.5, 0.5), f(-1))
    got = run(_py.profiled_color_to_rgb_linear_with_color_profile_internal(
        encoded, _py.color_profile_s_r_g_b_internal())).as_rgba_color()
    assert got == pytest.approx([srgb_to_linear(0.5) / 2] * 3 + [1], abs=2e-3)


@pytest.mark.parametrize("graph, message", [
    (lambda: _py.profiled_color_brightness_adjust_internal(rgba(1, 1, 1, 1), f(0)), "expected type ProfiledColor"),
    (lambda: _py.profiled_color_exposure_adjust_internal(f(1), s("x")), "expected type ProfiledColor"),
    (lambda: _py.profiled_color_saturation_adjust_internal(srgb_color(1, 1, 1), i(1)), "expected type Float"),
    (lambda: _py.profiled_color_chroma_offset_internal(srgb_color(1, 1, 1), f(0)), "expected type Vector2f"),
    (lambda: _py.profiled_color_grayscale_internal(xyza(1, 1, 1)), "expected type ProfiledColor"),
    (lambda: _py.profiled_color_lightness_curve_internal(srgb_color(1, 1, 1), f(1)), "expected type Curve"),
    (lambda: _py.profiled_color_target_white_internal(srgb_color(1, 1, 1), xyza(1, 1, 1)), "expected type XYZ"),
])
def test_adjustment_input_types(run, graph, message):
    fails_with(run, graph(), "Invalid input: " + message)


# ---- conversions to colour values --------------------------------------------------------------

def test_conversion_nodes_read_components(run, context):
    color = srgb_color(0.8, 0.4, 0.2, 0.5)
    direct = run(color).as_profiled_color()
    to_xyz = _py.profiled_color_to_xyz_a_internal(color)
    xyz = [run(node(to_xyz)).as_float() for node in (_py.x_y_z_a_x_internal, _py.x_y_z_a_y_internal,
                                                      _py.x_y_z_a_z_internal, _py.x_y_z_a_alpha_internal)]
    assert xyz == list(direct.to_xyza(context))
    assert run(_py.profiled_color_to_ok_lab_a_internal(color)).as_ok_lab_a() == direct.to_oklaba(context)
    lin = run(_py.profiled_color_to_rgb_linear_with_color_profile_internal(
        color, _py.color_profile_s_r_g_b_internal())).as_rgba_color()
    assert lin == pytest.approx([srgb_to_linear(c) for c in (0.8, 0.4, 0.2)] + [0.5], abs=2e-3)
    # Display P3 holds this orange with less saturated numbers; back to sRGB gives the orange.
    p3 = run(_py.profiled_color_to_rgb_encoded_with_color_profile_internal(
        color, _py.color_profile_p3_internal())).as_rgba_color()
    assert p3[0] < 0.8 and p3[2] > 0.2
    back = encoded_srgb(run, _py.profiled_color_from_rgba_p3_internal(rgba(*p3)))
    assert back == pytest.approx((0.8, 0.4, 0.2, 0.5), abs=2e-3)


ENC = "ProfiledColorToRgbEncodedWithColorProfile"
LIN = "ProfiledColorToRgbLinearWithColorProfile"
NOT_SUPPORTED = "Internal error: Color Profile Does Not Support Encoding"


@pytest.mark.parametrize("node, profile, message", [
    (ENC, _py.color_profile_ok_lab_a_internal, f"Internal error: {ENC} requires an RGB color profile"),
    (ENC, _py.color_profile_x_y_z_internal, f"Internal error: {ENC} requires an RGB color profile"),
    (LIN, _py.color_profile_ok_lab_a_internal, f"Internal error: {LIN} requires an RGB color profile"),
    (ENC, _py.color_profile_a_c_e_scg_internal, NOT_SUPPORTED),
    (LIN, _py.color_profile_a_c_e_scg_internal, None),
    (ENC, _py.color_profile_p_n_g_s_r_g_b_internal, None),
    (LIN, _py.color_profile_p_n_g_s_r_g_b_internal, None),
    (ENC, _py.color_profile_b_t709_internal, None),
])
def test_rgb_conversion_targets(run, node, profile, message):
    make = {ENC: _py.profiled_color_to_rgb_encoded_with_color_profile_internal,
            LIN: _py.profiled_color_to_rgb_linear_with_color_profile_internal}[node]
    graph = make(srgb_color(0.8, 0.4, 0.2), profile())
    if message is None:
        assert len(run(graph).as_rgba_color()) == 4
    else:
        fails_with(run, graph, message)


@pytest.mark.parametrize("graph, message", [
    (lambda: _py.profiled_color_to_l_m_s_a_internal(rgba(1, 1, 1, 1)), "expected type ProfiledColor"),
    (lambda: _py.profiled_color_to_ok_lab_a_internal(f(1)), "expected type ProfiledColor"),
    (lambda: _py.profiled_color_to_xyz_a_internal(xyza(1, 1, 1)), "expected type ProfiledColor"),
    (lambda: _py.profiled_color_to_rgb_linear_with_color_profile_internal(
        srgb_color(1, 1, 1), _py.color_representation_s_r_g_b_internal()), "expected type ColorProfile"),
    (lambda: _py.profiled_color_to_rgb_encoded_with_color_profile_internal(
        _py.color_profile_s_r_g_b_internal(), _py.color_profile_s_r_g_b_internal()), "expected type ProfiledColor"),
])
def test_conversion_input_types(run, graph, message):
    fails_with(run, graph(), "Invalid input: " + message)


# ---- colour values and curves ------------------------------------------------------------------

def test_from_components_keep_values(run):
    assert run(rgba(2, -1, 0.5, 1)).as_rgba_color() == (2, -1, 0.5, 1)
    assert run(oklaba(0.5, -0.25, 0.125, 2)).as_ok_lab_a() == (0.5, -0.25, 0.125, 2)
    xyz = xyza(0.25, 0.5, -1, 0.75)
    assert [run(n(xyz)).as_float() for n in (_py.x_y_z_a_x_internal, _py.x_y_z_a_y_internal,
                                             _py.x_y_z_a_z_internal, _py.x_y_z_a_alpha_internal)] == [0.25, 0.5, -1, 0.75]
    assert run(_py.r_g_b_color_from_components_internal(f(1), f(2), f(3))).type_name() == "RGBColor"
    assert run(_py.ok_lab_color_from_components_internal(f(1), f(2), f(3))).type_name() == "OkLabColor"


@pytest.mark.parametrize("graph", [
    lambda: _py.r_g_b_color_from_components_internal(f(1), i(2), f(3)),
    lambda: _py.r_g_b_a_color_from_components_internal(f(1), f(2), f(3), i(1)),
    lambda: _py.ok_lab_color_from_components_internal(s("l"), f(0), f(0)),
    lambda: _py.ok_lab_a_from_components_internal(f(1), f(0), f(0), i(1)),
    lambda: _py.x_y_z_a_from_components_internal(f(1), f(1), i(1), f(1)),
    lambda: _py.curve_gamma_internal(i(2)),
    lambda: _py.curve_pivoted_sigmoid_internal(f(0.5), i(2)),
    lambda: _py.curve_s_curve_internal(f(0.5), f(1), f(0), i(0)),
])
def test_float_inputs_refuse_other_types(run, graph):
    fails_with(run, graph(), "Invalid input: expected type Float")


def evaluate(run, curve, x):
    return run(_py.curve_evaluate_internal(curve, f(x))).as_float()


def test_curves_evaluate_as_built(run):
    for x in (0.1, 0.5, 0.9):
        assert evaluate(run, _py.curve_identity_internal(), x) == pytest.approx(x)
        assert evaluate(run, _py.curve_gamma_internal(f(2)), x) == pytest.approx(x * x)
        assert evaluate(run, _py.curve_gamma_internal(f(1)), x) == pytest.approx(x)
        assert evaluate(run, _py.curve_pivoted_sigmoid_internal(f(0.5), f(0)), x) == pytest.approx(x)
        assert evaluate(run, _py.curve_s_curve_internal(f(0.3), f(1), f(0), f(0)), x) == pytest.approx(x, abs=1e-6)
    steep = _py.curve_pivoted_sigmoid_internal(f(0.5), f(4))
    assert evaluate(run, steep, 0.5) == pytest.approx(0.5, abs=1e-6)
    assert evaluate(run, steep, 0.4) < 0.4 < 0.6 < evaluate(run, steep, 0.6)
    # Odd parameters are stored, not refused.
    for gamma in (0.0, -2.0):
        assert run(_py.curve_gamma_internal(f(gamma))).type_name() == "Curve"


# ---- profiles, encodings, representations ------------------------------------------------------

PROFILES = {
    "sRGB": _py.color_profile_s_r_g_b_internal, "P3": _py.color_profile_p3_internal,
    "BT709": _py.color_profile_b_t709_internal, "ACEScg": _py.color_profile_a_c_e_scg_internal,
    "PNG sRGB": _py.color_profile_p_n_g_s_r_g_b_internal, "OkLab": _py.color_profile_ok_lab_a_internal,
    "XYZ": _py.color_profile_x_y_z_internal,
}
ENCODINGS = {"encoded": _py.pixel_encoding_encoded_internal, "linear": _py.pixel_encoding_linear_internal,
             "premultiplied": _py.pixel_encoding_premultiplied_alpha_internal}


def test_profile_and_encoding_nodes_give_their_types(run):
    assert {run(p()).type_name() for p in PROFILES.values()} == {"ColorProfile"}
    assert {run(e()).type_name() for e in ENCODINGS.values()} == {"PixelEncoding"}


@pytest.mark.parametrize("profile, accepted", [
    ("sRGB", {"encoded", "linear", "premultiplied"}),
    ("P3", {"encoded", "linear", "premultiplied"}),
    ("ACEScg", {"linear", "premultiplied"}),
    ("PNG sRGB", {"encoded", "linear", "premultiplied"}),
    ("OkLab", {"encoded"}),
    ("XYZ", {"linear", "premultiplied"}),
])
def test_representation_pairs_profile_and_encoding(run, profile, accepted):
    for name, encoding in ENCODINGS.items():
        graph = _py.color_representation_from_color_profile_and_pixel_encoding_internal(
            PROFILES[profile](), encoding())
        if name in accepted:
            assert run(graph).type_name() == "ColorRepresentation"
        else:
            fails_with(run, graph, NOT_SUPPORTED)


def profile_of(representation):
    return _py.color_representation_profile_internal(representation)


def test_fixed_representations_hold_their_profiles(run):
    color = srgb_color(0.8, 0.4, 0.2, 0.5)

    def in_profile(profile, linear):
        node = (_py.profiled_color_to_rgb_linear_with_color_profile_internal if linear
                else _py.profiled_color_to_rgb_encoded_with_color_profile_internal)
        return run(node(color, profile)).as_rgba_color()

    # The sRGB representation holds the ICC profile, not PNG's implied sRGB (which converts to
    # slightly different numbers, having a pure power curve).
    srgb_rep = profile_of(_py.color_representation_s_r_g_b_internal())
    assert in_profile(srgb_rep, False) == in_profile(_py.color_profile_s_r_g_b_internal(), False)
    assert in_profile(srgb_rep, False) != in_profile(_py.color_profile_p_n_g_s_r_g_b_internal(), False)
    aces_rep = profile_of(_py.color_representation_a_c_e_scg_internal())
    assert in_profile(aces_rep, True) == in_profile(_py.color_profile_a_c_e_scg_internal(), True)
    bt2020 = in_profile(profile_of(_py.color_representation_r_g_b_b_t2020_internal()), False)
    assert bt2020 != in_profile(srgb_rep, False) and len(bt2020) == 4
    paired = profile_of(_py.color_representation_from_color_profile_and_pixel_encoding_internal(
        _py.color_profile_a_c_e_scg_internal(), _py.pixel_encoding_linear_internal()))
    assert in_profile(paired, True) == in_profile(_py.color_profile_a_c_e_scg_internal(), True)
    for rep, message in [(_py.color_representation_x_y_z_a_internal(), f"Internal error: {LIN} requires an RGB color profile"),
                         (_py.color_representation_ok_lab_a_internal(), f"Internal error: {LIN} requires an RGB color profile")]:
        fails_with(run, _py.profiled_color_to_rgb_linear_with_color_profile_internal(color, profile_of(rep)), message)


@pytest.mark.parametrize("graph, message", [
    (lambda: _py.color_representation_from_color_profile_and_pixel_encoding_internal(
        _py.pixel_encoding_linear_internal(), f(1)), "expected type ColorProfile"),
    (lambda: _py.color_representation_from_color_profile_and_pixel_encoding_internal(
        _py.color_profile_x_y_z_internal(), _py.color_profile_x_y_z_internal()), "expected type PixelEncoding"),
    (lambda: _py.color_representation_profile_internal(_py.color_profile_s_r_g_b_internal()),
     "expected type ColorRepresentation"),
    (lambda: _py.composition_color_representation_internal(srgb_color(1, 1, 1)), "expected type Composition"),
])
def test_representation_input_types(run, graph, message):
    fails_with(run, graph(), "Invalid input: " + message)
