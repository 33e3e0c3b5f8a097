"""Tests of the catalogue generator: the real catalogue passes, and a broken entry is reported
at its line in the catalogue."""
import json
import os
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
CATALOGUE = os.path.join(HERE, "..", "catalogue", "catalogue.json")
GENERATOR = os.path.join(HERE, "gen_catalogue.py")


def run(catalogue, out):
    return subprocess.run([sys.executable, GENERATOR, str(catalogue), str(out)],
                          capture_output=True, text=True)


def test_catalogue_generates(tmp_path):
    result = run(CATALOGUE, tmp_path)
    assert result.returncode == 0, result.stderr
    generated = tmp_path / "graph" / "src" / "generated"
    assert "node_definition_xor" in (generated / "manifest_builders.inc").read_text()


def mutate(tmp_path, change):
    with open(CATALOGUE, encoding="utf-8") as f:
        text = f.read()
    path = tmp_path / "catalogue.json"
    path.write_text(change(text), encoding="utf-8")
    return path


def line_of(text, needle):
    return text[:text.index(needle)].count("\n") + 1


@pytest.mark.parametrize("old,new,message", [
    ('"name": "FloatAdd", "display_name": "Float Add", "namespace": "Float", "method": "add"',
     '"name": "FloatAdd", "display_name": "Float Add", "namespace": "Float", "method": "subtract"',
     "FloatAdd: method subtract is not unique in namespace Float"),
    ('"python": ["float1", "float2"], "description": "Adds two floats together."',
     '"python": ["float2", "float1"], "description": "Adds two floats together."',
     "FloatAdd: python parameters"),
])
def test_broken_entry_is_reported_at_its_line(tmp_path, old, new, message):
    with open(CATALOGUE, encoding="utf-8") as f:
        original = f.read()
    assert old in original
    broken = mutate(tmp_path, lambda text: text.replace(old, new, 1))
    result = run(broken, tmp_path / "out")
    assert result.returncode == 1
    line = line_of(original, '{"name": "FloatAdd"')
    assert f"catalogue.json:{line}: {message}" in result.stderr


def test_counts_are_checked(tmp_path):
    def drop_last_type(text):
        data = json.loads(text)
        data["types"].pop()
        return json.dumps(data)
    result = run(mutate(tmp_path, drop_last_type), tmp_path / "out")
    assert result.returncode == 1
    assert "type definitions: 116, expected 119" in result.stderr
