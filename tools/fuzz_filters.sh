#!/bin/sh
# Fuzzes cursor filters (parse, type check, prepare, optimise, activate on an indexed and a plain
# copy of a table, which must agree) with libFuzzer for a while (default 300 s). The engine's base,
# expression and cursor units are built with clang for coverage; the other engine units and the
# platform library come from the plain build (tools/fuzzing_setup.sh tells which, and where the
# outputs go). Inputs that break a promise are written to the fuzz folder as crash-*; add what they
# found to the seeded test in tests/engine/cursors/filter_fuzz_test.cpp.
set -eu
cd "$(dirname "$0")/.."
seconds="${1:-300}"
. tools/fuzzing_setup.sh
mkdir -p "$out/filters"
# shellcheck disable=SC2046,SC2086 # one word per source
objects="$(fuzz_objects $(ls engine/base/*.cpp engine/expressions/*.cpp engine/cursors/*.cpp) \
  tests/engine/cursors/fuzz/filter_fuzzer.cpp)"
# shellcheck disable=SC2086 # one word per object and library
clang++ $flags -fsanitize=fuzzer $objects $link_plain_build "$build/engine/libtuvaro_engine.a" \
  "$build/platform/libtuvaro_platform.a" $system_libraries -o "$out/filter_fuzzer"
cd "$out"
# The plain build's units keep their containers unannotated.
ASAN_OPTIONS=detect_container_overflow=0 ./filter_fuzzer -max_total_time="$seconds" \
  -max_len=512 -timeout=10 -dict="$root/tests/engine/expressions/fuzz/expression.dict" \
  filters "$root/tests/engine/expressions/fuzz/corpus"
