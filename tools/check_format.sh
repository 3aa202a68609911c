#!/usr/bin/env bash
# Fails, naming each file, when a C++ source or header of the tree differs from what clang-format
# makes of it under the tree's .clang-format. Build folders (build*/ at the top) are not the tree's.
# Usage: check_format.sh <root>
set -euo pipefail

root="$1"
cd "$root"
mapfile -d '' files < <(find . -path './build*' -prune -o -path './.git' -prune -o \
  -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
if ((${#files[@]} == 0)); then
  echo "no C++ files under $root" >&2
  exit 1
fi

report=$(printf '%s\0' "${files[@]}" |
  xargs -0 -n 64 -P "$(nproc)" clang-format --dry-run --Werror 2>&1 || true)
differing=$(grep -oE '^[^:]+\.(cpp|h):' <<<"$report" | sort -u | tr -d ':' || true)
if [[ -n $differing ]]; then
  echo "not formatted as clang-format -i would leave them:" >&2
  echo "$differing" >&2
  exit 1
fi
if grep -q . <<<"$report"; then
  echo "$report" >&2
  exit 1
fi
