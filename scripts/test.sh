#!/usr/bin/env bash
# Builds everything and runs every test through CTest (the Python tests run under Debian's pytest).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${ZANBREL_BUILD_DIR:-$here/build}
export ZANBREL_BUILD_DIR=$build_dir
bash "$here/scripts/build.sh" "$@"

jobs=$(nproc)
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" --timeout 600

# How many node kinds run, and per namespace the kinds not built yet.
python3 "$here/graph/tools/gen_catalogue.py" "$here/graph/catalogue/catalogue.json" --progress
