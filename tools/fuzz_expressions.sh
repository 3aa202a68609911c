#!/bin/sh
# Fuzzes the expression pipeline (parse, type check, prepare, evaluate, tree streams) with
# libFuzzer for a while (default 300 s). The engine's base and expression units are built with
# clang for coverage; the rest comes from the plain build (run cmake and build tuvaro_engine
# first). Inputs that break a promise are written to build-fuzz/ as crash-*; add what they found
# to the seeded test in tests/engine/expressions/expression_fuzz_test.cpp.
set -eu
cd "$(dirname "$0")/.."
seconds="${1:-300}"
out=build-fuzz
mkdir -p "$out/expressions"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I. -Itests \
  engine/base/*.cpp engine/expressions/*.cpp \
  tests/engine/expressions/fuzz/expression_fuzzer.cpp \
  build/platform/libtuvaro_platform.a -licui18n -licuuc -lz -latomic -lpthread \
  -o "$out/expression_fuzzer"
cd "$out"
./expression_fuzzer -max_total_time="$seconds" -max_len=4096 -timeout=10 \
  -dict=../tests/engine/expressions/fuzz/expression.dict \
  expressions ../tests/engine/expressions/fuzz/corpus
