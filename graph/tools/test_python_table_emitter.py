"""Tests of the Python node-function table: names, order, conventions and builder calls as the
generator writes them from the real catalogue."""
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CATALOGUE = os.path.join(HERE, "..", "catalogue", "catalogue.json")
GENERATOR = os.path.join(HERE, "gen_catalogue.py")

RECORD = re.compile(r'PyMethodDef\{"(\w+)", as_py_cfunction\((\w+)\), ([A-Z_ |]+), "([^"]*)"\}')


def generate(tmp_path):
    result = subprocess.run([sys.executable, GENERATOR, CATALOGUE, str(tmp_path), "python"],
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert not (tmp_path / "graph").exists()  # the python target writes only its own file
    return (tmp_path / "py" / "src" / "generated" / "node_function_table.cpp").read_text()


def test_records_in_byte_order_with_their_conventions(tmp_path):
    text = generate(tmp_path)
    records = RECORD.findall(text)
    names = [r[0] for r in records]
    assert len(names) == 285 and names == sorted(names, key=str.encode)
    by_name = {r[0]: r for r in records}
    assert by_name["pi_internal"][2:] == ("METH_NOARGS", "pi_internal()\\n--\\n\\n")
    assert by_name["and_internal"][2:] == ("METH_VARARGS | METH_KEYWORDS", "and_internal(bool1, bool2)\\n--\\n\\n")
    assert by_name["input_internal"][1:] == ("input_entry", "METH_VARARGS | METH_KEYWORDS",
                                             "input_internal(output_type)\\n--\\n\\n")
    counts = {}
    for name, _, _, doc in records:
        inside = doc[len(name) + 1:doc.index(")")]
        n = len(inside.split(", ")) if inside else 0
        counts[n] = counts.get(n, 0) + 1
    assert counts == {0: 28, 1: 102, 2: 96, 3: 24, 4: 19, 5: 6, 6: 6, 7: 2, 8: 1, 17: 1}


def test_builder_calls_pass_the_slots_in_order(tmp_path):
    text = generate(tmp_path)
    assert "return Graph::path_drawing_start(g[0], g[1], g[2], g[3], g[4], g[5]);" in text
    # Node names that are C++ keywords call builders with a trailing underscore.
    for keyword, arity in (("if", 3), ("and", 2), ("or", 2), ("xor", 2), ("not", 1)):
        args = ", ".join(f"g[{i}]" for i in range(arity))
        assert f"return Graph::{keyword}_({args});" in text
    assert "Graph::input(" not in text  # input_internal is written by hand


def test_unknown_target_is_refused(tmp_path):
    result = subprocess.run([sys.executable, GENERATOR, CATALOGUE, str(tmp_path), "java"],
                            capture_output=True, text=True)
    assert result.returncode == 2
