#!/usr/bin/env python3
"""Loads a PNG, adjusts it with the engine's tone nodes on the GPU and writes the results.

    PYTHONPATH=build/py /usr/bin/python3 demo/image_demo.py IN.png OUT_FOLDER
"""
import pathlib
import sys

import _py


def adjusted(png_bytes, contrast):
    composition = _py.composition_from_image_internal(
        _py.image_from_bytes_internal(_py.bytes_constant_internal(png_bytes)))
    return {
        "contrast": _py.composition_contrast_adjustment_internal(
            composition, _py.float_constant_internal(contrast)),
        "negative": _py.composition_negative_internal(composition),
    }


def main(source, out_folder):
    context = _py.Context()
    source = pathlib.Path(source)
    out_folder = pathlib.Path(out_folder)
    for name, graph in adjusted(source.read_bytes(), 1.5).items():
        png = graph.execute(context).as_composition().to_image_bytes(context)
        target = out_folder / f"{source.stem}-{name}.png"
        target.write_bytes(png)
        print(f"wrote {target} ({len(png)} bytes)")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
