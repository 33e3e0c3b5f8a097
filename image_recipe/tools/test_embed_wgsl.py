"""Tests of the WGSL template embedder: the real templates embed, includes expand in place and
nest, and a missing file, a cycle or a malformed directive stops the build with its location."""
import os
import pathlib
import subprocess
import sys

import pytest

HERE = pathlib.Path(__file__).resolve().parent
TEMPLATES = HERE.parent / "src" / "source" / "templates"
EMBEDDER = HERE / "embed_wgsl.py"

sys.path.insert(0, str(HERE))
import embed_wgsl  # noqa: E402


def run(root, out):
    return subprocess.run([sys.executable, str(EMBEDDER), str(root), str(out)],
                          capture_output=True, text=True)


def write_tree(root, files):
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(text.encode("utf-8"))
    return root


def test_the_templates_embed_with_the_tile_structs_expanded(tmp_path):
    out = tmp_path / "template_texts.cpp"
    result = run(TEMPLATES, out)
    assert result.returncode == 0, result.stderr
    structs = (TEMPLATES / "include" / "tile_structs.wgsl").read_text()
    for name in ["shared/tiled_texture.wgsl", "blend.wgsl", "blit.wgsl"]:
        text = embed_wgsl.expand(TEMPLATES, name)
        assert structs in text, name
        assert "#include" not in text, name
    generated = out.read_text()
    assert '{"ui/freeform.wgsl"sv,' in generated
    assert '{"include/tile_structs.wgsl"sv,' in generated


def test_includes_expand_in_place_and_nest(tmp_path):
    root = write_tree(tmp_path, {
        "main.wgsl": 'before\n#include "include/outer.wgsl"\nafter',
        "include/outer.wgsl": 'outer {\n#include "include/inner.wgsl"\n}\n',
        "include/inner.wgsl": 'inner "quoted" \\ tab\there \u00e9\n',
    })
    expanded = embed_wgsl.expand(root, "main.wgsl")
    assert expanded == 'before\nouter {\ninner "quoted" \\ tab\there \u00e9\n}\nafter'

    # The generated literal compiles back to exactly those bytes.
    literal = embed_wgsl.cpp_literal(expanded, "")
    assert literal.endswith('"after"sv')
    assert '"inner \\"quoted\\" \\\\ tab\\there \\303\\251\\n"' in literal.splitlines()


def test_include_pieces_are_not_templates(tmp_path):
    root = write_tree(tmp_path, {
        "a.wgsl": '#include "include/piece.wgsl"\n',
        "sub/b.wgsl": "b\n",
        "include/piece.wgsl": "piece\n",
        "notes.md": "not embedded\n",
    })
    generated = embed_wgsl.generate(root)
    assert "std::array<TemplateSource, 2> kTemplates" in generated
    assert "std::array<TemplateSource, 1> kIncludes" in generated
    assert '{"sub/b.wgsl"sv,' in generated
    assert "not embedded" not in generated


@pytest.mark.parametrize("files,message", [
    ({"a.wgsl": 'x\n#include "include/missing.wgsl"\n'},
     'a.wgsl:2: included file "include/missing.wgsl" does not exist'),
    ({"a.wgsl": '#include "include/b.wgsl"\n',
      "include/b.wgsl": '#include "include/c.wgsl"\n',
      "include/c.wgsl": '#include "include/b.wgsl"\n'},
     "include cycle: a.wgsl -> include/b.wgsl -> include/c.wgsl -> include/b.wgsl"),
    ({"a.wgsl": '#include "a.wgsl"\n'}, "include cycle: a.wgsl -> a.wgsl"),
    ({"a.wgsl": "#include include/b.wgsl\n", "include/b.wgsl": "b\n"},
     'a.wgsl:1: expected a line of its own: #include "PATH"'),
    ({"a.wgsl": '#include "include/b.wgsl" // structs\n', "include/b.wgsl": "b\n"},
     'a.wgsl:1: expected a line of its own: #include "PATH"'),
    ({"a.wgsl": '#include "../outside.wgsl"\n'},
     'a.wgsl:1: include "../outside.wgsl" must be a .wgsl path inside'),
    ({"a.wgsl": '#include "include/b.wgsl"\nnext\n', "include/b.wgsl": "no newline"},
     'a.wgsl:1: included file "include/b.wgsl" must end with a newline'),
])
def test_bad_includes_stop_the_build_with_the_location(tmp_path, files, message):
    root = write_tree(tmp_path / "templates", files)
    out = tmp_path / "out" / "template_texts.cpp"
    result = run(root, out)
    assert result.returncode == 1
    assert message in result.stderr
    assert not out.exists()


def test_an_unchanged_output_is_left_untouched(tmp_path):
    root = write_tree(tmp_path / "templates", {"a.wgsl": "a\n"})
    out = tmp_path / "template_texts.cpp"
    assert run(root, out).returncode == 0
    os.utime(out, (1, 1))
    assert run(root, out).returncode == 0
    assert out.stat().st_mtime == 1
