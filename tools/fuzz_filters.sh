#!/bin/sh
# Fuzzes cursor filters (parse, type check, prepare, optimise, activate on an indexed and a plain
# copy of a table, which must agree) with libFuzzer for a while (default 300 s). The engine's
# base, expression and cursor units are built with clang for coverage, four at a time; the other
# engine units and the platform library come from the plain build (run cmake and build
# tuvaro_engine first). Inputs that break a promise are written to build-fuzz/ as crash-*; add
# what they found to the seeded test in tests/engine/cursors/filter_fuzz_test.cpp.
set -eu
cd "$(dirname "$0")/.."
seconds="${1:-300}"
out=build-fuzz
flags="-std=c++20 -O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -I. -Itests"
rm -rf "$out/filter-objects"
mkdir -p "$out/filters" "$out/filter-objects"
ls engine/base/*.cpp engine/expressions/*.cpp engine/cursors/*.cpp | xargs -P 4 -I{} sh -c \
  'clang++ $1 -c {} -o "$0/filter-objects/$(echo {} | tr / _).o"' "$out" "$flags"
clang++ $flags -fsanitize=fuzzer tests/engine/cursors/fuzz/filter_fuzzer.cpp \
  "$out"/filter-objects/*.o build/engine/libtuvaro_engine.a build/platform/libtuvaro_platform.a \
  -licui18n -licuuc -lz -latomic -lpthread -o "$out/filter_fuzzer"
cd "$out"
# The plain build's units keep their containers unannotated.
ASAN_OPTIONS=detect_container_overflow=0 ./filter_fuzzer -max_total_time="$seconds" \
  -max_len=512 -timeout=10 -dict=../tests/engine/expressions/fuzz/expression.dict \
  filters ../tests/engine/expressions/fuzz/corpus
