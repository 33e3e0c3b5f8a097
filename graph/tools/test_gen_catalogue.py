"""Tests of the catalogue generator: the real catalogue passes, a broken entry (its run file
included) is reported at its line in the catalogue, and the progress summary."""
import json
import os
import re
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
CATALOGUE = os.path.join(HERE, "..", "catalogue", "catalogue.json")
GENERATOR = os.path.join(HERE, "gen_catalogue.py")
ROOT = os.path.join(HERE, "..", "..")


def run(catalogue, out, *extra):
    # Copies of the catalogue live elsewhere: the run files are looked up in this repository.
    return subprocess.run([sys.executable, GENERATOR, str(catalogue), str(out), *extra, f"--root={ROOT}"],
                          capture_output=True, text=True)


def test_catalogue_generates(tmp_path):
    result = run(CATALOGUE, tmp_path)
    assert result.returncode == 0, result.stderr
    generated = tmp_path / "graph" / "src" / "generated"
    assert "node_definition_xor" in (generated / "manifest_builders.inc").read_text()


def test_split_files_define_each_builder_once(tmp_path):
    # The node and Graph builders are split over several files: each builder is defined in
    # exactly one of them, and build_manifest() still calls every node builder.
    assert run(CATALOGUE, tmp_path).returncode == 0
    generated = tmp_path / "graph" / "src" / "generated"
    declared = re.findall(r"static NodeDefinition (node_definition_\w+)\(\);",
                          (generated / "manifest_builders.inc").read_text())
    defined = [name for part in sorted(generated.glob("node_definitions_*.cpp"))
               for name in re.findall(r"NodeDefinition Manifest::(node_definition_\w+)\(\) \{", part.read_text())]
    assert len(declared) == 311 and sorted(defined) == sorted(declared)
    manifest = (generated / "node_definitions.cpp").read_text()
    assert sorted(re.findall(r"push_back\(Manifest::(node_definition_\w+)\(\)\)", manifest)) == sorted(declared)
    builders = re.findall(r"static Graph (\w+)\(", (generated / "graph_builders.inc").read_text())
    bodies = [name for part in sorted(generated.glob("graph_builders_*.cpp"))
              for name in re.findall(r"^Graph Graph::(\w+)\(", part.read_text(), re.M)]
    assert len(list(generated.glob("graph_builders_*.cpp"))) > 1 and sorted(bodies) == sorted(builders)


def mutate(tmp_path, change):
    with open(CATALOGUE, encoding="utf-8") as f:
        text = f.read()
    path = tmp_path / "catalogue.json"
    path.write_text(change(text), encoding="utf-8")
    return path


def line_of(text, needle):
    return text[:text.index(needle)].count("\n") + 1


# FloatAdd's run entry, as written, and entries that break it with the message expected.
FLOAT_ADD_RUN = ('"run": "graph/src/nodes/float/float_arithmetic.cpp", "python": ["float1", "float2"], '
                 '"description": "Adds two floats together."')
BROKEN_RUNS = [
    ('"run": "graph/src/nodes/float/int_arithmetic.cpp"',
     "FloatAdd: run file graph/src/nodes/float/int_arithmetic.cpp does not exist"),
    ('"run": "graph/src/nodes/int/int_arithmetic.cpp"',
     "FloatAdd: run graph/src/nodes/int/int_arithmetic.cpp is not in the folder of namespace Float: "
     "graph/src/nodes/float/"),
    ('"run": "graph/src/nodes/float/float_comparisons.cpp"',
     "FloatAdd: run file graph/src/nodes/float/float_comparisons.cpp defines no run(const nodes::FloatAdd&, "),
    ('"run": "graph/nodes/float/float_arithmetic.cpp"',
     "FloatAdd: run 'graph/nodes/float/float_arithmetic.cpp' is not MODULE/src/nodes/FOLDER/FILE.cpp"),
    ('"run": "graph/src/nodes/float/float_arithmetic.cpp", "run_async": false',
     "FloatAdd: run_async must be true and needs a run file"),
]


@pytest.mark.parametrize("old,new,message", [
    ('"name": "FloatAdd", "display_name": "Float Add", "namespace": "Float", "method": "add"',
     '"name": "FloatAdd", "display_name": "Float Add", "namespace": "Float", "method": "subtract"',
     "FloatAdd: method subtract is not unique in namespace Float"),
    ('"python": ["float1", "float2"], "description": "Adds two floats together."',
     '"python": ["float2", "float1"], "description": "Adds two floats together."',
     "FloatAdd: python parameters"),
] + [(FLOAT_ADD_RUN, run + FLOAT_ADD_RUN[FLOAT_ADD_RUN.index(", "):], message) for run, message in BROKEN_RUNS])
def test_broken_entry_is_reported_at_its_line(tmp_path, old, new, message):
    with open(CATALOGUE, encoding="utf-8") as f:
        original = f.read()
    assert original.count(old) == 1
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


def test_progress_counts_the_kinds_that_run(tmp_path):
    def unbuild_float_add(text):
        return text.replace(FLOAT_ADD_RUN, FLOAT_ADD_RUN[FLOAT_ADD_RUN.index(", ") + 2:], 1)
    before = subprocess.run([sys.executable, GENERATOR, CATALOGUE, "--progress", f"--root={ROOT}"],
                            capture_output=True, text=True)
    after = subprocess.run([sys.executable, GENERATOR, str(mutate(tmp_path, unbuild_float_add)), "--progress",
                            f"--root={ROOT}"], capture_output=True, text=True)
    assert before.returncode == 0 and after.returncode == 0, before.stderr + after.stderr
    built = int(before.stdout.split()[0])
    assert before.stdout.startswith(f"{built} of 311 node kinds run\n")
    assert after.stdout.startswith(f"{built - 1} of 311 node kinds run\n")
    assert "  Float (1 of 21): Add\n" in after.stdout
    assert "  Float " not in before.stdout
