#!/usr/bin/env bash
# Builds what the demos run (the demo program and the `_py` module, with the engine libraries
# they link; no tests, benchmarks or fuzz drivers) and runs them: a GPU render written under
# build/demo-output, a Python program that builds graphs with the `_py` module, executes them and
# prints the results, a Python program that adjusts the rendered PNG with tone nodes, writes the
# adjusted PNGs, and writes one more that crops, turns and blends two of them, a Python program
# that paints shapes and a stroke with the painter nodes and writes the picture, and a Python
# program that renders an animation of the gradient from a per-frame sub-graph into an MP4 and a
# GIF.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${ZANBREL_BUILD_DIR:-$here/build}
export ZANBREL_BUILD_DIR=$build_dir
bash "$here/scripts/build.sh" --target zanbrel_demo --target zanbrel_py_module
echo "demo: running"
mkdir -p "$build_dir/demo-output"
"$build_dir/demo/zanbrel_demo" "$build_dir/demo-output"
export PYTHONPATH="$build_dir/py${PYTHONPATH:+:$PYTHONPATH}"
/usr/bin/python3 "$here/demo/graph_demo.py"
/usr/bin/python3 "$here/demo/image_demo.py" "$build_dir/demo-output/gradient.png" "$build_dir/demo-output"
/usr/bin/python3 "$here/demo/painting_demo.py" "$build_dir/demo-output"
/usr/bin/python3 "$here/demo/video_demo.py" "$build_dir/demo-output/gradient.png" "$build_dir/demo-output"
