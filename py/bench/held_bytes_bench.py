"""Prints what keeping list results in the result cache costs per node: chains of appends over
ints, short strings and one-item lists (16,000 and 64,000 nodes), and 1,000 appends onto a
cached list of 1,000,000 one-item lists. Every append's result goes into the cache, which counts
the bytes it holds; that count must not grow with the list. Each figure is the time of one
execution of the whole chain, divided by its nodes, in microseconds; the ratios are to the chain
over ints of the same length. Each case runs in a child process of its own, once per module
folder given (the first is this build's), so that two builds are measured side by side in one
run. Figures only; nothing is asserted.

    /usr/bin/python3 py/bench/held_bytes_bench.py [MODULE_FOLDER ...]   (default: build/py)
"""
import os
import subprocess
import sys

CHAIN_LENGTHS = [16_000, 64_000]
ITEM_KINDS = ["ints", "strings", "one-item lists"]
BIG_LIST = 1_000_000
APPENDS_ONTO_BIG = 1_000
CASE_TIMEOUT_S = 300

CHILD = r"""
import sys, time
import _py

i = _py.int_constant_internal

def item(kind, k):
    if kind == "ints":
        return i(k)
    if kind == "strings":
        return _py.string_constant_internal("item")
    return _py.object_to_list_internal(i(k))

def start(kind):
    if kind == "ints":
        return _py.int_list_empty_internal()
    if kind == "strings":
        return _py.string_list_empty_internal()
    return _py.object_to_list_internal(_py.object_to_list_internal(i(-1)))

def chain(kind, length):
    graph = start(kind)
    for k in range(length):
        graph = _py.list_append_internal(graph, item(kind, k))
    return graph

def big_list(size):
    element = _py.input_internal(_py.TypeDefinition.from_name("Int"))
    numbers = _py.list_to_stream_internal(_py.int_range_internal(i(0), i(size - 1)))
    return _py.stream_collect_internal(
        _py.stream_map_internal(numbers, element, _py.object_to_list_internal(element)))

context = _py.Context()
case = sys.argv[1]
if case == "chain":
    kind, length = sys.argv[2], int(sys.argv[3])
    graph = chain(kind, length)
    began = time.perf_counter()
    graph.execute(context)
    print((time.perf_counter() - began) / length * 1e6)
else:
    size, appends = int(sys.argv[2]), int(sys.argv[3])
    base = big_list(size)
    base.execute(context)  # made once and kept in the cache
    graph = base
    for k in range(appends):
        graph = _py.list_append_internal(graph, _py.object_to_list_internal(i(k)))
    began = time.perf_counter()
    graph.execute(context)
    print(time.perf_counter() - began)
"""


def run_case(module_folder, *args):
    """The child's one printed number, or None when it did not finish in time."""
    environment = dict(os.environ, PYTHONPATH=module_folder)
    try:
        done = subprocess.run([sys.executable, "-c", CHILD, *map(str, args)], env=environment,
                              capture_output=True, text=True, timeout=CASE_TIMEOUT_S, check=True)
    except subprocess.TimeoutExpired:
        return None
    return float(done.stdout.strip())


def shown(value, unit, digits=2):
    return f"> {CASE_TIMEOUT_S} s" if value is None else f"{value:.{digits}f} {unit}"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folders = sys.argv[1:] or [os.path.join(here, "..", "..", "build", "py")]
    for folder in folders:
        print(f"module: {os.path.abspath(folder)}")
        for length in CHAIN_LENGTHS:
            per_node = {kind: run_case(folder, "chain", kind, length) for kind in ITEM_KINDS}
            ints = per_node["ints"]
            cells = []
            for kind in ITEM_KINDS:
                value = per_node[kind]
                ratio = "" if value is None or not ints else f" ({value / ints:.1f}x ints)"
                cells.append(f"{kind} {shown(value, 'us/node')}{ratio}")
            print(f"  chain of {length:>6}: " + ", ".join(cells))
        seconds = run_case(folder, "big", BIG_LIST, APPENDS_ONTO_BIG)
        print(f"  {APPENDS_ONTO_BIG} appends onto a cached list of {BIG_LIST} one-item lists: "
              f"{shown(seconds, 's', 3)}")


if __name__ == "__main__":
    main()
