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
    # No node makes a render style yet, so each case fails at or before the style's slot.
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
