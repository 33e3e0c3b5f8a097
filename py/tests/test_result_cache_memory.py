"""What a small result-cache budget bounds, measured from outside: a batch of executions over
distinct large images, each image reached only through another value (a sequence made from its
composition, a user shader reading it through its dictionary), leaves the process's resident
memory flat; so does a batch of executions of an If over distinct large streams. Each batch runs
in a child process with its own budgets, so that the figures are its own."""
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


def batch_figures(batch, **environment):
    """The resident MiB after the first half of `batch` and after all of it, run in a child
    process with `environment` added."""
    child = subprocess.run([sys.executable, __file__, batch], env=dict(os.environ, **environment),
                           capture_output=True, text=True, timeout=600)
    assert child.returncode == 0, child.stderr
    middle, end = (float(figure) for figure in child.stdout.split())
    return middle, end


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
    middle, end = batch_figures("images", ZANBREL_RESULT_CACHE_BUDGET=RESULT_CACHE_BUDGET,
                                ZANBREL_TEXTURE_CACHE_BUDGET=TEXTURE_CACHE_BUDGET)
    # Kept alive, the last ten images would add 160 MiB.
    assert end - middle < 48, f"resident memory grew from {middle} MiB to {end} MiB"


STREAM_ITEMS = 2_000_000
STREAM_EXECUTIONS = 12


def run_stream_batch():
    """Prints the resident MiB after the first half of the batch and after all of it."""
    import _py
    c = _py.int_constant_internal
    context = _py.Context()

    def stream(first):
        last = first + STREAM_ITEMS
        return _py.list_to_stream_internal(_py.int_range_internal(c(first), c(last)))

    figures = []
    for index in range(STREAM_EXECUTIONS):
        choice = _py.if_internal(_py.bool_constant_internal(index % 2 == 0), stream(index),
                                 stream(-index - STREAM_ITEMS))
        # The stream comes back unread and is dropped here: only a holder elsewhere keeps its list.
        assert choice.execute(context).type_name() == "IntStream"
        if index + 1 in (STREAM_EXECUTIONS // 2, STREAM_EXECUTIONS):
            figures.append(resident_mib())
    print(" ".join(f"{figure:.1f}" for figure in figures))


def test_streams_passed_through_an_if_leave_memory_flat():
    # One allocator arena: what the pool's threads free is reused by the next list rather than
    # kept aside per thread, so that only what something still holds shows.
    middle, end = batch_figures("streams", ZANBREL_RESULT_CACHE_BUDGET=RESULT_CACHE_BUDGET,
                                MALLOC_ARENA_MAX="1")
    # Kept alive, the last six lists would add over 80 MiB.
    assert end - middle < 24, f"resident memory grew from {middle} MiB to {end} MiB"


if __name__ == "__main__":
    {"images": run_batch, "streams": run_stream_batch}[sys.argv[1]]()
