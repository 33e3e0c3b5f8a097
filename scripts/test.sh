#!/usr/bin/env bash
# Builds everything and runs every test through CTest (the Python tests run under Debian's pytest).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${ZANBREL_BUILD_DIR:-$here/build}
export ZANBREL_BUILD_DIR=$build_dir
bash "$here/scripts/build.sh" "$@"

# CTest's own lines (two per test, padded to the longest name) are cut down to progress about
# every tenth of the run, each failing test's line with its full output, and CTest's summary.
jobs=$(nproc)
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" --timeout 600 | awk '
  match($0, /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /) {
    split(substr($0, 1, index($0, " Test") - 1), n, "/")
    failed = $0 !~ / Passed +[0-9.]+ sec$/
    if (failed) {
      line = $0
      gsub(/ *\.\.+ */, " ", line); gsub(/  +/, " ", line); sub(/^ /, "", line)
      print "test: " line
    }
    step = int(n[1] * 10 / n[2])
    if (step > shown) { shown = step; printf "test: %d%% (%d of %d tests)\n", step * 10, n[1], n[2] }
    fflush()
    next
  }
  /^ +Start +[0-9]+: / || /^Internal ctest changing into directory/ || /^Test project / { next }
  /% tests passed, [0-9]+ tests? failed out of / { failed = 0; summary = 1 }
  failed || summary { print; fflush() }'

# How many node kinds run, and per namespace the kinds not built yet.
python3 "$here/graph/tools/gen_catalogue.py" "$here/graph/catalogue/catalogue.json" --progress
