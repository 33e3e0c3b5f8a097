import importlib
import inspect
import os
import subprocess
import sys

import pytest

import _py

CLASSES = ["Context", "TypeDefinition", "Graph", "MovieRecipe", "Type", "ImageRecipe",
           "ProfiledColor", "Bounds", "Bounds2i"]
CONSTANTS = ["int_constant_internal", "float_constant_internal", "string_constant_internal",
             "bool_constant_internal", "bytes_constant_internal"]


def node_function_names():
    return _py.__all__[len(CLASSES) + len(CONSTANTS):]


def test_all_lists_classes_then_constants_then_node_functions_in_byte_order():
    assert _py.__all__[:14] == CLASSES + CONSTANTS
    nodes = node_function_names()
    assert nodes[0] == "abs_internal" and nodes[-1] == "xor_internal"
    assert nodes == sorted(nodes, key=str.encode)
    assert len(set(_py.__all__)) == len(_py.__all__) == 299
    for name in _py.__all__:
        assert hasattr(_py, name), name


def test_every_node_function_follows_the_naming_rule():
    for name in node_function_names():
        assert name.endswith("_internal") and name == name.lower(), name
    # Runs of capitals split letter by letter; mixed-case abbreviations stay whole.
    for name in ["bytes_from_u_r_l_internal", "color_profile_a_c_e_scg_internal",
                 "color_representation_r_g_b_b_t2020_internal", "vector2_int_to_vector2_float_internal",
                 "vector2i_to_vector2f_internal", "composition_rotate90_clockwise_internal",
                 "sequence_to_mp4_internal", "profiled_color_from_rgba_srgb_internal",
                 "file_convert_video_to_m_p4_internal", "l_m_s_a_alpha_internal"]:
        assert name in _py.__all__, name


@pytest.mark.parametrize("name", ["float_list_constant_internal", "int_constant", "float_constant_internal_internal",
                                  "bool_constant", "image_constant_internal"])
def test_constant_kinds_have_no_node_function(name):
    assert not hasattr(_py, name)


def test_classes_are_builtins_and_final():
    for name in CLASSES:
        cls = getattr(_py, name)
        assert cls.__module__ == "builtins" and cls.__name__ == name and cls.__qualname__ == name
        with pytest.raises(TypeError):
            type("Derived", (cls,), {})


@pytest.mark.parametrize("name", [n for n in CLASSES if n != "Context"])
def test_only_context_has_a_constructor(name):
    with pytest.raises(TypeError) as e:
        getattr(_py, name)()
    assert str(e.value) == f"No constructor defined for {name}"


def test_class_documentation():
    assert _py.Context.__text_signature__ == "()"
    assert _py.Type.__doc__ == "The result of executing a graph node."
    assert _py.MovieRecipe.__doc__ == "Wraps movie_recipe::MovieRecipe for Python."
    assert _py.ProfiledColor.__doc__ == "Wraps image_recipe::ProfiledColor for Python."
    assert _py.ImageRecipe.__doc__ == (
        "Wraps image_recipe::ImageRecipe for Python.\n"
        "Methods return new PyImageRecipe instances following ImageRecipe's immutable builder pattern.")
    assert _py.Graph.__doc__ is None and _py.Bounds.__doc__ is None


def test_functions_are_bound_to_the_module_with_only_a_text_signature():
    for name in CONSTANTS + node_function_names():
        f = getattr(_py, name)
        assert f.__module__ == "_py" and f.__name__ == name
        assert f.__doc__ is None, name
    assert _py.int_constant_internal.__text_signature__ == "(value)"
    assert _py.and_internal.__text_signature__ == "(bool1, bool2)"
    assert _py.pi_internal.__text_signature__ == "()"
    assert _py.input_internal.__text_signature__ == "(output_type)"
    assert str(inspect.signature(_py.composition_bloom_internal)) == "(composition, threshold, sigma, intensity)"


@pytest.mark.parametrize("cls, method, signature", [
    ("Graph", "execute", "($self, context)"),
    ("Graph", "find", "($self, graph_id)"),
    ("Graph", "removing", "($self, graph_id)"),
    ("Graph", "replacing", "($self, graph_id, graph)"),
    ("Graph", "input_graphs", "($self)"),
    ("Graph", "persistent_id", "($self)"),
    ("Type", "type_name", "($self)"),
    ("Type", "as_bounds2i_list", "($self)"),
    ("TypeDefinition", "from_id", "(type_id)"),
    ("TypeDefinition", "from_name", "(name)"),
    ("ImageRecipe", "to_image_bytes", "($self, context)"),
    ("MovieRecipe", "duration", "($self)"),
    ("MovieRecipe", "export_gif", "($self, context, frame_rate)"),
    ("ProfiledColor", "to_xyza", "($self, context)"),
    ("ProfiledColor", "to_oklaba", "($self, context)"),
])
def test_method_text_signatures(cls, method, signature):
    assert getattr(getattr(_py, cls), method).__text_signature__ == signature


def test_type_has_twenty_methods_in_registration_order():
    names = [n for n in vars(_py.Type) if not n.startswith("__")]
    assert names == ["type_name", "as_bool", "as_int", "as_float", "as_string", "as_float_list", "as_int_list",
                     "as_composition", "as_sequence", "as_profiled_color", "as_profiled_color_list",
                     "as_vector2i", "as_vector2f", "as_vector3f", "as_rgba_color", "as_lmsa_color",
                     "as_ok_lab_a", "as_bounds2f", "as_bounds2i", "as_bounds2i_list"]


def test_reimport_returns_the_same_module_and_classes():
    graph_class = _py.Graph
    again = importlib.import_module("_py")
    assert again is _py and again.Graph is graph_class
    del sys.modules["_py"]
    try:
        fresh = importlib.import_module("_py")
        assert fresh is _py and fresh.Graph is graph_class
    finally:
        sys.modules["_py"] = _py


def test_a_second_interpreter_cannot_import_the_module():
    interpreters = pytest.importorskip("_xxsubinterpreters")
    other = interpreters.create()
    try:
        with pytest.raises(interpreters.RunFailedError) as e:
            interpreters.run_string(other, "import _py")
        assert "ImportError" in str(e.value)
    finally:
        interpreters.destroy(other)
    assert _py.TypeDefinition.from_name("Int").name == "Int"  # this interpreter's module still works


def test_import_starts_no_thread_and_writes_nothing(tmp_path):
    # A fresh interpreter: threads before and after the import, and what the import printed.
    script = ("import os\n"
              "before = len(os.listdir('/proc/self/task'))\n"
              "import _py\n"
              "print(before, len(os.listdir('/proc/self/task')))\n")
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, cwd=tmp_path,
                            env=dict(os.environ))
    assert result.returncode == 0, result.stderr
    before, after = result.stdout.split()
    assert before == after
    assert result.stderr == ""
    assert list(tmp_path.iterdir()) == []
