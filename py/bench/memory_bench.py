"""Prints the resident memory of jobs run from Python: renders of long chains of composition nodes
(horizontal flips of a 7 x 3 image, alternating turns and flips of it, small blurs of a 64 x 64
image) and the PNG road (PNG bytes in, contrast and negative, PNG bytes out) of a square image.
Each job runs in a child process of its own, which reads its resident memory as an empty
interpreter, after importing the module and after making the context (the baseline), then its
peak over the job, so that each peak is its own. Figures only; nothing is asserted. Run with the
module on the path:

    PYTHONPATH=build/py /usr/bin/python3 py/bench/memory_bench.py [JOB...]

where a JOB is flip:N, turn:N or blur:N (a chain of N nodes) or road:SIDE (three runs of the
road, the first included); by default flip:250 flip:1000 flip:2000 turn:10000 blur:200 road:2048.
"""
import io
import os
import struct
import subprocess
import sys
import tempfile
import time
import zlib

DEFAULT_JOBS = ["flip:250", "flip:1000", "flip:2000", "turn:10000", "blur:200", "road:2048"]
ROAD_RUNS = 3


def status_mib(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    return 0.0


def reset_peak():
    """Starts the kernel's peak resident figure afresh from the current one."""
    with open("/proc/self/clear_refs", "w") as clear:
        clear.write("5")


def tiny_png(width, height):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    raw = b"".join(
        b"\x00" + b"".join(bytes([x * 37 % 256, y * 71 % 256, 128, 255]) for x in range(width))
        for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw))
            + chunk(b"IEND", b""))


def chain(_py, kind, length):
    """The chain's composition graph over its source image."""
    side = (64, 64) if kind == "blur" else (7, 3)
    graph = _py.composition_from_image_internal(
        _py.image_from_bytes_internal(_py.bytes_constant_internal(tiny_png(*side))))
    turns = [_py.composition_rotate90_clockwise_internal, _py.composition_flip_horizontal_internal,
             _py.composition_rotate180_internal, _py.composition_flip_vertical_internal]
    sigma = _py.float_constant_internal(1.0)
    for i in range(length):
        if kind == "flip":
            graph = _py.composition_flip_horizontal_internal(graph)
        elif kind == "turn":
            graph = turns[i % len(turns)](graph)
        else:
            graph = _py.composition_gaussian_blur_internal(graph, sigma)
    return graph


def road(_py, png):
    contrast = _py.float_constant_internal(0.25)
    image = _py.image_from_bytes_internal(_py.bytes_constant_internal(png))
    return _py.composition_negative_internal(_py.composition_contrast_adjustment_internal(
        _py.composition_from_image_internal(image), contrast))


def child(kind, size, sources):
    """Prints: empty, imported, context, peak and end resident MiB, execute and render seconds."""
    paths = [source for source in sources.split(",") if source]
    empty = status_mib("VmRSS")
    import _py
    imported = status_mib("VmRSS")
    context = _py.Context()
    baseline = status_mib("VmRSS")
    reset_peak()
    executed = rendered = 0.0
    for run in range(ROAD_RUNS if kind == "road" else 1):
        start = time.perf_counter()
        if kind == "road":
            with open(paths[run], "rb") as source:
                graph = road(_py, source.read())
        else:
            graph = chain(_py, kind, size)
        composition = graph.execute(context).as_composition()
        middle = time.perf_counter()
        out = composition.to_image_bytes(context)
        if out[:8] != b"\x89PNG\r\n\x1a\n":
            sys.exit("the job gave no PNG file")
        del graph, composition, out
        executed += middle - start
        rendered += time.perf_counter() - middle
    print(f"{empty:.0f} {imported:.0f} {baseline:.0f} {status_mib('VmHWM'):.0f} "
          f"{status_mib('VmRSS'):.0f} {executed:.2f} {rendered:.2f}")


def source_files(side, folder):
    """The road's source PNGs, one per run, told apart by a marker chunk so that no run finds
    another's results in the context's caches; their paths joined by commas."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from filter_bench import source_image, with_marker
    encoded = io.BytesIO()
    source_image(side).save(encoded, "PNG")
    paths = []
    for run in range(ROAD_RUNS):
        paths.append(os.path.join(folder, f"road_{side}_{run}.png"))
        with open(paths[-1], "wb") as out:
            out.write(with_marker(encoded.getvalue(), run))
    return ",".join(paths)


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--child":
        child(sys.argv[2], int(sys.argv[3]), sys.argv[4])
        return
    jobs = sys.argv[1:] or DEFAULT_JOBS
    print("job            empty  imported  context  peak   end  peak above context  "
          "execute s  render s")
    with tempfile.TemporaryDirectory() as folder:
        for job in jobs:
            kind, size = job.split(":")
            source = source_files(int(size), folder) if kind == "road" else ""
            run = subprocess.run([sys.executable, __file__, "--child", kind, size, source],
                                 capture_output=True, text=True)
            if run.returncode != 0:
                print(f"{job:<14} failed: {run.stderr.strip().splitlines()[-1:]}")
                continue
            empty, imported, baseline, peak, end, execute, render = run.stdout.split()
            print(f"{job:<14} {empty:>5}  {imported:>8}  {baseline:>7}  {peak:>4}  {end:>4}  "
                  f"{float(peak) - float(baseline):>12.0f} MiB  {float(execute):>9.2f}  "
                  f"{float(render):>8.2f}", flush=True)
    print("(MiB of resident memory: an empty interpreter, after importing the module, after "
          f"making the context; the peak over the job, and at its end. A road job is {ROAD_RUNS} "
          "runs, the first included, and its times are their sums)")


if __name__ == "__main__":
    main()
