"""Fonts and styled text from Python: fonts load through the loading rule from the Debian font
packages the setup installs, what is not one font fails with "Font parsing failed", and the
styled-text nodes report their slots' error texts in slot order."""
import shutil

import pytest

import _py

DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
FREESANS_CFF = "/usr/share/fonts/opentype/freefont/FreeSans.otf"


def s(text):
    return _py.string_constant_internal(text)


def f(value):
    return _py.float_constant_internal(value)


def point(x, y):
    return _py.point2f_from_components_internal(f(x), f(y))


def error_of(run, graph):
    with pytest.raises(RuntimeError) as failure:
        run(graph)
    return str(failure.value)


def test_fonts_load_under_the_root_and_by_file_url(tmp_path, monkeypatch):
    fonts = tmp_path / "fonts"
    fonts.mkdir()
    shutil.copy(DEJAVU, fonts / "sans.ttf")
    (fonts / "notes.txt").write_text("not a font at all")
    (fonts / "pair.ttc").write_bytes(b"ttcf" + open(DEJAVU, "rb").read()[4:])
    (fonts / "cut.ttf").write_bytes(open(DEJAVU, "rb").read()[:40])
    monkeypatch.chdir(tmp_path)
    context = _py.Context()  # its root is the working folder now
    run = lambda graph: graph.execute(context)
    for locator in ["fonts/sans.ttf", "./fonts/sans.ttf", "file://" + FREESANS_CFF]:
        assert run(_py.font_from_path_internal(s(locator))).type_name() == "Font", locator
    for locator, text in [
        ("fonts/notes.txt", "Font parsing failed"),
        ("fonts/pair.ttc", "Font parsing failed"),
        ("fonts/cut.ttf", "Font parsing failed"),
        ("../fonts/sans.ttf", "Invalid input: File path must be relative and cannot contain '..'"),
        (DEJAVU, "Invalid input: File path must be relative and cannot contain '..'"),
        ("fonts/none.ttf", "IO error: No such file or directory (os error 2)"),
    ]:
        assert error_of(run, _py.font_from_path_internal(s(locator))) == text, locator
    assert error_of(run, _py.font_from_path_internal(f(1.0))) == "Invalid input: expected type String"


def test_styled_text_nodes_check_their_slots_in_order(run):
    font = _py.font_from_path_internal(s("file://" + DEJAVU))
    character = _py.string_to_character_internal(s("a"))
    # Each case fails at its first wrong slot; a number stands in for the render style.
    for graph, text in [
        (_py.styled_character_new_internal(f(1.0), font, f(12.0), f(0.0)), "expected type Character"),
        (_py.styled_character_new_internal(character, f(1.0), f(12.0), f(0.0)), "expected type Font"),
        (_py.styled_character_new_internal(character, font, _py.int_constant_internal(12), f(0.0)),
         "expected type Float"),
        (_py.styled_character_new_internal(character, font, f(12.0), f(0.0)), "expected type RenderStyle"),
        (_py.styled_string_from_characters_free_internal(f(1.0), point(0, 0)),
         "expected type StyledCharacterList"),
        (_py.styled_string_to_characters_internal(f(1.0)), "expected type StyledString"),
    ]:
        assert error_of(run, graph) == "Invalid input: " + text


def shaped_ink_box(path, text, size, origin):
    """The box the glyphs of `text` cover at `size`, laid from `origin` (top left of the line),
    worked out with HarfBuzz itself through ctypes: its shaping and its own glyph extents."""
    import ctypes

    class GlyphInfo(ctypes.Structure):
        _fields_ = [("codepoint", ctypes.c_uint32), ("mask", ctypes.c_uint32),
                    ("cluster", ctypes.c_uint32), ("var1", ctypes.c_uint32), ("var2", ctypes.c_uint32)]

    class GlyphPosition(ctypes.Structure):
        _fields_ = [("x_advance", ctypes.c_int32), ("y_advance", ctypes.c_int32),
                    ("x_offset", ctypes.c_int32), ("y_offset", ctypes.c_int32), ("var", ctypes.c_uint32)]

    class GlyphExtents(ctypes.Structure):
        _fields_ = [("x_bearing", ctypes.c_int32), ("y_bearing", ctypes.c_int32),
                    ("width", ctypes.c_int32), ("height", ctypes.c_int32)]

    class FontExtents(ctypes.Structure):
        _fields_ = [("ascender", ctypes.c_int32), ("descender", ctypes.c_int32),
                    ("line_gap", ctypes.c_int32), ("reserved", ctypes.c_int32 * 9)]

    hb = ctypes.CDLL("libharfbuzz.so.0")
    for name in ["hb_blob_create_from_file", "hb_face_create", "hb_font_create", "hb_buffer_create"]:
        getattr(hb, name).restype = ctypes.c_void_p
    hb.hb_face_create.argtypes = [ctypes.c_void_p, ctypes.c_uint]
    hb.hb_font_create.argtypes = [ctypes.c_void_p]
    hb.hb_face_get_upem.argtypes = [ctypes.c_void_p]
    hb.hb_font_get_h_extents.argtypes = [ctypes.c_void_p, ctypes.POINTER(FontExtents)]
    hb.hb_buffer_add_utf8.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_uint, ctypes.c_int]
    hb.hb_buffer_guess_segment_properties.argtypes = [ctypes.c_void_p]
    hb.hb_shape.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint]
    hb.hb_buffer_get_glyph_infos.restype = ctypes.POINTER(GlyphInfo)
    hb.hb_buffer_get_glyph_infos.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint)]
    hb.hb_buffer_get_glyph_positions.restype = ctypes.POINTER(GlyphPosition)
    hb.hb_buffer_get_glyph_positions.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint)]
    hb.hb_font_get_glyph_extents.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.POINTER(GlyphExtents)]

    face = hb.hb_face_create(hb.hb_blob_create_from_file(path.encode()), 0)
    font = hb.hb_font_create(face)
    scale = size / hb.hb_face_get_upem(face)
    metrics = FontExtents()
    hb.hb_font_get_h_extents(font, ctypes.byref(metrics))
    baseline = origin[1] + metrics.ascender * scale
    buffer = hb.hb_buffer_create()
    encoded = text.encode()
    hb.hb_buffer_add_utf8(buffer, encoded, len(encoded), 0, len(encoded))
    hb.hb_buffer_guess_segment_properties(buffer)
    hb.hb_shape(font, buffer, None, 0)
    count = ctypes.c_uint()
    infos = hb.hb_buffer_get_glyph_infos(buffer, ctypes.byref(count))
    positions = hb.hb_buffer_get_glyph_positions(buffer, ctypes.byref(count))
    pen, box = origin[0], [float("inf"), float("inf"), float("-inf"), float("-inf")]
    for i in range(count.value):
        e = GlyphExtents()
        hb.hb_font_get_glyph_extents(font, infos[i].codepoint, ctypes.byref(e))
        x = pen + positions[i].x_offset * scale
        box[0] = min(box[0], x + e.x_bearing * scale)
        box[2] = max(box[2], x + (e.x_bearing + e.width) * scale)
        box[1] = min(box[1], baseline - e.y_bearing * scale)
        box[3] = max(box[3], baseline - (e.y_bearing + e.height) * scale)
        pen += positions[i].x_advance * scale
    return box


def styled_text(text, font, size, style):
    characters = None
    for letter in text:
        item = _py.styled_character_new_internal(_py.string_to_character_internal(s(letter)), font, f(size), style)
        characters = (_py.object_to_list_internal(item) if characters is None
                      else _py.list_append_internal(characters, item))
    return characters


# TrueType outlines, and CFF ones whose cubic segments are drawn as quadratic ones.
@pytest.mark.parametrize("font_path", [DEJAVU, FREESANS_CFF])
def test_hello_painted_at_a_known_size_covers_the_glyphs_box(context, font_path):
    from test_image_road import decode_png
    red = _py.render_style_fill_only_internal(_py.fill_solid_internal(
        _py.profiled_color_from_rgba_srgb_internal(_py.r_g_b_a_color_from_components_internal(f(1), f(0), f(0), f(1)))))
    font = _py.font_from_path_internal(s("file://" + font_path))
    text = _py.styled_string_from_characters_free_internal(styled_text("Hello", font, 40.0, red), point(10, 20))
    painter = _py.painter_add_styled_text_internal(_py.painter_new_internal(), text)
    composition = _py.composition_painter_internal(painter).execute(context).as_composition()
    width, height, depth, rows = decode_png(composition.to_image_bytes(context))
    channels = len(rows[0]) // width
    full = 255 if depth == 8 else 65535
    covered = [(x, y) for y, row in enumerate(rows) for x in range(width)
               if row[x * channels + channels - 1] > full / 2]
    assert covered
    left, top, right, bottom = shaped_ink_box(font_path, "Hello", 40.0, (10.0, 20.0))
    # Pixels at least half covered: the ink box to within a pixel on every side.
    assert min(x for x, _ in covered) == pytest.approx(left, abs=1.0)
    assert max(x for x, _ in covered) + 1 == pytest.approx(right, abs=1.0)
    assert min(y for _, y in covered) == pytest.approx(top, abs=1.0)
    assert max(y for _, y in covered) + 1 == pytest.approx(bottom, abs=1.0)


def test_strings_keep_their_characters_in_order_under_each_layout(run):
    red = _py.render_style_fill_only_internal(_py.fill_solid_internal(
        _py.profiled_color_from_rgba_srgb_internal(_py.r_g_b_a_color_from_components_internal(f(1), f(0), f(0), f(1)))))
    font = _py.font_from_path_internal(s("file://" + DEJAVU))
    characters = styled_text("ab\n", font, -2.0, red)  # sizes are stored as given
    bounds = _py.bounds2f_from_x_y_width_height_internal(f(0), f(0), f(10), f(10))
    for text in [_py.styled_string_from_characters_free_internal(characters, point(1, 2)),
                 _py.styled_string_from_characters_max_width_internal(characters, point(1, 2), f(float("nan"))),
                 _py.styled_string_from_characters_fixed_internal(characters, bounds)]:
        assert run(text).type_name() == "StyledString"
        back = _py.styled_string_to_characters_internal(text)
        assert run(back).type_name() == "StyledCharacterList"
        assert run(_py.list_length_internal(back)).as_int() == 3
        # The items come back as styled characters.
        last = _py.list_get_internal(back, _py.int_constant_internal(2))
        assert run(last).type_name() == "StyledCharacter"
    # A wrong layout slot is told before anything else about the list.
    assert error_of(run, _py.styled_string_from_characters_max_width_internal(characters, point(1, 2), s("wide"))) == (
        "Invalid input: expected type Float")
    assert error_of(run, _py.styled_string_from_characters_fixed_internal(characters, point(1, 2))) == (
        "Invalid input: expected type Bounds2f")
