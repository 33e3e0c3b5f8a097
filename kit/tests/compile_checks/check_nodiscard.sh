#!/usr/bin/env bash
# Usage: check_nodiscard.sh COMPILER SOURCE_DIR. Fails unless, for each result type of the
# engine, a dropped result is a compile error (-Wunused-result) and the same call with its result
# kept compiles cleanly.
set -uo pipefail
compiler=$1 root=$2
source="$root/kit/tests/compile_checks/dropped_result.cpp"
for type in Result GpuResult TemplateResult; do
  flags=(-std=c++2b -fsyntax-only -Wall -Wextra -Werror -I"$root" -DZANBREL_RESULT="$type")
  "$compiler" "${flags[@]}" -DZANBREL_KEEP_RESULT "$source" ||
    { echo "a kept $type does not compile"; exit 1; }
  if output=$("$compiler" "${flags[@]}" "$source" 2>&1); then
    echo "a dropped $type compiled without an error"
    exit 1
  fi
  grep -q "unused-result" <<<"$output" || { echo "unexpected failure for $type: $output"; exit 1; }
  echo "a dropped $type is a compile error"
done
