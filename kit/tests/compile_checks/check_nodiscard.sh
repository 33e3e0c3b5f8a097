#!/usr/bin/env bash
# Usage: check_nodiscard.sh COMPILER SOURCE_DIR. Fails unless a dropped Result is a compile error
# (-Wunused-result) and the same call with its result kept compiles cleanly.
set -uo pipefail
compiler=$1 root=$2
source="$root/kit/tests/compile_checks/dropped_result.cpp"
flags=(-std=c++2b -fsyntax-only -Wall -Wextra -Werror -I"$root")
"$compiler" "${flags[@]}" -DZANBREL_KEEP_RESULT "$source" || { echo "the kept result does not compile"; exit 1; }
if output=$("$compiler" "${flags[@]}" "$source" 2>&1); then
  echo "a dropped Result compiled without an error"
  exit 1
fi
grep -q "unused-result" <<<"$output" || { echo "unexpected failure: $output"; exit 1; }
echo "a dropped Result is a compile error"
