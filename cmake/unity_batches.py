"""Groups C++ sources of one target into unity batches that compile as one translation unit.

usage: unity_batches.py [--overloads NAME,...] BATCH_SIZE FILE...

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
  - A file that defines a macro compiles on its own (the macro would reach the files after it).
Files join the first batch, in path order, that has room and none of their names, so a folder's
files mostly share a batch.
"""
import argparse
import re

RAW_STRING = re.compile(r'R"([^()\\ ]{0,16})\((.*?)\)\1"', re.S)
BLOCK_COMMENT = re.compile(r"/\*.*?\*/", re.S)
LINE_COMMENT = re.compile(r"//[^\n]*")
# Whatever is written before a declaration's name and does not name it.
SPECIFIERS = re.compile(
    r"^(?:(?:static|inline|constexpr|consteval|constinit|const|extern|thread_local|volatile|"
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
KEYWORDS = {"struct", "class", "union", "enum", "return", "decltype", "sizeof", "alignas", "noexcept"}


class Source:
    """What one file declares at namespace scope."""

    def __init__(self, path, text):
        self.path = path
        self.names = {}  # name -> the declaration's text where it may repeat, else the path
        self.directives = frozenset()
        self.defines_macro = False
        self._read(text)

    def _read(self, text):
        text = RAW_STRING.sub('""', text)
        text = BLOCK_COMMENT.sub(lambda m: "\n" * m.group().count("\n"), text)
        text = LINE_COMMENT.sub("", text)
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
        return any(name not in overloads and other.names.get(name, text) != text
                   for name, text in self.names.items())


def declared_name(line):
    """The name a column-0 line declares, or None."""
    if NAMESPACE.match(line) or MACRO_CALL.match(line) or line.startswith("extern \"C\""):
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
    parser.add_argument("--overloads", default="", help="function names that may repeat, comma-separated")
    parser.add_argument("size", type=int, help="most files in a batch")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    sources = []
    for path in args.files:
        with open(path, encoding="utf-8") as file:
            sources.append(Source(path, file.read()))
    overloads = frozenset(filter(None, args.overloads.split(",")))
    for group in batches(sources, args.size, overloads):
        print("|".join(source.path for source in group))


if __name__ == "__main__":
    main()
