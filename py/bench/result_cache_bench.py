"""Prints the peak resident memory of a batch over large images: executions that each load a
distinct 4096 x 4096 PNG from its file, raise its contrast, render it and save the render as PNG
(24 by default). The module runs with the result cache's budget at 256M, at its default, and so
large that nothing is evicted (as the cache was before it had a byte budget: results were kept
for 100 executions); Pillow runs the same load, contrast and save over the same files in the same
run, and the ratios of the peaks to its peak are printed. Each run is a child process of its own,
so that each peak (VmHWM) is its own. The texture cache's budget is 64M in every run of the
module, so the idle textures it keeps weigh the same in all of them. Figures only; nothing is
asserted. Run with the module on the path:

    PYTHONPATH=build/py /usr/bin/python3 py/bench/result_cache_bench.py [EXECUTIONS]
"""
import os
import resource
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from memory_bench import status_mib  # noqa: E402

SIDE = 4096
EXECUTIONS = 24
CONTRAST = 1.25
TEXTURE_CACHE_BUDGET = "64M"
# Label, and the result cache budget (None: the variable unset, so the default applies).
MODULE_RUNS = [("module, budget 256M", "256M"), ("module, default budget", None),
               ("module, never evicts", "1T")]


def source_path(folder, index):
    return os.path.join(folder, f"source_{index}.png")


def output_path(folder, index, runner):
    return os.path.join(folder, f"out_{runner}_{index}.png")


def write_sources(folder, count):
    """Gradients with a band and the index drawn in, so that every file decodes to an image of
    its own."""
    from PIL import Image, ImageDraw
    red = Image.linear_gradient("L").resize((SIDE, SIDE))
    green = red.transpose(Image.Transpose.ROTATE_90)
    blue = Image.radial_gradient("L").resize((SIDE, SIDE))
    base = Image.merge("RGBA", (red, green, blue, Image.new("L", (SIDE, SIDE), 255)))
    for index in range(count):
        image = base.copy()
        draw = ImageDraw.Draw(image)
        top = index * SIDE // count
        draw.rectangle((0, top, SIDE - 1, top + SIDE // (2 * count)), fill=(255, index * 10, 0, 255))
        draw.text((SIDE // 2, SIDE // 2), str(index), fill=(0, 0, 0, 255))
        image.save(source_path(folder, index), "PNG")


def module_child(folder, count):
    """Prints: resident MiB after making the context, peak and end MiB, seconds."""
    import _py
    context = _py.Context()
    baseline = status_mib("VmRSS")
    contrast = _py.float_constant_internal(CONTRAST)
    start = time.perf_counter()
    for index in range(count):
        source = _py.string_constant_internal("file://" + source_path(folder, index))
        rendered = _py.composition_render_to_image_internal(
            _py.composition_contrast_adjustment_internal(
                _py.composition_from_path_internal(source), contrast))
        target = _py.string_constant_internal(output_path(folder, index, "module"))
        _py.bytes_save_to_path_internal(_py.image_to_bytes_internal(rendered), target).execute(context)
    seconds = time.perf_counter() - start
    print(f"{baseline:.0f} {status_mib('VmHWM'):.0f} {status_mib('VmRSS'):.0f} {seconds:.1f}")


def pillow_child(folder, count):
    """The same figures for Pillow; its baseline is the interpreter with Pillow imported."""
    from PIL import Image, ImageEnhance
    baseline = status_mib("VmRSS")
    start = time.perf_counter()
    for index in range(count):
        with Image.open(source_path(folder, index)) as image:
            adjusted = ImageEnhance.Contrast(image).enhance(CONTRAST)
            adjusted.save(output_path(folder, index, "pillow"), "PNG")
    seconds = time.perf_counter() - start
    print(f"{baseline:.0f} {status_mib('VmHWM'):.0f} {status_mib('VmRSS'):.0f} {seconds:.1f}")


def default_budget_mib():
    """A quarter of the GPU memory budget the module would choose here, or None when the
    environment sets that budget."""
    if "ZANBREL_GPU_MEMORY_BUDGET" in os.environ:
        return None
    usable = os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGESIZE")
    limit = resource.getrlimit(resource.RLIMIT_AS)[0]
    if limit != resource.RLIM_INFINITY:
        usable = min(usable, limit)
    return usable / 2 / 4 / 2**20


def run_child(kind, folder, count, budget):
    environment = dict(os.environ, ZANBREL_TEXTURE_CACHE_BUDGET=TEXTURE_CACHE_BUDGET)
    environment.pop("ZANBREL_RESULT_CACHE_BUDGET", None)
    if budget:
        environment["ZANBREL_RESULT_CACHE_BUDGET"] = budget
    run = subprocess.run([sys.executable, __file__, "--child", kind, folder, str(count)],
                         capture_output=True, text=True, env=environment)
    if run.returncode != 0:
        return None, (run.stderr.strip().splitlines() or ["no output"])[-1]
    return [float(v) for v in run.stdout.split()], None


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--child":
        child = module_child if sys.argv[2] == "module" else pillow_child
        child(sys.argv[3], int(sys.argv[4]))
        return
    count = int(sys.argv[1]) if len(sys.argv) > 1 else EXECUTIONS
    with tempfile.TemporaryDirectory() as folder:
        write_sources(folder, count)
        runs = [(label, "module", budget) for label, budget in MODULE_RUNS]
        runs.append(("Pillow", "pillow", None))
        figures = {}
        for label, kind, budget in runs:
            figures[label] = run_child(kind, folder, count, budget)
        pillow_peak = figures["Pillow"][0][1] if figures["Pillow"][0] else None
        print(f"{count} executions over distinct {SIDE} x {SIDE} PNG files "
              f"(texture cache budget {TEXTURE_CACHE_BUDGET})")
        print("run                        start   peak    end  peak above start  seconds  "
              "peak / Pillow's")
        for label, _, _ in runs:
            values, failure = figures[label]
            if failure:
                print(f"{label:<25} failed: {failure}")
                continue
            start, peak, end, seconds = values
            ratio = f"{peak / pillow_peak:.1f}" if pillow_peak else "-"
            print(f"{label:<25} {start:>6.0f} {peak:>6.0f} {end:>6.0f} {peak - start:>12.0f} MiB"
                  f"  {seconds:>7.1f}  {ratio:>15}")
    default = default_budget_mib()
    print("(MiB of resident memory: after making the context, or for Pillow after importing it; "
          "the peak over the run and at its end. The default budget is a quarter of the GPU "
          "memory budget" + (f", {default:.0f} MiB here)" if default else ")"))


if __name__ == "__main__":
    main()
