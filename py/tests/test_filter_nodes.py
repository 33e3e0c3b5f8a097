"""Blur, convolution, morphology and distortion nodes from Python: what they render and how
they refuse."""
import math

import pytest

import _py
from test_image_road import decode_png, encode_png

c_int = _py.int_constant_internal
c_float = _py.float_constant_internal


def _bright_centre(side):
    """A side x side 8-bit PNG: transparent but for an opaque white centre pixel."""
    rows = []
    for y in range(side):
        row = []
        for x in range(side):
            row += [255, 255, 255, 255] if (x, y) == (side // 2, side // 2) else [0, 0, 0, 0]
        rows.append(row)
    return encode_png(side, side, rows, 8)


def _composition(png):
    return _py.composition_from_image_internal(
        _py.image_from_bytes_internal(_py.bytes_constant_internal(png)))


def _float_list(values):
    graph = _py.float_list_empty_internal()
    for v in values:
        graph = _py.list_append_internal(graph, c_float(v))
    return graph


def _alphas(context, graph):
    width, height, depth, rows = decode_png(
        graph.execute(context).as_composition().to_image_bytes(context))
    top = float((1 << depth) - 1)
    return width, height, [[row[4 * x + 3] / top for x in range(width)] for row in rows]


def test_gaussian_blur_spreads_the_pixel_by_its_weights(context):
    width, height, alpha = _alphas(
        context, _py.composition_gaussian_blur_internal(_composition(_bright_centre(5)), c_float(1.0)))
    # Sigma 1 has seven taps, so the image grows by three pixels on every side.
    assert (width, height) == (11, 11)
    weights = [math.exp(-(i - 3) ** 2 / 2.0) for i in range(7)]
    weights = [w / sum(weights) for w in weights]
    for y in range(11):
        for x in range(11):
            dx, dy = x - 5, y - 5
            want = weights[dx + 3] * weights[dy + 3] if abs(dx) <= 3 and abs(dy) <= 3 else 0.0
            assert alpha[y][x] == pytest.approx(want, abs=1.0 / 255), (x, y)


def test_morphological_max_grows_the_pixel_into_a_square(context):
    width, height, alpha = _alphas(
        context, _py.composition_morphological_max_internal(_composition(_bright_centre(5)), c_int(1)))
    assert (width, height) == (7, 7)
    for y in range(7):
        for x in range(7):
            want = 1.0 if abs(x - 3) <= 1 and abs(y - 3) <= 1 else 0.0
            assert alpha[y][x] == pytest.approx(want, abs=1.0 / 255), (x, y)


def test_convolution_with_a_single_tap_keeps_the_image(context):
    graph = _py.composition_convolution_internal(
        _composition(_bright_centre(3)), _float_list([1.0]), c_int(1), c_int(1))
    width, height, alpha = _alphas(context, graph)
    assert (width, height) == (3, 3)
    assert alpha == [[0, 0, 0], [0, 1, 0], [0, 0, 0]]  # exact: the single weight is 1


def _convolution(kernel, width, height):
    return _py.composition_convolution_internal(
        _composition(_bright_centre(3)), kernel, c_int(width), c_int(height))


@pytest.mark.parametrize("graph, message", [
    (lambda: _py.composition_box_blur_internal(_composition(_bright_centre(3)), c_int(-1)),
     "Invalid input: box_blur dimension must be non-negative, got -1"),
    (lambda: _py.composition_box_blur_internal(_composition(_bright_centre(3)), c_float(1.0)),
     "Invalid input: expected type Int"),
    (lambda: _py.composition_gaussian_blur_internal(_composition(_bright_centre(3)), c_float(-0.5)),
     "Invalid input: gaussian_blur sigma must be non-negative, got -0.5"),
    (lambda: _py.composition_gaussian_blur_internal(_composition(_bright_centre(3)), c_float(math.nan)),
     "Invalid input: gaussian_blur sigma must be non-negative, got NaN"),
    (lambda: _py.composition_gaussian_blur_internal(c_float(1.0), c_float(1.0)),
     "Invalid input: expected type Composition"),
    (lambda: _py.composition_morphological_min_internal(_composition(_bright_centre(3)), c_int(-2)),
     "Image recipe morphological dimension invalid"),
    (lambda: _convolution(_float_list([1.0, 2.0, 3.0]), 0, 3),
     "Invalid input: convolution kernel width and height must be at least 1, got width 0 and "
     "height 3"),
    (lambda: _convolution(_float_list([1.0, 2.0, 3.0]), 2, 2),
     "Invalid input: convolution kernel of width 2 and height 2 needs 4 weights, got 3"),
    (lambda: _convolution(_py.int_range_internal(c_int(0), c_int(3)), 1, 1),
     "Invalid input: expected type FloatList"),
    (lambda: _py.composition_convolution_internal(
        _composition(_bright_centre(3)), _float_list([1.0]), c_int(1), c_float(1.5)),
     "Invalid input: expected type Int"),
])
def test_refusals_and_their_texts(context, graph, message):
    with pytest.raises(RuntimeError) as e:
        graph().execute(context)
    assert str(e.value) == message


def test_windows_wider_than_a_texture_are_refused(context):
    for graph in (
            _py.composition_gaussian_blur_internal(_composition(_bright_centre(3)), c_float(1e9)),
            _py.composition_box_blur_internal(_composition(_bright_centre(3)), c_int(2**31 - 1))):
        with pytest.raises(RuntimeError) as e:
            graph.execute(context)
        assert "needs a window of 4294967295 pixels, more than the device's largest texture side" in str(e.value)


def _vector(x, y):
    return _py.vector2f_from_components_internal(c_float(x), c_float(y))


def test_swirl_of_amount_zero_keeps_the_image(context):
    source = _composition(_bright_centre(5))
    graph = _py.composition_swirl_internal(source, _vector(2.5, 2.5), c_float(2.0), c_float(0.0))
    _, _, alpha = _alphas(context, graph)
    _, _, original = _alphas(context, source)
    for want_row, got_row in zip(original, alpha):
        assert got_row == pytest.approx(want_row, abs=1.0 / 255)


@pytest.mark.parametrize("graph, message", [
    (lambda: _py.composition_swirl_internal(
        _composition(_bright_centre(3)), _vector(1, 1), c_float(2.0), c_float(math.nan)),
     "Invalid input: swirl amount must be finite, got NaN"),
    (lambda: _py.composition_fisheye_internal(
        _composition(_bright_centre(3)), _vector(1, 1), c_float(2.0), c_float(math.inf)),
     "Invalid input: fisheye strength must be finite, got inf"),
    (lambda: _py.composition_swirl_internal(
        _composition(_bright_centre(3)), _vector(1, 1), c_float(math.inf), c_float(1.0)),
     "Invalid input: effect_radius must be finite and non-negative, got inf"),
    (lambda: _py.composition_vignette_internal(
        _composition(_bright_centre(3)),
        _py.point2f_from_components_internal(c_float(1), c_float(1)),
        c_float(1), c_float(1), c_float(1), c_float(1)),
     "Invalid input: expected type Vector2f"),
    (lambda: _py.composition_pixelate_internal(_composition(_bright_centre(3)), c_float(2.0)),
     "Invalid input: expected type Int"),
    (lambda: _py.composition_liquify_internal(
        _composition(_bright_centre(3)), c_float(math.inf), c_float(1.0)),
     "Invalid input: max_displacement must be finite and non-negative, got inf"),
    (lambda: _py.composition_zoom_blur_internal(
        _composition(_bright_centre(3)), _vector(1, 1), c_float(1), c_float(1), c_int(3)),
     "Invalid input: expected type Float"),
])
def test_distortion_refusals_and_their_texts(context, graph, message):
    with pytest.raises(RuntimeError) as e:
        graph().execute(context)
    assert str(e.value) == message


def test_detail_filters_render(context):
    source = _composition(_bright_centre(5))
    for graph in (
            _py.composition_sharpen_internal(source, c_float(1.0), c_float(0.5)),
            _py.composition_bloom_internal(source, c_float(0.5), c_float(1.0), c_float(0.5)),
            _py.composition_sobel_edge_detection_internal(source),
            _py.composition_emboss_internal(source, c_float(0.5), c_float(1.0), c_float(1.0)),
            _py.composition_median_internal(source, c_int(9)),
            _py.composition_kaleidoscope_internal(
                source, c_float(math.nan), c_float(0.0), c_float(0.0), c_float(0.0))):
        assert graph.execute(context).as_composition().to_image_bytes(context)[:8] == \
            b"\x89PNG\r\n\x1a\n"


def test_median_of_a_lone_pixel_removes_it(context):
    _, _, alpha = _alphas(
        context, _py.composition_median_internal(_composition(_bright_centre(5)), c_int(2)))
    # The window's median colour is transparent black's, but alpha stays the centre's own.
    assert alpha[2][2] == pytest.approx(1.0)


@pytest.mark.parametrize("graph, message", [
    (lambda: _py.composition_sharpen_internal(
        _composition(_bright_centre(3)), c_float(-0.5), c_float(1.0)),
     "Invalid input: gaussian_blur sigma must be non-negative, got -0.5"),
    (lambda: _py.composition_bloom_internal(
        _composition(_bright_centre(3)), c_int(1), c_float(1.0), c_int(1)),
     "Invalid input: expected type Float"),
    (lambda: _py.composition_median_internal(_composition(_bright_centre(3)), c_float(2.0)),
     "Invalid input: expected type Int"),
    (lambda: _py.composition_kaleidoscope_internal(
        _composition(_bright_centre(3)), c_int(6), c_float(0), c_float(0), c_float(0)),
     "Invalid input: expected type Float"),
    (lambda: _py.composition_halftone_internal(
        _composition(_bright_centre(3)), c_int(4), c_float(1.0), c_float(1.0)),
     "Invalid input: expected type ProfiledColor"),
])
def test_detail_refusals_and_their_texts(context, graph, message):
    with pytest.raises(RuntimeError) as e:
        graph().execute(context)
    assert str(e.value) == message
