#!/usr/bin/env bash
# Configures and builds the engine (after installing what it needs).
# Extra arguments go to CMake, e.g. -DZANBREL_SANITIZE=ON.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${ZANBREL_BUILD_DIR:-$here/build}
export ZANBREL_BUILD_DIR=$build_dir
bash "$here/scripts/setup.sh"
cmake -S "$here" -B "$build_dir" -G Ninja "$@" >/dev/null
cmake --build "$build_dir"
