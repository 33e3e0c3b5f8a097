#!/usr/bin/env bash
# Configures and builds the engine (after installing what it needs): everything, or only the
# targets named with --target NAME (and what they need). Other arguments go to CMake's configure,
# e.g. -DZANBREL_SANITIZE=ON.
# On a terminal ninja keeps its own one-line status; otherwise progress is printed about every
# tenth of the build, and compiler messages and failures come through in full.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${ZANBREL_BUILD_DIR:-$here/build}
export ZANBREL_BUILD_DIR=$build_dir
targets=()
configure_args=()
while [ $# -gt 0 ]; do
  case $1 in
    --target) [ $# -ge 2 ] || { echo "build: --target needs a target name" >&2; exit 2; }
              targets+=(--target "$2"); shift 2 ;;
    *) configure_args+=("$1"); shift ;;
  esac
done
bash "$here/scripts/setup.sh"
echo "build: configuring $build_dir"
cmake -S "$here" -B "$build_dir" -G Ninja "${configure_args[@]}" >/dev/null
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-}
echo "build: compiling${jobs:+ with $jobs jobs}"
started=$SECONDS
if [ -t 1 ]; then
  cmake --build "$build_dir" "${targets[@]}"
else
  NINJA_STATUS='[%f/%t] ' cmake --build "$build_dir" "${targets[@]}" | awk '
    match($0, /^\[[0-9]+\/[0-9]+\] /) {
      split(substr($0, 2, RLENGTH - 3), n, "/")
      if (n[1] + 0 < last) shown = 0  # ninja restarted after re-running CMake
      last = n[1] + 0
      step = int(n[1] * 10 / n[2])
      if (step > shown) { shown = step; printf "build: %d%% (%d of %d steps)\n", step * 10, n[1], n[2]; fflush() }
      next
    }
    /^ninja: no work to do/ { next }
    { print; fflush() }'
fi
s=$((SECONDS - started))
printf 'build: done in %dm%02ds\n' $((s / 60)) $((s % 60))
