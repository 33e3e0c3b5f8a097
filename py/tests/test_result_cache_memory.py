"""What a small result-cache budget bounds, measured from outside: a batch of executions over
distinct large images, each image reached only through another value (a sequence made from its
composition, a user shader reading it through its dictionary), leaves the process's resident
memory flat. The batch runs in a child process with its own budgets, so that the figures are its
own."""
import os
import struct
import subprocess
import sys
import zlib

SIDE = 2048
EXECUTIONS = 20
# Each image's texture is 16 MiB, twice the budget: a value that counts it is never kept.
RESULT_CACHE_BUDGET = "8M"
TEXTURE_CACHE_BUDGET = "32M"


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def distinct_png(index):
    """An opaque SIDE x SIDE RGBA PNG whose pixels carry `index`."""
    rows = [b"\x00" + bytes([index, y % 256, (index * 37) % 256, 255]) * SIDE for y in range(SIDE)]
    header = struct.pack(">IIBBBBB", SIDE, SIDE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header)
            + _chunk(b"IDAT", zlib.compress(b"".join(rows), 1)) + _chunk(b"IEND", b""))


def resident_mib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    raise AssertionError("no VmRSS in /proc/self/status")


def run_batch():
    """Prints the resident MiB after the first half of the batch and after all of it."""
    import _py
    f = _py.float_constant_internal
    s = _py.string_constant_internal
    context = _py.Context()
    working = _py.color_representation_s_r_g_b_internal()
    bounds = _py.bounds2f_from_x_y_width_height_internal(f(0), f(0), f(8), f(8))
    figures = []
    for index in range(EXECUTIONS):
        composition = _py.composition_from_image_internal(
            _py.image_from_bytes_internal(_py.bytes_constant_internal(distinct_png(index))))
        sequence = _py.sequence_from_composition_and_duration_internal(composition, f(1))
        inputs = _py.dictionary_add_internal(_py.dictionary_create_internal(), s("image"),
                                             composition)
        shader = _py.composition_freeform_shader_internal(
            s("return sampleImage(canvas_position);"), s(""), bounds, working, inputs)
        sequence.execute(context)
        shader.execute(context)
        if index + 1 in (EXECUTIONS // 2, EXECUTIONS):
            figures.append(resident_mib())
    print(" ".join(f"{figure:.1f}" for figure in figures))


def test_distinct_images_reached_through_other_values_leave_memory_flat():
    environment = dict(os.environ, ZANBREL_RESULT_CACHE_BUDGET=RESULT_CACHE_BUDGET,
                       ZANBREL_TEXTURE_CACHE_BUDGET=TEXTURE_CACHE_BUDGET)
    child = subprocess.run([sys.executable, __file__], env=environment, capture_output=True,
                           text=True, timeout=600)
    assert child.returncode == 0, child.stderr
    middle, end = (float(figure) for figure in child.stdout.split())
    # Kept alive, the last ten images would add 160 MiB.
    assert end - middle < 48, f"resident memory grew from {middle} MiB to {end} MiB"


if __name__ == "__main__":
    run_batch()
