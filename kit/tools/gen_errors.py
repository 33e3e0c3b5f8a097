#!/usr/bin/env python3
"""Generates the engine's error variants from kit/errors/errors.txt.

Usage: gen_errors.py TABLE OUTPUT_DIR

Checks the table first and stops with "errors.txt:LINE: message" when a line is wrong, so a bad
entry is reported where it is written, not as a compile error later.
Writes into OUTPUT_DIR/kit/src/generated/:
  error_variants.hpp  the enumerations, one struct per variant carrying its position, and the
                      list of all variants; included only by code that makes or inspects one
  error_texts.cpp     the names, display and debug texts, the payload dispatch and the
                      Error members built on it (name, message, debug, clone)
A file whose text did not change is left untouched, so its dependants do not rebuild.
"""
import json
import os
import re
import sys

CPP_TYPES = {
    "text": "std::string",
    "u8": "uint8_t",
    "u16": "uint16_t",
    "u32": "uint32_t",
    "u64": "uint64_t",
    "usize": "size_t",
    "f32": "float",
    "f64": "double",
    "u128": "u128",
    "char": "char32_t",
}
INTEGERS = ("u8", "u16", "u32", "u64", "usize")
FLOATS = ("f32", "f64")

NAME = r"[A-Z][A-Za-z0-9]*"
FIELD = r"[a-z_][a-z0-9_]*"
ENUM_LINE = re.compile(rf"enum ({NAME}): *(.+)$")
VARIANT_LINE = re.compile(rf"({NAME})(?: \(([A-Za-z0-9]+)\)| \{{([^}}]*)\}})?: (\".*\")$")
PLACEHOLDER = re.compile(r"\{([^{}]*)\}")


class TableError(Exception):
    pass


class Variant:
    def __init__(self, name, fields, positional, segments):
        self.name = name
        self.fields = fields  # [(field, type)] in declared order
        self.positional = positional
        self.segments = segments  # literal texts and ("field", name) pairs, in display order


class Table:
    def __init__(self, enums, variants):
        self.enums = enums  # [(name, [values])]
        self.variants = variants


def parse_fields(text, known_types, where):
    fields = []
    for part in text.split(","):
        m = re.fullmatch(rf"\s*({FIELD}): *([A-Za-z0-9]+)\s*", part)
        if not m:
            raise TableError(f"{where}: a field is written `name: type`, not {part.strip()!r}")
        if m.group(2) not in known_types:
            raise TableError(f"{where}: unknown type {m.group(2)!r}")
        if any(f == m.group(1) for f, _ in fields):
            raise TableError(f"{where}: field {m.group(1)!r} is declared twice")
        fields.append((m.group(1), m.group(2)))
    return fields


def parse_display(text, fields, positional, where):
    try:
        display = json.loads(text)
    except json.JSONDecodeError as e:
        raise TableError(f"{where}: the display text is not a JSON string ({e.msg})")
    if not isinstance(display, str):
        raise TableError(f"{where}: the display text is not a JSON string")
    names = [f for f, _ in fields]
    segments, used, at = [], set(), 0
    for m in PLACEHOLDER.finditer(display):
        if m.start() > at:
            segments.append(display[at:m.start()])
        name = m.group(1)
        if positional and name == "":
            name = "value"
        elif positional or name not in names:
            raise TableError(f"{where}: {{{m.group(1)}}} names no field of this variant")
        segments.append(("field", name))
        used.add(name)
        at = m.end()
    if at < len(display):
        segments.append(display[at:])
    if any("{" in s or "}" in s for s in segments if isinstance(s, str)):
        raise TableError(f"{where}: unmatched brace in the display text")
    missing = [n for n in names if n not in used]
    if missing:
        raise TableError(f"{where}: the display text leaves out {', '.join(missing)}")
    return segments


def parse_table(text, file_name="errors.txt"):
    enums, variants, seen = [], [], set()
    known_types = dict(CPP_TYPES)
    for number, raw in enumerate(text.splitlines(), start=1):
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        where = f"{file_name}:{number}"
        m = ENUM_LINE.match(line)
        if m:
            values = [v.strip() for v in m.group(2).split(",")]
            if not all(re.fullmatch(r"[A-Za-z][A-Za-z0-9]*", v) for v in values):
                raise TableError(f"{where}: enumeration values are names separated by commas")
            if m.group(1) in known_types:
                raise TableError(f"{where}: {m.group(1)} is declared twice")
            enums.append((m.group(1), values))
            known_types[m.group(1)] = m.group(1)
            continue
        m = VARIANT_LINE.match(line)
        if not m:
            raise TableError(f"{where}: expected `Name: \"text\"`, `Name (type): ...` or "
                             f"`Name {{field: type, ...}}: ...`")
        name, positional_type, named = m.group(1), m.group(2), m.group(3)
        if name in seen:
            raise TableError(f"{where}: {name} is declared twice")
        seen.add(name)
        if positional_type is not None:
            if positional_type not in known_types:
                raise TableError(f"{where}: unknown type {positional_type!r}")
            fields = [("value", positional_type)]
        elif named is not None:
            fields = parse_fields(named, known_types, where)
        else:
            fields = []
        positional = positional_type is not None
        segments = parse_display(m.group(4), fields, positional, where)
        variants.append(Variant(name, fields, positional, segments))
    if not variants:
        raise TableError(f"{file_name}: no variants")
    return Table(enums, variants)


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


def cpp_type(kind):
    return CPP_TYPES.get(kind, kind)


def emit_variants_header(table):
    out = [
        "// Generated by kit/tools/gen_errors.py from kit/errors/errors.txt: edit the table, not this.",
        "// The variant structs of Error. Only code that makes or inspects a particular variant needs",
        "// them; code that passes errors along includes kit/src/error.hpp alone.",
        "#pragma once",
        "",
        "#include <cstddef>",
        "#include <cstdint>",
        "#include <string>",
        "",
        '#include "kit/src/error.hpp"',
        '#include "kit/src/int128.hpp"',
        "",
        "namespace zanbrel {",
        "",
    ]
    for name, values in table.enums:
        out.append(f"enum class {name} {{")
        out.extend(f"  {v}," for v in values)
        out.append("};")
        out.append("// The value's name.")
        out.append(f"const char* to_string({name} value);")
        out.append("")
    out.append("// One struct per variant, in declared order, each knowing its position. A variant with")
    out.append("// one positional value keeps it in `value`; the others keep their fields under their names.")
    out.append("namespace errors {")
    for position, v in enumerate(table.variants):
        out.append(f"struct {v.name} {{")
        out.append(f"  static constexpr size_t kPosition = {position};")
        for field, kind in v.fields:
            out.append(f"  {cpp_type(kind)} {field}{{}};")
        out.append("};")
    out.append("}  // namespace errors")
    out.append("")
    out.append(f"inline constexpr size_t kErrorVariantCount = {len(table.variants)};")
    out.append("")
    out.append("template <class... V>")
    out.append("struct ErrorVariantList {};")
    out.append("// Every variant, in declared order.")
    out.append("using AllErrorVariants = ErrorVariantList<")
    out.append(",\n".join(f"    errors::{v.name}" for v in table.variants) + ">;")
    out.append("")
    out.append("}  // namespace zanbrel")
    return "\n".join(out) + "\n"


def display_field(kind, expr):
    if kind == "text":
        return f"out += {expr};"
    if kind in INTEGERS:
        return f"out += std::to_string({expr});"
    if kind in FLOATS:
        return f"out += format_float({expr});"
    if kind == "u128":
        return f"out += to_decimal({expr});"
    if kind == "char":
        return f"append_utf8(out, {expr});"
    return f"out += to_string({expr});"


def debug_field(kind, expr):
    if kind == "text":
        return f"append_quoted(out, {expr});"
    if kind == "char":
        return f"append_quoted_char(out, {expr});"
    return display_field(kind, expr)


def visitor(v, lines):
    if not v.fields:
        return [f"  void operator()(const errors::{v.name}&) {{ {lines[0]} }}"]
    return ([f"  void operator()(const errors::{v.name}& e) {{"] + [f"    {line}" for line in lines] +
            ["  }"])


def display_lines(v):
    types = dict(v.fields)
    return [f"out += {cstr(s)};" if isinstance(s, str) else display_field(types[s[1]], f"e.{s[1]}")
            for s in v.segments]


def debug_lines(v):
    if not v.fields:
        return [f"out += {cstr(v.name)};"]
    if v.positional:
        return [f"out += {cstr(v.name + '(')};", debug_field(v.fields[0][1], "e.value"), 'out += ")";']
    lines = [f"out += {cstr(v.name + ' { ')};"]
    for i, (field, kind) in enumerate(v.fields):
        lines.append(f"out += {cstr((', ' if i else '') + field + ': ')};")
        lines.append(debug_field(kind, f"e.{field}"))
    lines.append('out += " }";')
    return lines


def emit_texts_source(table):
    out = [
        "// Generated by kit/tools/gen_errors.py from kit/errors/errors.txt: edit the table, not this.",
        '#include <optional>',
        "#include <string>",
        "",
        '#include "kit/src/error.hpp"',
        '#include "kit/src/float_format.hpp"',
        '#include "kit/src/generated/error_variants.hpp"',
        '#include "kit/src/text_util.hpp"',
        "",
        "namespace zanbrel {",
        "",
    ]
    for name, values in table.enums:
        out.append(f"const char* to_string({name} value) {{")
        out.append("  switch (value) {")
        for v in values:
            out.append(f"    case {name}::{v}:")
            out.append(f"      return {cstr(v)};")
        out.append("  }")
        out.append('  return "Unknown";')
        out.append("}")
        out.append("")
    out.append("namespace {")
    out.append("")
    for writer, lines in (("Display", display_lines), ("Debug", debug_lines)):
        out.append(f"struct {writer} {{")
        out.append("  std::string& out;")
        out.append("")
        for v in table.variants:
            out.extend(visitor(v, lines(v)))
        out.append("};")
        out.append("")
    out.append("constexpr const char* kNames[] = {")
    out.extend(f"    {cstr(v.name)}," for v in table.variants)
    out.append("};")
    out.append("")
    out.append("// Calls `f` with the payload cast to the struct at `position`.")
    out.append("template <class F>")
    out.append("void with_payload(size_t position, const void* payload, F&& f) {")
    out.append("  switch (position) {")
    for position, v in enumerate(table.variants):
        out.append(f"    case {position}:")
        out.append(f"      f(*static_cast<const errors::{v.name}*>(payload));")
        out.append("      return;")
    out.append("  }")
    out.append("}")
    out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("const char* Error::name() const { return kNames[position_]; }")
    out.append("")
    for member, writer in (("message", "Display"), ("debug", "Debug")):
        out.append(f"std::string Error::{member}() const {{")
        out.append("  std::string out;")
        out.append(f"  with_payload(position_, payload_.get(), {writer}{{out}});")
        out.append("  return out;")
        out.append("}")
        out.append("")
    out.append("Error Error::clone() const {")
    out.append("  std::optional<Error> copy;")
    out.append("  with_payload(position_, payload_.get(),")
    out.append("               [&copy]<class V>(const V& v) { copy.emplace(Error(V(v))); });")
    out.append("  return std::move(*copy);")
    out.append("}")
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
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        with open(argv[1], encoding="utf-8") as f:
            table = parse_table(f.read(), os.path.basename(argv[1]))
    except TableError as e:
        print(e, file=sys.stderr)
        return 1
    out_dir = os.path.join(argv[2], "kit", "src", "generated")
    write_if_changed(os.path.join(out_dir, "error_variants.hpp"), emit_variants_header(table))
    write_if_changed(os.path.join(out_dir, "error_texts.cpp"), emit_texts_source(table))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
