"""Tests of the run emitter: folder names, the checks of run entries against a source tree, the
declarations and registration it emits per module, and the progress summary."""
import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_emitter  # noqa: E402


def kind(name, namespace, run=None, run_async=False, method="m"):
    n = {"name": name, "namespace": namespace, "method": method}
    if run:
        n["run"] = run
    if run_async:
        n["run_async"] = True
    return n


@pytest.mark.parametrize("namespace,folder", [
    ("Float", "float"), ("ProfiledColor", "profiled_color"), ("RGBAColor", "rgba_color"),
    ("OkLabA", "ok_lab_a"), ("LMSA", "lmsa"), ("Vector2f", "vector2f"), ("Point2iList", "point2i_list"),
    ("AnyGraph", "any_graph"),
])
def test_folders_are_snake_case_with_whole_acronyms(namespace, folder):
    assert run_emitter.folder(namespace) == folder


def check(tmp_path, nodes, files):
    for path, text in files.items():
        full = tmp_path / path
        full.parent.mkdir(parents=True, exist_ok=True)
        full.write_text(text)
    errors = []

    def fail(name, message):
        errors.append(f"{name}: {message}")
        raise ValueError(errors[-1])
    try:
        run_emitter.check(nodes, str(tmp_path), fail)
    except ValueError:
        pass
    return errors


GOOD = '#include "image_recipe/src/generated/node_runs.hpp"\nResult<Type> run(const nodes::CompositionBloom&, NodeRun& r) {}\n'


@pytest.mark.parametrize("text,error", [
    (GOOD, None),
    (GOOD.replace("image_recipe/src/generated", "graph/src/generated"),
     "does not include image_recipe/src/generated/node_runs.hpp"),
    (GOOD.replace("CompositionBloom", "CompositionBloomy"), "defines no run(const nodes::CompositionBloom&, NodeRun&)"),
])
def test_a_run_file_includes_its_declarations_and_defines_the_run(tmp_path, text, error):
    path = "image_recipe/src/nodes/composition/composition_bloom.cpp"
    errors = check(tmp_path, [kind("CompositionBloom", "Composition", path)], {path: text})
    assert errors == ([] if error is None else [f"CompositionBloom: run file {path} {error}"])


def test_a_constant_kind_names_no_run_file(tmp_path):
    path = "graph/src/nodes/float/float_constant.cpp"
    errors = check(tmp_path, [kind("FloatConstant", "Float", path, method=None)], {path: ""})
    assert errors == ["FloatConstant: a constant kind runs the shared constant run and names no run file"]


NODES = [
    kind("FloatAdd", "Float", "graph/src/nodes/float/float_arithmetic.cpp"),
    kind("FloatConstant", "Float", method=None),
    kind("FloatCos", "Float"),
    kind("If", "AnyGraph", "graph/src/nodes/any_graph/if.cpp", run_async=True),
    kind("CompositionBloom", "Composition"),
    kind("CompositionNegative", "Composition", "image_recipe/src/nodes/composition/composition_tone.cpp"),
]


def test_declarations_take_the_form_of_each_run_and_only_the_modules_own():
    graph = run_emitter.gen_declarations(NODES, "graph")
    assert "Result<Type> run(const nodes::FloatAdd& node, NodeRun& r);" in graph
    assert "Task<Result<Type>> run(const nodes::If& node, NodeRun& r);" in graph
    assert "CompositionNegative" not in graph and "FloatCos" not in graph
    image = run_emitter.gen_declarations(NODES, "image_recipe")
    assert "Result<Type> run(const nodes::CompositionNegative& node, NodeRun& r);" in image
    assert "FloatAdd" not in image and "register_core_node_runs" not in image


def test_graph_registers_constants_on_first_use_and_other_modules_when_loaded():
    graph = run_emitter.gen_registration(NODES, "graph")
    assert "void register_core_node_runs() {" in graph
    assert "register_node_run<nodes::FloatConstant, constant_run<nodes::FloatConstant>>();" in graph
    assert "register_node_run<nodes::If, node_runs::run>();" in graph
    assert "CompositionNegative" not in graph and "FloatCos" not in graph
    image = run_emitter.gen_registration(NODES, "image_recipe")
    assert "const bool kRegistered = [] {" in image
    assert "register_node_run<nodes::CompositionNegative, node_runs::run>();" in image
    assert "FloatConstant" not in image
    assert run_emitter.modules(NODES) == ["graph", "image_recipe"]


def test_run_files_name_the_shared_constant_run_and_nothing_for_unbuilt_kinds():
    table = run_emitter.gen_run_files(NODES)
    assert '"graph/src/nodes/float/float_arithmetic.cpp",  // FloatAdd' in table
    assert '"graph/src/nodes/constant_nodes.hpp",  // FloatConstant' in table
    assert "nullptr,  // FloatCos" in table


def test_progress_lists_the_kinds_not_built_per_namespace():
    assert run_emitter.progress(NODES) == (
        "4 of 6 node kinds run\n"
        "Not built yet, per namespace:\n"
        "  Composition (1 of 2): Bloom\n"
        "  Float (1 of 3): Cos\n")
