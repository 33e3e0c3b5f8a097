#!/usr/bin/env bash
# Fails when a C++ source file differs from what clang-format makes of it with the committed
# .clang-format. Fix with: clang-format-14 -i FILE...
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tool=$(command -v clang-format-14 || true)
[ -n "$tool" ] || { echo "check_format: clang-format-14 is missing (run scripts/setup.sh)" >&2; exit 1; }
cd "$here"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.hpp' '*.h')
else
  mapfile -t files < <(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print)
fi
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
existing=()
for f in "${files[@]}"; do [ -f "$f" ] && existing+=("$f"); done
if ! printf '%s\0' "${existing[@]}" | xargs -0 -n 64 -P "$(nproc)" "$tool" --dry-run --Werror 2>"$errors"; then
  grep -o '^[^:]*\.[ch]pp' "$errors" | sort -u | sed 's/^/unformatted: /' >&2
  echo "check_format: run clang-format-14 -i on the files above" >&2
  exit 1
fi
echo "check_format: ${#existing[@]} files formatted"
