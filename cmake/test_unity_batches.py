"""Tests of the unity batching: the names read from column-0 declarations, and batches that never
put two files declaring one name, with different using-directives, or where one file's headers
hide a namespace the other names, together."""
import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from unity_batches import Headers, Source, batches, declared_name, nested_namespaces  # noqa: E402


@pytest.mark.parametrize("line, name", [
    ("static int helper(int x) {", "helper"),
    ("constexpr std::array<int, 3> kValues = {1, 2, 3};", "kValues"),
    ("std::function<void(int)> callback;", "callback"),
    ("const std::map<std::string, std::vector<int>> kTable{", "kTable"),
    ("Task<Result<Type>> run(const nodes::SequenceToMp4&, NodeRun& r) {", "run"),
    ("[[nodiscard]] inline Graph f(float v) { return Graph::float_constant(v); }", "f"),
    ("template <typename T> T twice(T v) { return v + v; }", "twice"),
    ("struct Fixture : public ::testing::Test {", "Fixture"),
    ("class Forward;", "Forward"),
    ("enum class Mode { kA, kB };", "Mode"),
    ("bool operator==(const A&, const A&) = default;", "operator=="),
    ("void Fixture::SetUp() {", "Fixture::SetUp"),
    ("TEST_F(Fixture, Works) {", None),
    ("INSTANTIATE_TEST_SUITE_P(All, Cases, testing::ValuesIn(kCases));", None),
    ("namespace zanbrel::graph {", None),
    ("template <typename T>", None),
    ("const struct {", None),
    ("std::expected<Graph, Error>", None),
    ("static_assert(sizeof(Pixel) == 4);", None),
    ("constexpr_limits(3);", "constexpr_limits"),
])
def test_declared_name(line, name):
    assert declared_name(line) == name


def source(name, text):
    return Source(name, text)


def grouped(sources, size=8, overloads=frozenset()):
    return [[s.path for s in group] for group in batches(sources, size, overloads)]


def test_files_declaring_one_name_go_to_different_batches():
    a = source("a.cpp", "namespace {\nint helper() { return 1; }\n}\n")
    b = source("b.cpp", "namespace {\nconstexpr int kOther = 2;\n}\n")
    c = source("c.cpp", "namespace {\nstruct helper {};\n}\n")
    d = source("d.cpp", "namespace {\nint helper(int x) { return x; }\n}\n")
    e = source("e.cpp", "namespace {\nint unrelated() { return 3; }\n}\n")
    # c and d each clash with a (and with each other), so they open batches of their own, which
    # e joins after a's batch.
    assert grouped([a, b, c, d, e], size=3) == [["a.cpp", "b.cpp", "e.cpp"]]
    assert grouped([a, b, c, d, e], size=2) == [["a.cpp", "b.cpp"], ["c.cpp", "e.cpp"]]


def test_named_overloads_may_repeat():
    a = source("a.cpp", "Task<Result<Type>> run(const nodes::A&, NodeRun& r) {\n}\n")
    b = source("b.cpp", "Task<Result<Type>> run(const nodes::B&, NodeRun& r) {\n}\n")
    assert grouped([a, b]) == []
    assert grouped([a, b], overloads={"run"}) == [["a.cpp", "b.cpp"]]


def test_aliases_written_alike_may_repeat():
    a = source("a.cpp", "namespace fs = std::filesystem;\nusing Binary = Graph (*)(const Graph&);\n"
                        "using test::kNaN;\n")
    b = source("b.cpp", "namespace fs = std::filesystem;\nusing Binary = Graph  (*)(const Graph&);\n"
                        "using test::kNaN;\n")
    c = source("c.cpp", "using Binary = int;\n")
    assert grouped([a, b, c]) == [["a.cpp", "b.cpp"]]


def test_using_directives_must_match():
    plain = [source(f"{n}.cpp", f"int {n}_value = 1;\n") for n in ("a", "c", "e")]
    with_ops = [source(f"{n}.cpp", f"using namespace testing_ops;\nint {n}_value = 1;\n")
                for n in ("b", "d")]
    assert grouped(plain + with_ops) == [["a.cpp", "c.cpp", "e.cpp"], ["b.cpp", "d.cpp"]]


def test_a_file_defining_a_macro_compiles_alone():
    a = source("a.cpp", "#define CHECK_ALL(x) x\nint a_value = 1;\n")
    b = source("b.cpp", "int b_value = 1;\n")
    c = source("c.cpp", "int c_value = 1;\n")
    assert grouped([a, b, c]) == [["b.cpp", "c.cpp"]]


def test_comments_raw_strings_and_indented_lines_declare_nothing():
    a = source("a.cpp", 'const char* kShader = R"(\n#define X 1\nstruct helper {};\n)";\n'
                        "/* int helper() {\n} */\n// int helper();\n"
                        "struct Holder {\n  int helper();\n};\n")
    b = source("b.cpp", "int helper() { return 1; }\n")
    assert not a.defines_macro
    assert grouped([a, b]) == [["a.cpp", "b.cpp"]]


def test_batches_hold_at_most_size_files_in_path_order():
    files = [source(f"f{n}.cpp", f"int value_{n} = {n};\n") for n in range(7)]
    assert grouped(list(reversed(files)), size=3) == [
        ["f0.cpp", "f1.cpp", "f2.cpp"], ["f3.cpp", "f4.cpp", "f5.cpp"]]


@pytest.mark.parametrize("code, nested", [
    ("namespace zanbrel::testing {\n}\n", {"testing"}),
    ("namespace zanbrel {\nnamespace testing {\nstruct A {};\n}\n}\n", {"testing"}),
    ("namespace zanbrel {\nnamespace {\nvoid f() {}\n}\n}\nnamespace testing {\n}\n", set()),
    ("namespace std {\ntemplate <> struct hash<A> {};\n}\n", set()),
])
def test_nested_namespaces(code, nested):
    assert nested_namespaces(code) == nested


def test_a_namespace_from_another_files_headers_must_not_hide_one_a_file_names(tmp_path):
    (tmp_path / "support").mkdir()
    (tmp_path / "support" / "hash_bytes.hpp").write_text("namespace zanbrel::testing {\n}\n")
    (tmp_path / "support" / "fixture.hpp").write_text('#include "support/hash_bytes.hpp"\n')
    headers = Headers(str(tmp_path))
    files = {
        # Sees zanbrel::testing through fixture.hpp.
        "a.cpp": '#include "support/fixture.hpp"\nnamespace zanbrel {\nint a_value = 1;\n}\n',
        # Means GoogleTest's ::testing, which zanbrel::testing would hide after a.cpp.
        "b.cpp": "namespace zanbrel {\nclass B : public testing::Test {};\n}\n",
        "c.cpp": "namespace zanbrel {\nclass C : public ::testing::Test {};\n}\n",
        # Includes the namespace itself: its `testing::` is the one it means.
        "d.cpp": '#include "hash_bytes.hpp"\nnamespace zanbrel {\nint d = testing::x;\n}\n',
    }
    sources = []
    for name, text in files.items():
        path = tmp_path / ("support" if name == "d.cpp" else "") / name
        path.write_text(text)
        sources.append(Source(str(path), text, headers))
    assert [[os.path.basename(p) for p in group] for group in grouped(sources)] == [
        ["a.cpp", "c.cpp", "d.cpp"]]
