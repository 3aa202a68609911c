#!/bin/sh
# Fuzzes the HTML routines with libFuzzer for a while (default 300 s). The HTML units are built
# with clang for coverage; the rest of the core comes from the plain build (run cmake first).
# Inputs that break a promise are written to build-fuzz/ as crash-*; keep them in
# tests/core/web/html_regression/.
set -eu
cd "$(dirname "$0")/.."
seconds="${1:-300}"
out=build-fuzz
mkdir -p "$out/work"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -I. -Itests \
  core/web/html_parser.cpp core/web/html_entities.cpp core/web/html_extraction.cpp \
  platform/text_encoding.cpp tests/core/web/fuzz/html_fuzzer.cpp \
  build/core/libtuvaro_core.a build/platform/libtuvaro_platform.a -lpthread \
  -o "$out/html_fuzzer"
cd "$out"
./html_fuzzer -max_total_time="$seconds" -max_len=65536 -timeout=10 work \
  ../tests/core/web/html_regression ../../shared/corpus/pages
