"""The painting nodes from Python: brushes, fills and render styles, painters built shape by
shape, and the composition that draws them; their slot checks and the errors of faulty styles."""
import pytest

import _py
from test_image_road import decode_png

f = _py.float_constant_internal
s = _py.string_constant_internal


def point(x, y):
    return _py.point2f_from_components_internal(f(x), f(y))


def vector(x, y):
    return _py.vector2f_from_components_internal(f(x), f(y))


def srgb(r, g, b, a=1.0):
    return _py.profiled_color_from_rgba_srgb_internal(_py.r_g_b_a_color_from_components_internal(f(r), f(g), f(b), f(a)))


def once():
    return _py.object_to_list_internal(_py.transform2_identity_internal())


def red_fill():
    return _py.render_style_fill_only_internal(_py.fill_solid_internal(srgb(1, 0, 0)))


def rectangle(painter, x, y, w, h, style, instances=None):
    return _py.painter_add_rectangle_with_render_style_internal(
        painter, point(x, y), vector(w, h), f(0.0), style, instances if instances is not None else once())


def pixels(context, painter):
    """The drawing as rows of RGBA tuples scaled to 0..1 (the painter's bounds start at the origin)."""
    graph = _py.composition_painter_internal(painter)
    width, height, depth, rows = decode_png(graph.execute(context).as_composition().to_image_bytes(context))
    scale = 255.0 if depth == 8 else 65535.0
    return [[tuple(v / scale for v in row[i:i + 4]) for i in range(0, len(row), 4)] for row in rows]


def test_a_filled_rectangle_and_an_erased_hole(context):
    painter = rectangle(_py.painter_new_internal(), 5, 5, 6, 6, red_fill())
    image = pixels(context, painter)
    assert len(image) == 8 and len(image[0]) == 8
    assert image[1][1] == pytest.approx((0, 0, 0, 0), abs=1e-3)
    assert image[5][5] == pytest.approx((1, 0, 0, 1), abs=2 / 255)
    # An eraser clears where it covers, without growing the drawing.
    eraser = _py.render_style_set_eraser_internal(red_fill())
    holed = pixels(context, rectangle(painter, 6, 6, 2, 2, eraser))
    assert holed[6][6][3] == pytest.approx(0, abs=1e-3)
    assert holed[3][6] == pytest.approx((1, 0, 0, 1), abs=2 / 255)


def test_brushes_ellipses_and_paths_draw(context):
    brush = _py.brush_solid_internal(srgb(0, 0, 1), f(1.0))
    dashed = _py.brush_dashed_internal(srgb(0, 1, 0), f(2.0), srgb(0, 0, 1), f(2.0), f(1.0))
    both = _py.render_style_brush_and_fill_internal(brush, _py.fill_solid_internal(srgb(1, 1, 1)))
    path = _py.path_line_to_point_internal(_py.path_move_to_point_internal(_py.path_new_internal(), point(2, 14)),
                                           point(14, 14))
    painter = _py.painter_add_ellipse_with_render_style_internal(
        _py.painter_new_internal(), point(8, 6), vector(10, 6), f(0.0), both, once())
    painter = _py.painter_add_path_with_render_style_internal(
        painter, path, _py.render_style_brush_only_internal(dashed), once())
    image = pixels(context, painter)
    assert image[6][8] == pytest.approx((1, 1, 1, 1), abs=2 / 255)  # the ellipse's inside
    assert image[6][3][2] > 0.9 and image[6][3][0] < 0.1  # on its outline, blue
    # The dashes start with colour 2 (blue) for 2 units, then colour 1 (green).
    assert image[14][3][2] > 0.9 and image[14][5][1] > 0.9


def test_custom_brush_and_fill_read_their_dictionary(context):
    entries = _py.dictionary_add_internal(_py.dictionary_create_internal(), s("tint"), srgb(0, 1, 0))
    fill = _py.fill_custom_internal(s("return tint;"), s(""), entries)
    image = pixels(context, rectangle(_py.painter_new_internal(), 2, 2, 4, 4,
                                      _py.render_style_fill_only_internal(fill)))
    assert image[2][2] == pytest.approx((0, 1, 0, 1), abs=2 / 255)
    # Faulty WGSL fails the render with the compiler's report, not the process.
    broken = _py.render_style_fill_only_internal(_py.fill_custom_internal(s("return nonsense;"), s(""),
                                                                        _py.dictionary_create_internal()))
    with pytest.raises(RuntimeError, match="nonsense"):
        pixels(context, rectangle(_py.painter_new_internal(), 2, 2, 4, 4, broken))
    brush = _py.brush_custom_internal(s("return vec4<f32>(pressure, 0.0, 0.0, 1.0);"), s(""),
                                      _py.dictionary_create_internal(), f(1.0))
    assert _py.render_style_brush_only_internal(brush).execute(context).type_name() == "RenderStyle"


def test_slot_checks_and_style_errors(run):
    with pytest.raises(RuntimeError, match="Invalid input: expected type Painter"):
        run(rectangle(f(1.0), 1, 1, 1, 1, red_fill()))
    with pytest.raises(RuntimeError, match="Invalid input: expected type RenderStyle"):
        run(rectangle(_py.painter_new_internal(), 1, 1, 1, 1, f(1.0)))
    with pytest.raises(RuntimeError, match="expected every item in GenericList to have type Transform2"):
        run(rectangle(_py.painter_new_internal(), 1, 1, 1, 1, red_fill(), _py.list_append_internal(once(), f(1.0))))
    with pytest.raises(RuntimeError, match="Invalid input: expected type Float"):
        run(_py.brush_custom_internal(s(""), s(""), _py.dictionary_create_internal(), s("wide")))
    with pytest.raises(RuntimeError, match="Dictionary unexpected type: String"):
        run(_py.fill_custom_internal(s(""), s(""), _py.dictionary_add_internal(
            _py.dictionary_create_internal(), s("a"), s("text"))))
    with pytest.raises(RuntimeError, match="Invalid input: expected type Brush"):
        run(_py.render_style_brush_only_internal(f(1.0)))
    with pytest.raises(RuntimeError, match="Invalid input: expected type RenderStyle"):
        run(_py.render_style_set_eraser_internal(f(1.0)))
    assert run(_py.composition_painter_internal(_py.painter_new_internal())).type_name() == "Composition"


def test_composition_from_path_loads_and_decodes_a_file(context, tmp_path):
    from test_image_road import encode_png
    target = tmp_path / "two.png"
    target.write_bytes(encode_png(2, 1, [[255, 0, 0, 255, 0, 0, 255, 255]], 8))
    graph = _py.composition_from_path_internal(s("file://" + str(target)))
    width, height, _, rows = decode_png(graph.execute(context).as_composition().to_image_bytes(context))
    assert (width, height) == (2, 1)
    assert list(rows[0][:4]) == [255, 0, 0, 255]
    (tmp_path / "short.png").write_bytes(b"\x89PNG")
    with pytest.raises(RuntimeError, match="Image has less than 8 bytes"):
        _py.composition_from_path_internal(s("file://" + str(tmp_path / "short.png"))).execute(context)
