#!/usr/bin/env bash
# The check that compiles batched units alone catches what a unity batch hides: each case plants
# units in a small project built in batches, builds it (the batch compiles) and expects the
# check's verdict, and for a refusal the unit it names. The check reads the standard headers
# from one precompiled header per set of flags; the cases below make sure that header hides no
# project header and that its macros refuse no unit.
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
target_include_directories(planted PRIVATE ${CMAKE_SOURCE_DIR})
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
expect() {  # expect <pass|fail> <named unit or -> [<file> <text of the planted unit>]...
  local verdict="$1" named="$2" output status
  shift 2
  plant_clean_units
  while (($# >= 2)); do
    printf '%s\n' "$2" >"$source/$1"
    shift 2
  done
  if ! output=$(cmake --build "$build" 2>&1); then
    echo "FAILED: the batched build of the planted units does not compile:" >&2
    echo "$output" >&2
    failures=$((failures + 1))
    return
  fi
  output=$(python3 "$check" "$build" 2>&1)
  status=$?
  if [[ $verdict == pass && $status -ne 0 ]] ||
     [[ $verdict == fail && ($status -eq 0 || $output != *"$source/$named does not compile"*) ]]; then
    echo "FAILED: the check should $verdict with the planted units (named: $named); got status $status:" >&2
    echo "$output" >&2
    failures=$((failures + 1))
  fi
}

plant_clean_units
if ! output=$(cmake -S "$source" -B "$build" -G Ninja 2>&1); then
  echo "$output" >&2
  exit 1
fi

expect pass -
expect fail second.cpp second.cpp 'int Second() { return TThing{}.size; }'
expect fail third.cpp third.cpp 'int Third() { return Helper(); }'
expect fail thing_test.cpp thing_test.cpp 'std::string Name() { return std::to_string(TThing{}.size); }'
# A project header named in angle brackets is the project's: it stays out of the precompiled one.
expect fail third.cpp second.cpp '#include <thing.h>
int Second() { return TThing{}.size; }' third.cpp 'int Third() { return TThing{}.size; }'
# A name that a later unit's standard header makes a macro compiles in the unit alone.
expect pass - second.cpp 'int WNOHANG = 3;
int Second() { return WNOHANG; }' third.cpp '#include <sys/wait.h>
int Third() { return 3; }'
# With clang 16 the clean units pass against their precompiled headers alone; a header that does
# not precompile would send every unit to the slow check by the build's compiler.
if command -v clang++-16 >/dev/null; then
  plant_clean_units
  cmake --build "$build" >/dev/null 2>&1
  output=$(python3 "$check" "$build" 2>&1)
  if [[ $output != *"(0 checked by the build's compiler)"* ]]; then
    echo "FAILED: the clean units should pass against the precompiled headers:" >&2
    echo "$output" >&2
    failures=$((failures + 1))
  fi
fi
exit $((failures > 0))
