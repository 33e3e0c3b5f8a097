#!/usr/bin/env python3
"""Loads a PNG, adjusts it with the engine's tone nodes on the GPU and writes the results, then
composes two of the images: the centre of the turned contrast image over the original.

    PYTHONPATH=build/py /usr/bin/python3 demo/image_demo.py IN.png OUT_FOLDER
"""
import pathlib
import struct
import sys

import _py


def adjusted(png_bytes, contrast):
    composition = composition_of(png_bytes)
    return {
        "contrast": _py.composition_contrast_adjustment_internal(
            composition, _py.float_constant_internal(contrast)),
        "negative": _py.composition_negative_internal(composition),
    }


def png_size(png_bytes):
    return struct.unpack(">II", png_bytes[16:24])


def composed(first_png, second_png):
    """The second image turned a quarter clockwise, its centre cut out and laid over the first."""
    width, height = png_size(second_png)
    f = _py.float_constant_internal
    centre = _py.bounds2f_from_x_y_width_height_internal(
        f(height / 4), f(width / 4), f(height / 2), f(width / 2))
    turned = _py.composition_rotate90_clockwise_internal(composition_of(second_png))
    cut = _py.composition_crop_internal(turned, centre)
    return _py.composition_blend_alpha_internal(
        cut, composition_of(first_png), _py.transform2_identity_internal())


def composition_of(png_bytes):
    return _py.composition_from_image_internal(
        _py.image_from_bytes_internal(_py.bytes_constant_internal(png_bytes)))


def main(source, out_folder):
    context = _py.Context()
    source = pathlib.Path(source)
    out_folder = pathlib.Path(out_folder)
    for name, graph in adjusted(source.read_bytes(), 1.5).items():
        png = graph.execute(context).as_composition().to_image_bytes(context)
        target = out_folder / f"{source.stem}-{name}.png"
        target.write_bytes(png)
        print(f"wrote {target} ({len(png)} bytes)")
    contrast = (out_folder / f"{source.stem}-contrast.png").read_bytes()
    png = composed(source.read_bytes(), contrast).execute(context).as_composition().to_image_bytes(
        context)
    target = out_folder / f"{source.stem}-composed.png"
    target.write_bytes(png)
    print(f"wrote {target} ({len(png)} bytes)")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
