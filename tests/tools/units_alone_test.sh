#!/usr/bin/env bash
# The check that compiles batched units alone catches what a unity batch hides: each case plants
# units in a small project built in batches, builds it (the batch compiles) and expects the
# check's verdict, and for a refusal the unit it names.
set -uo pipefail

root="$1"
check="$root/tools/check_units_alone.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source="$work/source"
build="$work/build"
mkdir -p "$source"

# A library and a test executable with a precompiled header, as the project builds its own.
cat >"$source/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(planted CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
add_library(planted STATIC first.cpp second.cpp third.cpp)
add_executable(planted_tests main_test.cpp thing_test.cpp)
target_precompile_headers(planted_tests PRIVATE <string>)
set_target_properties(planted planted_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
CMAKE
cat >"$source/thing.h" <<'HEADER'
#pragma once
struct TThing {
  int size = 3;
};
HEADER

plant_clean_units() {
  printf '#include "thing.h"\nnamespace {\nint Helper() { return TThing{}.size; }\n}\nint First() { return Helper(); }\n' \
    >"$source/first.cpp"
  printf '#include "thing.h"\nint Second() { return TThing{}.size; }\n' >"$source/second.cpp"
  printf 'int Third() { return 3; }\n' >"$source/third.cpp"
  printf '#include "thing.h"\nint main() { return TThing{}.size - 3; }\n' >"$source/main_test.cpp"
  printf '#include "thing.h"\nstd::string Name() { return std::to_string(TThing{}.size); }\n' \
    >"$source/thing_test.cpp"
}

failures=0
expect() {  # expect <pass|fail> <named unit or -> <file> <text of the planted unit>
  local verdict="$1" named="$2" file="$3" text="$4" output status
  plant_clean_units
  [[ $file != - ]] && printf '%s\n' "$text" >"$source/$file"
  if ! output=$(cmake --build "$build" 2>&1); then
    echo "FAILED: the batched build of the planted $file does not compile:" >&2
    echo "$output" >&2
    failures=$((failures + 1))
    return
  fi
  output=$(python3 "$check" "$build" 2>&1)
  status=$?
  if [[ $verdict == pass && $status -ne 0 ]] ||
     [[ $verdict == fail && ($status -eq 0 || $output != *"$source/$named does not compile"*) ]]; then
    echo "FAILED: the check should $verdict with the planted $file; got status $status:" >&2
    echo "$output" >&2
    failures=$((failures + 1))
  fi
}

plant_clean_units
if ! output=$(cmake -S "$source" -B "$build" -G Ninja 2>&1); then
  echo "$output" >&2
  exit 1
fi

expect pass - - ''
expect fail second.cpp second.cpp 'int Second() { return TThing{}.size; }'
expect fail third.cpp third.cpp 'int Third() { return Helper(); }'
expect fail thing_test.cpp thing_test.cpp 'std::string Name() { return std::to_string(TThing{}.size); }'
exit $((failures > 0))
