"""What a small result-cache budget bounds, measured from outside: a batch of executions over
distinct large objects, each reached only through another value that keeps it alive (a sequence
made from an image's composition, a user shader reading it through its dictionary, an image's
embedded ICC profile, the font of a styled string, the constants of a sequence's frame graph),
leaves the process's resident memory flat; so does a batch of executions of an If over distinct
large streams, and one of large streams held inside a dictionary or a list. Each batch runs in a
child process with its own budgets, so that the figures are its own."""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

import pytest

SIDE = 2048
EXECUTIONS = 20
# Each image's texture is 16 MiB, twice the budget: a value that counts it is never kept.
RESULT_CACHE_BUDGET = "8M"
TEXTURE_CACHE_BUDGET = "32M"
# What each execution of the other batches leaves behind when the value that keeps it counts too
# little: kept alive, the last ten of them would add 30 to 60 MiB.
PROFILE_BYTES = 3 << 20
FONT_BYTES = 3 << 20
# A font value larger than the budget is never kept, so only the styled values keep its font.
FONT_RESULT_CACHE_BUDGET = "2M"
CONSTANT_SIDE = 1024  # a PNG stored without compression: 4 MiB
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png(side, index, level=1, extra_chunks=b""):
    """An opaque side x side RGBA PNG whose pixels carry `index`, compressed at `level`."""
    rows = [b"\x00" + bytes([index, y % 256, (index * 37) % 256, 255]) * side for y in range(side)]
    header = struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) + extra_chunks
            + _chunk(b"IDAT", zlib.compress(b"".join(rows), level)) + _chunk(b"IEND", b""))


def distinct_png(index):
    return png(SIDE, index)


def profiled_png(index):
    """A 1 x 1 PNG embedding an RGB ICC profile of PROFILE_BYTES (no tags, zero padding), which
    compresses to a few KiB and inflates to its whole size when the image is decoded."""
    profile = bytearray(PROFILE_BYTES)
    profile[0:4] = struct.pack(">I", PROFILE_BYTES)
    profile[16:24] = b"RGB XYZ "
    profile[36:40] = b"acsp"
    iccp = _chunk(b"iCCP", b"padded\x00\x00" + zlib.compress(bytes(profile), 9))
    return png(1, index, extra_chunks=iccp)


def resident_mib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    raise AssertionError("no VmRSS in /proc/self/status")


def images_through_other_values(_py, context, index):
    f = _py.float_constant_internal
    s = _py.string_constant_internal
    working = _py.color_representation_s_r_g_b_internal()
    bounds = _py.bounds2f_from_x_y_width_height_internal(f(0), f(0), f(8), f(8))
    composition = _py.composition_from_image_internal(
        _py.image_from_bytes_internal(_py.bytes_constant_internal(distinct_png(index))))
    sequence = _py.sequence_from_composition_and_duration_internal(composition, f(1))
    inputs = _py.dictionary_add_internal(_py.dictionary_create_internal(), s("image"),
                                         composition)
    shader = _py.composition_freeform_shader_internal(
        s("return sampleImage(canvas_position);"), s(""), bounds, working, inputs)
    sequence.execute(context)
    shader.execute(context)


def images_with_large_profiles(_py, context, index):
    _py.image_from_bytes_internal(_py.bytes_constant_internal(profiled_png(index))).execute(context)


def fonts_through_styled_strings(_py, context, index):
    """A font padded to FONT_BYTES, reached only through a one-character styled string, and
    through its character list, each passed on by `If`: two executions, two fonts."""
    s = _py.string_constant_internal
    f = _py.float_constant_internal
    with open(DEJAVU, "rb") as font_file:
        font_bytes = font_file.read()
    padding = FONT_BYTES - len(font_bytes)
    with tempfile.NamedTemporaryFile(suffix=".ttf") as padded:
        padded.write(font_bytes + bytes([index % 256]) * padding)
        padded.flush()
        font = _py.font_from_path_internal(s("file://" + padded.name))
        style = _py.render_style_fill_only_internal(_py.fill_solid_internal(
            _py.profiled_color_from_rgba_srgb_internal(
                _py.r_g_b_a_color_from_components_internal(f(1), f(0), f(0), f(1)))))
        character = _py.styled_character_new_internal(
            _py.string_to_character_internal(s("a")), font, f(12), style)
        characters = _py.object_to_list_internal(character)
        text = _py.styled_string_from_characters_free_internal(
            characters, _py.point2f_from_components_internal(f(0), f(0)))
        yes = _py.bool_constant_internal(True)
        _py.if_internal(yes, text, text).execute(context)
        _py.if_internal(yes, characters, characters).execute(context)


def sequences_of_frame_graphs(_py, context, index):
    """A sequence whose frame graph holds a distinct PNG constant of 4 MiB; no frame is made."""
    time = _py.input_internal(_py.TypeDefinition.from_name("Float"))
    frame = _py.composition_from_image_internal(_py.image_from_bytes_internal(
        _py.bytes_constant_internal(png(CONSTANT_SIDE, index, level=0))))
    _py.sequence_graph_internal(_py.float_constant_internal(1), time, frame).execute(context)


STREAM_ITEMS = 2_000_000


def ifs_over_streams(_py, context, index):
    """An If over two distinct streams of STREAM_ITEMS, whose result comes back unread and is
    dropped here: only a holder elsewhere would keep its list."""
    c = _py.int_constant_internal

    def stream(first):
        items = _py.int_range_internal(c(first), c(first + STREAM_ITEMS))
        return _py.list_to_stream_internal(items)

    choice = _py.if_internal(_py.bool_constant_internal(index % 2 == 0), stream(index),
                             stream(-index - STREAM_ITEMS))
    assert choice.execute(context).type_name() == "IntStream"


INSIDE_ITEMS = 8_000_000


def streams_inside_values(_py, context, index):
    """A distinct stream of INSIDE_ITEMS bound in a dictionary that an If passes on, and another
    appended to a list, taken out of it again and read: the dictionary and the list count none of
    the stream's list, so only refusing them keeps the cache from holding it."""
    c = _py.int_constant_internal
    s = _py.string_constant_internal

    def stream(first):  # the range includes both ends
        last = first + INSIDE_ITEMS - 1
        return _py.list_to_stream_internal(_py.int_range_internal(c(first), c(last)))

    empty = _py.dictionary_create_internal()
    bound = _py.dictionary_add_internal(empty, s("s"), stream(index))
    choice = _py.if_internal(_py.bool_constant_internal(True), bound, empty)
    assert choice.execute(context).type_name() == "Dictionary"
    first = _py.list_first_internal(_py.list_append_internal(_py.int_list_empty_internal(),
                                                             stream(-index - INSIDE_ITEMS)))
    assert _py.list_length_internal(_py.stream_collect_internal(first)).execute(context) \
        .as_int() == INSIDE_ITEMS


BATCHES = {
    batch.__name__: batch
    for batch in (images_through_other_values, images_with_large_profiles,
                  fonts_through_styled_strings, sequences_of_frame_graphs, ifs_over_streams,
                  streams_inside_values)
}
BUDGETS = {"fonts_through_styled_strings": FONT_RESULT_CACHE_BUDGET}


def run_batch(name):
    """Prints the resident MiB after the first half of the batch and after all of it."""
    import _py
    context = _py.Context()
    figures = []
    for index in range(EXECUTIONS):
        BATCHES[name](_py, context, index)
        if index + 1 in (EXECUTIONS // 2, EXECUTIONS):
            figures.append(resident_mib())
    print(" ".join(f"{figure:.1f}" for figure in figures))


def resident_figures(name, **extra_environment):
    """The resident MiB of a child process that ran the batch, after its first half and at its
    end."""
    # Under the address sanitizer, its quarantine keeps freed memory resident for a while, which
    # would count here as memory still held.
    sanitizer = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "quarantine_size_mb=0",
                                       "thread_local_quarantine_size_kb=0"]))
    environment = dict(os.environ,
                       ZANBREL_RESULT_CACHE_BUDGET=BUDGETS.get(name, RESULT_CACHE_BUDGET),
                       ZANBREL_TEXTURE_CACHE_BUDGET=TEXTURE_CACHE_BUDGET, ASAN_OPTIONS=sanitizer,
                       **extra_environment)
    child = subprocess.run([sys.executable, __file__, name], env=environment,
                           capture_output=True, text=True, timeout=600)
    assert child.returncode == 0, child.stderr
    middle, end = (float(figure) for figure in child.stdout.split())
    return middle, end


def test_distinct_images_reached_through_other_values_leave_memory_flat():
    middle, end = resident_figures("images_through_other_values")
    # Kept alive, the last ten images would add 160 MiB.
    assert end - middle < 48, f"resident memory grew from {middle} MiB to {end} MiB"


@pytest.mark.parametrize("batch", ["images_with_large_profiles", "fonts_through_styled_strings",
                                   "sequences_of_frame_graphs"])
def test_what_a_value_keeps_alive_is_let_go_under_the_budget(batch):
    middle, end = resident_figures(batch)
    assert end - middle < 12, f"{batch}: resident memory grew from {middle} MiB to {end} MiB"


def test_streams_passed_through_an_if_leave_memory_flat():
    # One allocator arena: what the pool's threads free is reused by the next list rather than
    # kept aside per thread, so that only what something still holds shows.
    middle, end = resident_figures("ifs_over_streams", MALLOC_ARENA_MAX="1")
    # Kept alive, the last ten lists would add over 140 MiB.
    assert end - middle < 24, f"resident memory grew from {middle} MiB to {end} MiB"


def test_streams_inside_values_leave_memory_flat():
    middle, end = resident_figures("streams_inside_values", MALLOC_ARENA_MAX="1")
    # Kept alive, the last ten executions would add over 600 MiB.
    assert end - middle < 24, f"resident memory grew from {middle} MiB to {end} MiB"


if __name__ == "__main__":
    run_batch(sys.argv[1])
