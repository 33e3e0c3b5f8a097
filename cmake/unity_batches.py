"""Groups C++ sources of one target into unity batches that compile as one translation unit.

usage: unity_batches.py [--root DIR] [--overloads NAME,...] BATCH_SIZE FILE...

Prints one line per batch of two or more files, the files separated by '|'. A file on no line
compiles on its own.

Files in a batch follow one another in one translation unit, so what one file declares at
namespace scope is seen by the files after it. The sources are written in the committed
clang-format style, whose namespaces are not indented: every namespace-scope declaration starts
at column 0, and only those lines are read (after comments and raw strings are cut out).
  - Two files that declare the same name (function, type, constant, alias) do not share a batch:
    even overloads could change which function a call picks. The same alias, using-declaration
    or namespace alias, written alike, may repeat, and so may the functions named with
    --overloads (overloads that a header all the files include declares together).
  - A using-directive stays in force for the files after it: files share a batch only with files
    of the same using-directives.
  - A file that names a namespace unqualified (`testing::Test`) would find a nested namespace of
    that name (`zanbrel::testing`) that another file's headers declare: files share a batch only
    when neither names such a namespace that only the other's headers (followed through their
    #include "..." lines, looked up from --root and the including file's folder) declare.
  - A file that defines a macro compiles on its own (the macro would reach the files after it).
Files join the first batch, in path order, that has room and none of their names, so a folder's
files mostly share a batch.
"""
import argparse
import os
import re

RAW_STRING = re.compile(r'R"([^()\\ ]{0,16})\((.*?)\)\1"', re.S)
BLOCK_COMMENT = re.compile(r"/\*.*?\*/", re.S)
LINE_COMMENT = re.compile(r"//[^\n]*")
STRING = re.compile(r'"(?:\\.|[^"\\\n])*"' "|" r"'(?:\\.|[^'\\\n])*'")
INCLUDE = re.compile(r'^#\s*include\s*"([^"]+)"', re.M)
# A namespace opened (its name, empty for an anonymous one), or any other brace.
BRACE = re.compile(r"\bnamespace\s+([\w:]*)\s*\{|[{}]")
# A name used before `::` without a qualifier of its own: a namespace looked up from where it is.
QUALIFIER = re.compile(r"(?<![\w:])([A-Za-z_]\w*)::(?!:)")
# Whatever is written before a declaration's name and does not name it.
SPECIFIERS = re.compile(
    r"^(?:(?:(?:static|inline|constexpr|consteval|constinit|const|extern|thread_local|volatile)\b|"
    r"\[\[[^\]]*\]\]|template\s*<[^;{]*?>)\s*)+")
TYPE_DECLARATION = re.compile(r"^(?:struct|class|union|enum(?:\s+class|\s+struct)?|concept)\s+(\w+)")
ALIAS = re.compile(r"^using\s+(\w+)\s*=")
USING_DECLARATION = re.compile(r"^using\s+(?:typename\s+)?[\w:]*::(\w+)\s*;")
USING_DIRECTIVE = re.compile(r"^using\s+namespace\s+([\w:]+)\s*;")
NAMESPACE_ALIAS = re.compile(r"^namespace\s+(\w+)\s*=")
NAMESPACE = re.compile(r"^(?:inline\s+)?namespace\b")
MACRO_CALL = re.compile(r"^[A-Z][A-Z0-9_]*\s*\(")  # TEST_F(...), INSTANTIATE_TEST_SUITE_P(...)
OPERATOR = re.compile(r"\boperator\s*(\(\)|[^\s(]+)\s*\(")
TEMPLATE_ARGUMENTS = re.compile(r"<[^<>]*>")
# A function's or variable's name, qualified where it is a member's definition: the first name
# followed by parameters, an initialiser, array bounds or the end of the declaration.
DECLARED_NAME = re.compile(r"((?:\w+::)*~?\w+)\s*(?:\(|=|\{|\[|;)")
KEYWORDS = {"struct", "class", "union", "enum", "return", "decltype", "sizeof", "alignas", "noexcept",
            "static_assert"}


def without_comments_and_strings(text):
    text = RAW_STRING.sub('""', text)
    text = BLOCK_COMMENT.sub(lambda m: "\n" * m.group().count("\n"), text)
    text = LINE_COMMENT.sub("", text)
    return STRING.sub('""', text)


def nested_namespaces(code):
    """Names of the namespaces `code` opens inside another namespace (`testing` of
    `zanbrel::testing`), which can hide a global namespace of that name."""
    found = set()
    stack = []  # per open brace: whether a namespace opened it
    for brace in BRACE.finditer(code):
        if brace.group() == "}":
            if stack:
                stack.pop()
            continue
        opens_namespace = brace.group(1) is not None
        if opens_namespace and brace.group(1):
            parts = brace.group(1).split("::")
            found.update(parts if any(stack) else parts[1:])
        stack.append(opens_namespace)
    return found


class Headers:
    """The nested namespaces that a file's quoted #includes declare, followed through the
    headers they include; a header not found (a system or generated one) declares none."""

    def __init__(self, root=None):
        self.root = root
        self.declared = {}  # header path -> nested namespaces of the header and its includes

    def resolve(self, including, name):
        folders = ([self.root] if self.root else []) + [os.path.dirname(including)]
        for folder in folders:
            path = os.path.normpath(os.path.join(folder, name))
            if os.path.isfile(path):
                return path
        return None

    def namespaces_of_includes(self, including, text):
        found = set()
        for name in INCLUDE.findall(text):
            path = self.resolve(including, name)
            if path:
                found |= self.namespaces_of(path)
        return found

    def namespaces_of(self, path):
        if path not in self.declared:
            self.declared[path] = set()  # an include cycle ends here
            with open(path, encoding="utf-8") as file:
                text = file.read()
            found = nested_namespaces(without_comments_and_strings(text))
            self.declared[path] = found | self.namespaces_of_includes(path, text)
        return self.declared[path]


class Source:
    """What one file declares at namespace scope, and the namespaces it names and sees."""

    def __init__(self, path, text, headers=None):
        self.path = path
        self.names = {}  # name -> the declaration's text where it may repeat, else the path
        self.directives = frozenset()
        self.defines_macro = False
        code = without_comments_and_strings(text)
        self.qualifiers = set(QUALIFIER.findall(code))
        self.namespaces = nested_namespaces(code)
        if headers:
            self.namespaces |= headers.namespaces_of_includes(path, text)
        self._read(code)

    def _read(self, text):
        directives = set()
        for line in text.splitlines():
            if not line or line[0].isspace() or line[0] in "}{)":
                continue
            line = line.rstrip()
            if line.startswith("#"):
                self.defines_macro |= re.match(r"#\s*define\b", line) is not None
                continue
            found = USING_DIRECTIVE.match(line)
            if found:
                directives.add(found.group(1))
                continue
            for pattern in (ALIAS, USING_DECLARATION, NAMESPACE_ALIAS):
                found = pattern.match(line)
                if found:
                    self.names.setdefault(found.group(1), " ".join(line.split()))
                    break
            else:
                name = declared_name(line)
                if name:
                    self.names[name] = self.path
        self.directives = frozenset(directives)

    def clashes_with(self, other, overloads):
        if self.directives != other.directives:
            return True
        if self.qualifiers & (other.namespaces - self.namespaces):
            return True
        if other.qualifiers & (self.namespaces - other.namespaces):
            return True
        return any(name not in overloads and other.names.get(name, text) != text
                   for name, text in self.names.items())


def declared_name(line):
    """The name a column-0 line declares, or None."""
    if NAMESPACE.match(line) or MACRO_CALL.match(line):
        return None
    line = SPECIFIERS.sub("", line)
    found = TYPE_DECLARATION.match(line)
    if found:
        return found.group(1)
    found = OPERATOR.search(line)
    if found:
        return "operator" + found.group(1)
    head = line
    while True:
        shorter = TEMPLATE_ARGUMENTS.sub("", head)
        if shorter == head:
            break
        head = shorter
    found = DECLARED_NAME.search(head)
    if not found or found.group(1) in KEYWORDS:
        return None
    return found.group(1)


def batches(sources, size, overloads=frozenset()):
    """Batches of two or more sources, each source in at most one."""
    groups = []
    for source in sorted(sources, key=lambda s: s.path):
        if source.defines_macro:
            continue
        for group in groups:
            if len(group) < size and not any(source.clashes_with(member, overloads) for member in group):
                group.append(source)
                break
        else:
            groups.append([source])
    return [group for group in groups if len(group) > 1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", help="the folder #include paths start from")
    parser.add_argument("--overloads", default="", help="function names that may repeat, comma-separated")
    parser.add_argument("size", type=int, help="most files in a batch")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    headers = Headers(args.root)
    sources = []
    for path in args.files:
        with open(path, encoding="utf-8") as file:
            sources.append(Source(path, file.read(), headers))
    overloads = frozenset(filter(None, args.overloads.split(",")))
    for group in batches(sources, args.size, overloads):
        print("|".join(source.path for source in group))


if __name__ == "__main__":
    main()
