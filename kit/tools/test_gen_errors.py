"""Tests of the error generator: the checks of the table, the code derived from each kind of line,
and that an unchanged output is left untouched so its dependants do not rebuild."""
import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_errors  # noqa: E402

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "errors", "errors.txt")


@pytest.mark.parametrize("lines,message", [
    (['A {x: text}: "no field"'], "errors.txt:1: the display text leaves out x"),
    (['A {x: int}: "{x}"'], "errors.txt:1: unknown type 'int'"),
    (['A (u8): "{value}"'], "errors.txt:1: {value} names no field of this variant"),
    (['A {x: u8}: "{}"'], "errors.txt:1: {} names no field of this variant"),
    (['A {x: u8}: "{y} {x}"'], "errors.txt:1: {y} names no field of this variant"),
    (['A: "open { brace"'], "errors.txt:1: unmatched brace in the display text"),
    (['A {x: u8, x: u16}: "{x}"'], "errors.txt:1: field 'x' is declared twice"),
    (['# comment', '', 'A: "a"', 'A: "b"'], "errors.txt:4: A is declared twice"),
    (['A: text without quotes'], "errors.txt:1: expected"),
    (['A: "bad \\q escape"'], "errors.txt:1: the display text is not a JSON string"),
    (['enum E: One, Two', 'A (F): "{}"'], "errors.txt:2: unknown type 'F'"),
    (['# only a comment'], "errors.txt: no variants"),
])
def test_bad_lines_are_reported_where_written(lines, message):
    with pytest.raises(gen_errors.TableError) as caught:
        gen_errors.parse_table("\n".join(lines))
    assert str(caught.value).startswith(message)


SAMPLE = "\n".join([
    "enum Reason: First, Second",
    'Plain: "Plain text"',
    'Positional (text): "Got: {}"',
    'Named {url: text, code: u16}: "Failed: {code} at {url}"',
    'Numbers {size: usize, secs: f64, id: u128, c: char, why: Reason}: "{size} {secs} {id} {c} {why}"',
    'Lines {shader: text}: "error:\\n{shader}"',
])


def test_positions_follow_the_lines():
    header = gen_errors.emit_variants_header(gen_errors.parse_table(SAMPLE))
    positions = [line.strip() for line in header.splitlines() if "kPosition =" in line]
    assert positions == [f"static constexpr size_t kPosition = {i};" for i in range(5)]
    assert "inline constexpr size_t kErrorVariantCount = 5;" in header
    assert "errors::Plain,\n    errors::Positional,\n" in header
    assert "  uint16_t code{};" in header and "  u128 id{};" in header and "  Reason why{};" in header


def test_texts_write_each_field_by_its_type():
    source = gen_errors.emit_texts_source(gen_errors.parse_table(SAMPLE))
    for line in [
        'void operator()(const errors::Plain&) { out += "Plain text"; }',
        'out += "Failed: ";\n    out += std::to_string(e.code);\n    out += " at ";\n    out += e.url;',
        "out += format_float(e.secs);", "out += to_decimal(e.id);", "append_utf8(out, e.c);",
        "out += to_string(e.why);", 'out += "error:\\n";',
        # debug: a positional value in parentheses, named fields in braces, texts quoted
        'out += "Positional(";\n    append_quoted(out, e.value);\n    out += ")";',
        'out += "Named { ";\n    out += "url: ";\n    append_quoted(out, e.url);\n'
        '    out += ", code: ";\n    out += std::to_string(e.code);\n    out += " }";',
        "append_quoted_char(out, e.c);", 'void operator()(const errors::Plain&) { out += "Plain"; }',
        'case Reason::Second:\n      return "Second";',
        "case 4:\n      f(*static_cast<const errors::Lines*>(payload));",
    ]:
        assert line in source, line


def test_the_engine_table_is_well_formed():
    with open(TABLE, encoding="utf-8") as f:
        table = gen_errors.parse_table(f.read())
    assert table.variants[0].name == "NodeNotFound"


def test_unchanged_output_keeps_its_time(tmp_path):
    table = tmp_path / "errors.txt"
    table.write_text(SAMPLE)
    assert gen_errors.main(["gen", str(table), str(tmp_path)]) == 0
    header = tmp_path / "kit" / "src" / "generated" / "error_variants.hpp"
    os.utime(header, (1, 1))
    assert gen_errors.main(["gen", str(table), str(tmp_path)]) == 0
    assert header.stat().st_mtime == 1
    table.write_text(SAMPLE + '\nAdded: "new"')
    assert gen_errors.main(["gen", str(table), str(tmp_path)]) == 0
    assert header.stat().st_mtime != 1
