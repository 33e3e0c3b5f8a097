#!/usr/bin/env python3
"""Renders a short animation from a per-frame sub-graph: the image's brightness follows a sine
of the time, and the second half plays the first one backwards. Writes an MP4 and a GIF.

    PYTHONPATH=build/py /usr/bin/python3 demo/video_demo.py IN.png OUT_FOLDER
"""
import pathlib
import sys

import _py

f = _py.float_constant_internal


def animation(png_bytes, seconds):
    """A sequence whose frame at time t is the image brightened by 0.4 sin(2 pi t / seconds)."""
    time = _py.input_internal(_py.TypeDefinition.from_name("Float"))
    phase = _py.float_multiply_internal(time, f(6.2831853 / seconds))
    scale = _py.float_multiply_internal(_py.float_sin_internal(phase), f(0.4))
    image = _py.composition_from_image_internal(
        _py.image_from_bytes_internal(_py.bytes_constant_internal(png_bytes)))
    frame = _py.composition_brightness_adjust_internal(image, scale)
    forwards = _py.sequence_graph_internal(f(seconds), time, frame)
    return _py.sequence_concatenate_internal(forwards, _py.sequence_reverse_internal(forwards))


def main(source, out_folder):
    context = _py.Context()
    out_folder = pathlib.Path(out_folder)
    sequence = animation(pathlib.Path(source).read_bytes(), 1.0)
    movie = sequence.execute(context).as_sequence()
    print(f"animation: {movie.duration():g} s")
    mp4 = _py.bytes_save_to_path_internal(
        _py.sequence_to_mp4_internal(sequence, _py.int_constant_internal(12)),
        _py.string_constant_internal(str(out_folder / "animation.mp4")))
    print(f"wrote {mp4.execute(context).as_string()}")
    gif = movie.export_gif(context, 12)
    (out_folder / "animation.gif").write_bytes(gif)
    print(f"wrote {out_folder / 'animation.gif'} ({len(gif)} bytes)")


if __name__ == "__main__":
    main(*sys.argv[1:3])
