#!/usr/bin/env bash
# Builds the engine and runs the demo, which writes its result under build/demo-output.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${ZANBREL_BUILD_DIR:-$here/build}
export ZANBREL_BUILD_DIR=$build_dir
bash "$here/scripts/build.sh" >/dev/null
mkdir -p "$build_dir/demo-output"
"$build_dir/demo/zanbrel_demo" "$build_dir/demo-output"
