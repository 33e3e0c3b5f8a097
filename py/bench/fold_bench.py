"""Prints what a fold whose accumulator is a list costs per item: folds of 4,000, 16,000 and
64,000 ints into an int list, one append per item. Each item runs the body once, and the body's
nodes are keyed with the accumulator bound, so a key that hashed the whole list would make an
item cost more the longer the list has grown. Each figure is the time of one execution of the
fold divided by its items, in microseconds; the ratio is to the fold of 4,000. Each case runs in
a child process of its own, once per module folder given (the first is this build's), so that
two builds are measured side by side in one run. Figures only; nothing is asserted.

    /usr/bin/python3 py/bench/fold_bench.py [MODULE_FOLDER ...]   (default: build/py)
"""
import os
import subprocess
import sys

FOLD_LENGTHS = [4_000, 16_000, 64_000]
CASE_TIMEOUT_S = 600

CHILD = r"""
import sys, time
import _py

i = _py.int_constant_internal
length = int(sys.argv[1])
numbers = _py.list_to_stream_internal(_py.int_range_internal(i(0), i(length - 1)))
accumulator = _py.input_internal(_py.TypeDefinition.from_name("IntList"))
item = _py.input_internal(_py.TypeDefinition.from_name("Int"))
fold = _py.stream_fold_internal(numbers, _py.int_list_empty_internal(), accumulator, item,
                                _py.list_append_internal(accumulator, item))
context = _py.Context()
began = time.perf_counter()
folded = fold.execute(context)
elapsed = time.perf_counter() - began
assert len(folded.as_int_list()) == length
print(elapsed / length * 1e6)
"""


def run_case(module_folder, length):
    """The child's one printed number, or None when it did not finish in time."""
    environment = dict(os.environ, PYTHONPATH=module_folder)
    try:
        done = subprocess.run([sys.executable, "-c", CHILD, str(length)], env=environment,
                              capture_output=True, text=True, timeout=CASE_TIMEOUT_S, check=True)
    except subprocess.TimeoutExpired:
        return None
    return float(done.stdout.strip())


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folders = sys.argv[1:] or [os.path.join(here, "..", "..", "build", "py")]
    for folder in folders:
        print(f"module: {os.path.abspath(folder)}")
        per_item = {length: run_case(folder, length) for length in FOLD_LENGTHS}
        first = per_item[FOLD_LENGTHS[0]]
        cells = []
        for length, value in per_item.items():
            if value is None:
                cells.append(f"{length}: > {CASE_TIMEOUT_S} s")
                continue
            ratio = f" ({value / first:.2f}x)" if first else ""
            cells.append(f"{length}: {value:.1f} us/item{ratio}")
        print("  fold into a list, " + ", ".join(cells))


if __name__ == "__main__":
    main()
