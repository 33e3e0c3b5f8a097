#!/usr/bin/env python3
"""Paints shapes and a stroke with the engine's painter on the GPU and writes the picture: a
filled rectangle with an outline, an ellipse, a star-shaped path, an erased window, a dashed
wavy stroke drawn through catmull-rom points, and a caption set in DejaVu Sans (Debian's
fonts-dejavu-core, which the setup installs).

    PYTHONPATH=build/py /usr/bin/python3 demo/painting_demo.py OUT_FOLDER
"""
import math
import pathlib
import sys

import _py

f = _py.float_constant_internal


def point(x, y):
    return _py.point2f_from_components_internal(f(x), f(y))


def vector(x, y):
    return _py.vector2f_from_components_internal(f(x), f(y))


def srgb(r, g, b, a=1.0):
    return _py.profiled_color_from_rgba_srgb_internal(_py.r_g_b_a_color_from_components_internal(f(r), f(g), f(b), f(a)))


def once():
    return _py.object_to_list_internal(_py.transform2_identity_internal())


CAPTION_FONT = "file:///usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def caption(painter, text, origin, size):
    """`text` laid out from `origin` (its first line's top left) at `size`, in dark blue."""
    font = _py.font_from_path_internal(_py.string_constant_internal(CAPTION_FONT))
    style = _py.render_style_fill_only_internal(_py.fill_solid_internal(srgb(0.1, 0.1, 0.3)))
    characters = None
    for letter in text:
        item = _py.styled_character_new_internal(
            _py.string_to_character_internal(_py.string_constant_internal(letter)), font, f(size), style)
        characters = (_py.object_to_list_internal(item) if characters is None
                      else _py.list_append_internal(characters, item))
    text = _py.styled_string_from_characters_free_internal(characters, origin)
    return _py.painter_add_styled_text_internal(painter, text)


def painting():
    outlined = _py.render_style_brush_and_fill_internal(
        _py.brush_solid_internal(srgb(0.1, 0.1, 0.3), f(4.0)), _py.fill_solid_internal(srgb(0.95, 0.8, 0.3)))
    painter = _py.painter_add_rectangle_with_render_style_internal(
        _py.painter_new_internal(), point(160, 120), vector(240, 160), f(0.15), outlined, once())
    painter = _py.painter_add_ellipse_with_render_style_internal(
        painter, point(330, 210), vector(180, 110), f(-0.4),
        _py.render_style_fill_only_internal(_py.fill_solid_internal(srgb(0.2, 0.5, 0.9, 0.8))), once())
    star = _py.path_new_internal()
    for k in range(10):
        r = 70 if k % 2 == 0 else 30
        a = math.pi * k / 5 - math.pi / 2
        p = point(110 + r * math.cos(a), 300 + r * math.sin(a))
        star = _py.path_move_to_point_internal(star, p) if k == 0 else _py.path_line_to_point_internal(star, p)
    painter = _py.painter_add_path_with_render_style_internal(
        painter, star, _py.render_style_brush_and_fill_internal(
            _py.brush_solid_internal(srgb(0.5, 0.1, 0.1), f(2.0)), _py.fill_solid_internal(srgb(0.9, 0.3, 0.3))),
        once())
    window = _py.render_style_set_eraser_internal(
        _py.render_style_fill_only_internal(_py.fill_solid_internal(srgb(0, 0, 0))))
    painter = _py.painter_add_rectangle_with_render_style_internal(
        painter, point(120, 110), vector(50, 40), f(0.0), window, once())
    wave = _py.path_move_to_point_internal(_py.path_new_internal(), point(20, 400))
    for i in range(1, 40):
        wave = _py.path_catmull_rom_to_point_internal(wave, point(20 + i * 11, 400 + 25 * math.sin(i / 3)))
    dashed = _py.brush_dashed_internal(srgb(0.1, 0.6, 0.2), f(24.0), srgb(0.95, 0.95, 0.95), f(8.0), f(5.0))
    painter = _py.painter_add_path_with_render_style_internal(
        painter, wave, _py.render_style_brush_only_internal(dashed), once())
    painter = caption(painter, "Shapes, a stroke and a caption, painted by the engine", point(20, 440), 20)
    return _py.composition_painter_internal(painter)


def main(out_folder):
    context = _py.Context()
    png = painting().execute(context).as_composition().to_image_bytes(context)
    target = pathlib.Path(out_folder) / "painting.png"
    target.write_bytes(png)
    print(f"wrote {target} ({len(png)} bytes)")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
