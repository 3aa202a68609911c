#!/usr/bin/env bash
# The format check refuses what clang-format would change and nothing else: a planted tree holds a
# formatted unit, a misformatted header and a misformatted file inside a build folder, which is not
# the tree's; the check must name the header alone, then pass once the header is formatted.
set -uo pipefail

root="$1"
check="$root/tools/check_format.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/.clang-format" "$work/"
mkdir -p "$work/lib" "$work/build/generated"
printf 'int Tidy() { return 3; }\n' >"$work/lib/tidy.cpp"
printf '#pragma once\nint   Untidy( ) ;\n' >"$work/lib/untidy.h"
printf 'int   Generated( ) ;\n' >"$work/build/generated/moc.cpp"

status=0
output=$(bash "$check" "$work" 2>&1)
if [[ $? -eq 0 ]]; then
  echo "a misformatted header passed the check" >&2
  status=1
fi
if ! grep -q 'lib/untidy.h' <<<"$output"; then
  echo "the check did not name lib/untidy.h:" >&2
  echo "$output" >&2
  status=1
fi
if grep -qE 'tidy.cpp|moc.cpp' <<<"$output"; then
  echo "the check named a formatted unit or a build folder's file:" >&2
  echo "$output" >&2
  status=1
fi

clang-format -i "$work/lib/untidy.h"
if ! output=$(bash "$check" "$work" 2>&1); then
  echo "the formatted tree failed the check:" >&2
  echo "$output" >&2
  status=1
fi
exit $status
