#!/bin/sh
# Fuzzes the expression pipeline (parse, type check, prepare, evaluate, tree streams) with libFuzzer
# for a while (default 300 s). The engine's base and expression units are built with clang for
# coverage; the rest comes from the plain build (tools/fuzzing_setup.sh tells which, and where the
# outputs go). Inputs that break a promise are written to the fuzz folder as crash-*; add what they
# found to the seeded test in tests/engine/expressions/expression_fuzz_test.cpp.
set -eu
cd "$(dirname "$0")/.."
seconds="${1:-300}"
. tools/fuzzing_setup.sh
mkdir -p "$out/expressions"
# The driver shares its day-number helper with the tests, whose checks come from GoogleTest.
# shellcheck disable=SC2046,SC2086 # one word per source, object and library
objects="$(fuzz_objects $(ls engine/base/*.cpp engine/expressions/*.cpp) \
  tests/engine/expressions/fuzz/expression_fuzzer.cpp)"
# shellcheck disable=SC2086 # one word per object and library
clang++ $flags -fsanitize=fuzzer $objects $link_plain_build "$build/engine/libtuvaro_engine.a" \
  "$build/platform/libtuvaro_platform.a" -lgtest $system_libraries -o "$out/expression_fuzzer"
cd "$out"
./expression_fuzzer -max_total_time="$seconds" -max_len=4096 -timeout=10 \
  -dict="$root/tests/engine/expressions/fuzz/expression.dict" \
  expressions "$root/tests/engine/expressions/fuzz/corpus"
