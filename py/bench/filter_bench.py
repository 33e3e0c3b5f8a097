"""Prints what a Gaussian blur (sigma 5) and a 3 x 3 sharpen cost from PNG bytes to PNG bytes for a
2048 x 2048 RGBA image, through the module, beside Pillow (GaussianBlur, SHARPEN) and the vips
command line (gaussblur, conv) on the same file in the same run, with the ratios. Figures only;
nothing is asserted. Run with the module on the path:

    PYTHONPATH=build/py /usr/bin/python3 py/bench/filter_bench.py

Each figure is the median of the timed runs after one warm-up. The module's runs decode, filter
(rendered on the GPU, software or not), read back and encode; a marker chunk that differs per
run keeps the decoded image out of the context's result cache. The 3 x 3 sharpen is the kernel
Pillow's SHARPEN uses: -2 around a centre of 32, divided by 16.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

from PIL import Image, ImageFilter

import _py

SIDE = 2048
RUNS = 5
SIGMA = 5.0
SHARPEN = [-2.0, -2.0, -2.0, -2.0, 32.0, -2.0, -2.0, -2.0, -2.0]


def source_image(side=SIDE):
    """Gradients with a little hashed noise and a varying alpha, so deflate has work to do."""
    data = bytearray(side * side * 4)
    i = 0
    for y in range(side):
        for x in range(side):
            h = ((x * 73856093) ^ (y * 19349663)) & 0xFFFFFFFF
            h ^= h >> 13
            data[i] = ((x >> 4) + (h & 15)) & 255
            data[i + 1] = ((y >> 4) + ((h >> 4) & 15)) & 255
            data[i + 2] = (((x + y) >> 5) + ((h >> 8) & 15)) & 255
            data[i + 3] = 255 - (((x ^ y) >> 5) & 63)
            i += 4
    return Image.frombytes("RGBA", (side, side), bytes(data))


def with_marker(png, run):
    """The PNG with a tEXt chunk naming the run, after the header."""
    body = b"tEXt" + b"run\x00" + str(run).encode()
    chunk = struct.pack(">I", len(body) - 4) + body + struct.pack(">I", zlib.crc32(body))
    return png[:33] + chunk + png[33:]


def median(values):
    return sorted(values)[len(values) // 2]


def time_runs(step):
    times = []
    for run in range(RUNS + 1):
        start = time.perf_counter()
        step(run)
        if run:
            times.append((time.perf_counter() - start) * 1e3)
    return median(times)


def module_filter(context, png, build):
    def step(run):
        image = _py.image_from_bytes_internal(_py.bytes_constant_internal(with_marker(png, run)))
        graph = build(_py.composition_from_image_internal(image))
        out = graph.execute(context).as_composition().to_image_bytes(context)
        assert out[:8] == b"\x89PNG\r\n\x1a\n"
    return time_runs(step)


def kernel_list(values):
    graph = _py.float_list_empty_internal()
    for v in values:
        graph = _py.list_append_internal(graph, _py.float_constant_internal(v / 16.0))
    return graph


def pillow_filter(source, target, image_filter):
    def step(_):
        im = Image.open(source)
        im.load()
        im.filter(image_filter).save(target, "PNG", compress_level=1)
    return time_runs(step)


def vips_filter(arguments):
    def step(_):
        subprocess.run(["vips"] + arguments, check=True, stdout=subprocess.DEVNULL)
    return time_runs(step)


def main():
    folder = tempfile.mkdtemp(prefix="filter_bench_")
    try:
        source = os.path.join(folder, "source.png")
        source_image().save(source, "PNG", compress_level=1)
        with open(source, "rb") as f:
            png = f.read()
        print(f"source: {SIDE}x{SIDE} RGBA 8-bit PNG, {len(png)} bytes; medians of {RUNS} runs")
        matrix = os.path.join(folder, "sharpen.mat")
        with open(matrix, "w") as f:
            f.write("3 3 16 0\n-2 -2 -2\n-2 32 -2\n-2 -2 -2\n")

        context = _py.Context()
        sigma = _py.float_constant_internal(SIGMA)
        rows = [
            ("gaussian blur, sigma 5",
             module_filter(context, png, lambda c: _py.composition_gaussian_blur_internal(c, sigma)),
             pillow_filter(source, os.path.join(folder, "pil_blur.png"),
                           ImageFilter.GaussianBlur(SIGMA)),
             vips_filter(["gaussblur", source, os.path.join(folder, "vips_blur.png"), str(SIGMA)])),
            ("3x3 sharpen",
             module_filter(context, png, lambda c: _py.composition_convolution_internal(
                 c, kernel_list(SHARPEN), _py.int_constant_internal(3),
                 _py.int_constant_internal(3))),
             pillow_filter(source, os.path.join(folder, "pil_sharpen.png"), ImageFilter.SHARPEN),
             vips_filter(["conv", source, os.path.join(folder, "vips_sharpen.png"), matrix])),
        ]
        print(f"{'filter':<24}{'module ms':>11}{'Pillow ms':>11}{'vips ms':>10}"
              f"{'module/Pillow':>15}{'module/vips':>13}")
        for name, ours, pillow, vips in rows:
            print(f"{name:<24}{ours:>11.1f}{pillow:>11.1f}{vips:>10.1f}"
                  f"{ours / pillow:>15.2f}{ours / vips:>13.2f}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
