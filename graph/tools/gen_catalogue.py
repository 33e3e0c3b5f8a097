#!/usr/bin/env python3
"""Generates the catalogue-driven C++ of the graph engine from graph/catalogue/catalogue.json.

Usage: gen_catalogue.py CATALOGUE OUTPUT_DIR [python | runs MODULE] [--root=DIR]
       gen_catalogue.py CATALOGUE --progress [--root=DIR]

Checks the catalogue's invariants first and stops with "catalogue.json:LINE: message" when one
breaks, so a bad entry is reported where it is written, not as a compile error later.
Writes into OUTPUT_DIR/graph/src/generated/:
  manifest_builders.inc   declarations of the node and type definition builders (inside Manifest)
  type_definitions.cpp    the type builders and the family table
  node_definitions.cpp    build_manifest()
  node_definitions_N.cpp  the node builders, in DEFINITION_PARTS files (N from 1) that compile in
                          parallel
  node_kind.hpp/.cpp      the NodeKind enumeration and its per-kind tables
and the graph module's run declarations and registration (run_emitter.py).
With "python", writes only OUTPUT_DIR/py/src/generated/node_function_table.cpp, the Python
module's node functions (python_table_emitter.py); with "runs MODULE", only the run
declarations and registration of MODULE. With --progress, prints how many kinds run and, per
namespace, the kinds not built yet. The run files named by the catalogue are looked up under
--root, by default the repository that holds the catalogue.
"""
import json
import os
import re
import sys
import zlib
from collections import Counter

import node_emitter

import python_table_emitter

import run_emitter

GENERIC = ("Object", "List", "Stream", "AnyGraph")


class CatalogueError(Exception):
    pass


def snake(name):
    return "".join(("_" + c.lower()) if c.isupper() and i > 0 else c.lower() for i, c in enumerate(name))


def crc(name):
    return zlib.crc32(name.encode("utf-8"))


def cstr(text):
    out = []
    for ch in text:
        if ch in '\\"':
            out.append("\\" + ch)
        elif ch == "\n":
            out.append("\\n")
        elif ord(ch) < 0x20:
            out.append("\\x%02x" % ord(ch))
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


def cfloat(text):
    if not re.fullmatch(r"-?\d+(\.\d+)?", text):
        raise CatalogueError(f"not a decimal number: {text}")
    return (text if "." in text else text + ".0") + "f"


class Catalogue:
    def __init__(self, path, root=None):
        self.path = path
        self.root = root or os.path.join(os.path.dirname(os.path.abspath(path)), "..", "..")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        self.data = json.loads(text)
        # Line of each node and type entry, for error messages.
        self.lines = {}
        for number, line in enumerate(text.split("\n"), 1):
            m = re.match(r'\s*\{"name": "(\w+)"', line)
            if m and not line.startswith("    "):
                self.lines.setdefault(m.group(1), number)
        self.types = self.expand_types(self.data["types"])
        self.type_by_name = {t["name"]: t for t in self.types}
        self.nodes = self.data["nodes"]

    def fail(self, entry, message):
        raise CatalogueError(f"{os.path.basename(self.path)}:{self.lines.get(entry, 0)}: {entry}: {message}")

    @staticmethod
    def expand_types(heads):
        types = []
        for head in heads:
            name, display = head["name"], head["display_name"]
            member = dict(head, family=name)
            types.append(member)
            if name in ("Null", "Void"):
                continue
            # The plural is one "s" appended to the display name, without English rules.
            types.append(dict(name=name + "List", display_name=display + " List",
                              description="List of " + display + "s", family=name))
            types.append(dict(name=name + "Stream", display_name=display + " Stream",
                              description="Stream of " + display + "s", family=name))
        for t in types:
            t["snake"] = snake(t["name"])
            t["id"] = crc(t["name"])
        return types

    def check(self):
        types, nodes = self.types, self.nodes
        expect = lambda what, got, want: got == want or self.fail("catalogue", f"{what}: {got}, expected {want}")
        expect("type definitions", len(types), 119)
        expect("distinct type ids", len({t["id"] for t in types}), 119)
        for name, value in (("Int", 0x2C1C9C51), ("IntList", 0xB7ED4FCB), ("IntStream", 0x0FF9FDCA),
                            ("Float", 0x08647191), ("Null", 0x85F95371), ("Void", 0x724976D0)):
            expect(f"id of {name}", self.type_by_name[name]["id"], value)
        expect("node kinds", len(nodes), 311)
        names = [n["name"] for n in nodes]
        expect("node kinds in byte order of their names", names, sorted(names, key=lambda s: s.encode()))
        expect("distinct node ids", len({crc(n) for n in names}), 311)
        expect("distinct snake ids", len({snake(n) for n in names}), 311)
        for name, value in (("If", 0xC4B322DE), ("ListGet", 0x512482B7), ("CompositionMedian", 0x6F93A577)):
            expect(f"id of {name}", crc(name), value)
        inputs = [i for n in nodes for i in n["inputs"]]
        expect("inputs", len(inputs), 546)
        expect("input flags", Counter((i.get("lazy", 0), i.get("per_item", 0)) for i in inputs),
               Counter({(0, 0): 535, (1, 0): 2, (1, 1): 9}))
        expect("defaults", Counter(i["default"]["kind"] for i in inputs if "default" in i),
               Counter({"Float": 58, "Int": 4}))
        expect("hints", Counter(i["hint"]["kind"] for i in inputs if "hint" in i),
               Counter({"Range": 51, "Color": 8, "Locator": 3}))
        expect("generic input types", Counter(i["type"] for i in inputs if i["type"] in GENERIC),
               Counter({"Object": 10, "List": 5, "Stream": 5, "AnyGraph": 3}))
        expect("class codes", Counter(n["class_code"] for n in nodes), Counter({0: 282, 1: 22, 2: 7}))
        expect("namespaces", len({n["namespace"] for n in nodes}), 50)
        expect("constant kinds", sum(1 for n in nodes if n["method"] is None), 26)
        expect("cached kinds", sum(1 for n in nodes if n["cached"]), 83)
        expect("kinds per family", Counter(n["family"] for n in nodes),
               Counter({5: 127, 13: 55, 14: 58, 15: 71}))
        expect("kinds without inputs", sum(1 for n in nodes if not n["inputs"]), 55)
        expect("kinds with output resolvers",
               sum(1 for n in nodes if isinstance(n["output"], dict) and n["output"]["resolvers"]), 12)
        expect("python functions", sum(1 for n in nodes if "python" in n), 285)
        methods = Counter((n["namespace"], n["method"]) for n in nodes if n["method"] is not None)
        for n in nodes:
            self.check_node(n, methods)
        run_emitter.check(nodes, self.root, self.fail)

    def check_node(self, n, methods):
        name = n["name"]
        if not re.fullmatch(r"[A-Z][A-Za-z0-9]*", name):
            self.fail(name, "name is not CamelCase")
        constant = n["method"] is None
        if constant != (n["has_builder"] == 0):
            self.fail(name, "method name must be absent exactly on the constant kinds (has_builder 0)")
        if constant and (n["inputs"] or "python" in n):
            self.fail(name, "a constant kind has no inputs and no python function")
        if not constant and methods[(n["namespace"], n["method"])] > 1:
            self.fail(name, f"method {n['method']} is not unique in namespace {n['namespace']}")
        if n["has_builder"] and "python" not in n:
            self.fail(name, "a kind with a builder needs its python parameters")
        if "python" in n:
            want = ["output_type"] if name == "Input" else [i["name"] for i in n["inputs"]]
            if n["python"] != want:
                self.fail(name, f"python parameters {n['python']} differ from the inputs {want}")
        out = n["output"]
        if isinstance(out, str):
            if out not in self.type_by_name:
                self.fail(name, f"unknown output type {out}")
        else:
            if out["generic"] not in GENERIC:
                self.fail(name, f"unknown generic output {out['generic']}")
            for r in out["resolvers"]:
                if r >= len(n["inputs"]):
                    self.fail(name, f"output resolver names input {r}, which does not exist")
            if not out["resolvers"] and name != "Input":
                self.fail(name, "a generic output needs output resolvers")
        seen = set()
        for i in n["inputs"]:
            if i["name"] in seen:
                self.fail(name, f"input {i['name']} appears twice")
            seen.add(i["name"])
            if not re.fullmatch(r"[a-z][a-z0-9_]*", i["name"]):
                self.fail(name, f"input {i['name']} is not snake case")
            if i["type"] not in GENERIC and i["type"] not in self.type_by_name:
                self.fail(name, f"input {i['name']} has the unknown type {i['type']}")
            if i.get("per_item") and not i.get("lazy"):
                self.fail(name, f"input {i['name']} is per item but not lazy")


# ---------------------------------------------------------------------------------------------
# Code generation

BANNER = "// Generated by graph/tools/gen_catalogue.py from graph/catalogue/catalogue.json. Do not edit.\n"


def type_spec(cat, type_name):
    if type_name in GENERIC:
        return f"TypeSpec::generic(TypeSpec::Kind::{type_name})"
    return f"TypeSpec::of(Manifest::type_definition_{cat.type_by_name[type_name]['snake']}())"


def gen_builders_inc(cat):
    lines = [BANNER]
    for n in cat.nodes:
        lines.append(f"static NodeDefinition node_definition_{snake(n['name'])}();")
    for t in cat.types:
        lines.append(f"static TypeDefinition type_definition_{t['snake']}();")
    return "\n".join(lines) + "\n"


def gen_type_definitions(cat):
    out = [BANNER, '#include "graph/src/definition/manifest.hpp"',
           '#include "graph/src/definition/type_family_table.hpp"', "", "namespace zanbrel {", ""]
    for t in cat.types:
        out.append(f"TypeDefinition Manifest::type_definition_{t['snake']}() {{")
        out.append(f"  return TypeDefinition{{{cstr(t['name'])}, {cstr(t['display_name'])},")
        out.append(f"                        {cstr(t['description'])}, 0x{t['id']:08X}u}};")
        out.append("}")
        out.append("")
    # Family table sorted by id for an allocation-free binary search.
    rows = []
    for t in cat.types:
        head = cat.type_by_name[t["family"]]
        if head["name"] in ("Null", "Void"):
            rows.append((t["id"], head["id"], None, None))
        else:
            rows.append((t["id"], head["id"], cat.type_by_name[head["name"] + "List"]["id"],
                         cat.type_by_name[head["name"] + "Stream"]["id"]))
    rows.sort()
    out.append(f"const std::array<TypeFamilyRow, {len(rows)}> kTypeFamilyTable = {{{{")
    for tid, obj, lst, stm in rows:
        out.append(f"    {{0x{tid:08X}u, 0x{obj:08X}u, {f'0x{lst:08X}u' if lst else '0'}, "
                   f"{f'0x{stm:08X}u' if stm else '0'}}},")
    out.append("}};")
    out.append("")
    out.append("}  // namespace zanbrel")
    return "\n".join(out) + "\n"


# The node builders are the largest generated code; split into this many files (graph/CMakeLists.txt
# names them) they compile in parallel.
DEFINITION_PARTS = 4


def gen_node_definitions(cat):
    out = [BANNER, '#include "graph/src/definition/manifest.hpp"', "", "namespace zanbrel {", ""]
    out.append("Manifest build_manifest() {")
    out.append("  Manifest m;")
    out.append(f"  m.node_definitions.reserve({len(cat.nodes)});")
    for n in sorted(cat.nodes, key=lambda n: snake(n["name"]).encode()):
        out.append(f"  m.node_definitions.push_back(Manifest::node_definition_{snake(n['name'])}());")
    out.append(f"  m.type_definitions.reserve({len(cat.types)});")
    for t in sorted(cat.types, key=lambda t: t["snake"].encode()):
        out.append(f"  m.type_definitions.push_back(Manifest::type_definition_{t['snake']}());")
    out.append("  return m;")
    out.append("}")
    out.append("")
    out.append("}  // namespace zanbrel")
    return "\n".join(out) + "\n"


def gen_node_definition_parts(cat):
    return [gen_node_builders(cat, part) for part in node_emitter.parts(cat.nodes, DEFINITION_PARTS)]


def gen_node_builders(cat, nodes):
    out = [BANNER, '#include "graph/src/definition/manifest.hpp"', "", "namespace zanbrel {", ""]
    for n in nodes:
        s = snake(n["name"])
        out.append(f"NodeDefinition Manifest::node_definition_{s}() {{")
        out.append("  NodeDefinition d;")
        out.append(f"  d.name = {cstr(n['name'])};")
        out.append(f"  d.display_name = {cstr(n['display_name'])};")
        out.append(f"  d.description = {cstr(n['description'])};")
        for i in n["inputs"]:
            args = [cstr(i["name"]), cstr(i["description"])]
            d = i.get("default")
            if d is None:
                args.append("std::nullopt")
            elif d["kind"] == "Float":
                args.append(f"DefaultValue::of_float({cfloat(d['value'])})")
            else:
                args.append(f"DefaultValue::of_int({int(d['value'])})")
            args.append(type_spec(cat, i["type"]))
            h = i.get("hint")
            if h is None:
                args.append("std::nullopt")
            elif h["kind"] == "Range":
                args.append(f"InputHint::range({cfloat(h['min'])}, {cfloat(h['max'])}, {cfloat(h['step'])})")
            else:
                args.append(f"InputHint::{h['kind'].lower()}()")
            args.append(str(i.get("lazy", 0)))
            args.append(str(i.get("per_item", 0)))
            out.append(f"  d.inputs.push_back(NodeDefinitionInput{{{', '.join(args)}}});")
        o = n["output"]
        if isinstance(o, str):
            out.append(f"  d.output_type = {type_spec(cat, o)};")
        else:
            out.append(f"  d.output_type = TypeSpec::generic(TypeSpec::Kind::{o['generic']});")
            for r in o["resolvers"]:
                out.append(f"  d.output_resolvers.push_back(NodeDefinitionOutputResolver{{"
                           f"TypeSpec::generic(TypeSpec::Kind::{o['generic']}), {r}}});")
        out.append(f"  d.namespace_ = {cstr(n['namespace'])};")
        if n["method"] is not None:
            out.append(f"  d.method_name = {cstr(n['method'])};")
        out.append(f"  d.id = 0x{crc(n['name']):08X}u;")
        out.append(f"  d.has_builder = {n['has_builder']};")
        out.append(f"  d.class_code = {n['class_code']};")
        out.append("  return d;")
        out.append("}")
        out.append("")
    out.append("}  // namespace zanbrel")
    return "\n".join(out) + "\n"


def gen_node_kind_hpp(cat):
    out = [BANNER, "#pragma once", "", "#include <cstddef>", "#include <cstdint>", "", "namespace zanbrel {", "",
           "// Every node kind, in byte order of the names.",
           "enum class NodeKind : uint16_t {"]
    for n in cat.nodes:
        out.append(f"  {n['name']},")
    out.append("};")
    out.append("")
    out.append(f"inline constexpr size_t kNodeKindCount = {len(cat.nodes)};")
    out.append("}  // namespace zanbrel")
    return "\n".join(out) + "\n"


def gen_node_kind_cpp(cat):
    out = [BANNER, '#include "graph/src/definition/node_kind_info.hpp"', "",
           '#include "graph/src/definition/manifest.hpp"', "", "namespace zanbrel {", "", "namespace {", "",
           "constexpr NodeKindInfo kInfo[] = {"]
    for n in cat.nodes:
        needed = len(n["inputs"]) - sum(1 for i in n["inputs"] if i.get("lazy"))
        py = f"{cstr(snake(n['name']) + '_internal')}" if "python" in n else "nullptr"
        out.append(f"    {{{cstr(n['name'])}, {cstr(snake(n['name']))}, {py}, 0x{crc(n['name']):08X}u, "
                   f"{'CacheMode::Cached' if n['cached'] else 'CacheMode::NotCached'}, "
                   f"{len(n['inputs'])}, {needed}, {n['family']}}},")
    out.append("};")
    out.append("")
    out.append("using Builder = NodeDefinition (*)();")
    out.append("constexpr Builder kBuilders[] = {")
    for n in cat.nodes:
        out.append(f"    &Manifest::node_definition_{snake(n['name'])},")
    out.append("};")
    out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("const NodeKindInfo& node_kind_info(NodeKind kind) { return kInfo[static_cast<size_t>(kind)]; }")
    out.append("")
    out.append("NodeDefinition node_definition(NodeKind kind) { return kBuilders[static_cast<size_t>(kind)](); }")
    out.append("")
    out.append("}  // namespace zanbrel")
    return "\n".join(out) + "\n"


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(argv):
    roots = [a for a in argv[1:] if a.startswith("--root=")]
    args = [a for a in argv[1:] if not a.startswith("--root=")]
    modes = ([], ["python"], ["--progress"]) + tuple(["runs", m] for m in args[3:4])
    if len(args) < 2 or (args[1:] != ["--progress"] and args[2:] not in modes) or len(roots) > 1:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        cat = Catalogue(args[0], roots[0][len("--root="):] if roots else None)
        cat.check()
    except CatalogueError as e:
        print(f"error: {e}", file=sys.stderr)
        return 1
    if args[1:] == ["--progress"]:
        sys.stdout.write(run_emitter.progress(cat.nodes))
        return 0
    if args[2:] == ["python"]:
        write_if_changed(os.path.join(args[1], "py", "src", "generated", "node_function_table.cpp"),
                         python_table_emitter.emit_table(cat.nodes, snake))
        return 0
    if args[2:3] == ["runs"]:
        if args[3] not in run_emitter.modules(cat.nodes):
            print(f"error: module {args[3]} owns no node runs", file=sys.stderr)
            return 1
        run_emitter.write_module(cat.nodes, args[3], args[1], write_if_changed)
        return 0
    out = os.path.join(args[1], "graph", "src", "generated")
    write_if_changed(os.path.join(out, "manifest_builders.inc"), gen_builders_inc(cat))
    write_if_changed(os.path.join(out, "type_definitions.cpp"), gen_type_definitions(cat))
    write_if_changed(os.path.join(out, "node_definitions.cpp"), gen_node_definitions(cat))
    for number, text in enumerate(gen_node_definition_parts(cat), 1):
        write_if_changed(os.path.join(out, f"node_definitions_{number}.cpp"), text)
    write_if_changed(os.path.join(out, "node_kind.hpp"), gen_node_kind_hpp(cat))
    write_if_changed(os.path.join(out, "node_kind.cpp"), gen_node_kind_cpp(cat))
    node_emitter.write_all(cat.nodes, out, write_if_changed)
    run_emitter.write_module(cat.nodes, "graph", args[1], write_if_changed)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
