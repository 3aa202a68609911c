#!/bin/sh
# Fuzzes the HTML routines with libFuzzer for a while (default 300 s). The HTML units are built with
# clang for coverage; the rest of the core comes from the plain build (tools/fuzzing_setup.sh tells
# which, and where the outputs go). Inputs that break a promise are written to the fuzz folder as
# crash-*; keep them in tests/core/web/html_regression/.
set -eu
cd "$(dirname "$0")/.."
seconds="${1:-300}"
. tools/fuzzing_setup.sh
mkdir -p "$out/html_work"
objects="$(fuzz_objects core/web/html_parser.cpp core/web/html_entities.cpp \
  core/web/html_extraction.cpp platform/text_encoding.cpp tests/core/web/fuzz/html_fuzzer.cpp)"
# shellcheck disable=SC2086 # one word per object and library
clang++ $flags -fsanitize=fuzzer $objects $link_plain_build "$build/core/libtuvaro_core.a" \
  "$build/platform/libtuvaro_platform.a" $system_libraries -o "$out/html_fuzzer"
cd "$out"
corpus=""
if [ -d "$root/../shared/corpus/pages" ]; then corpus="$root/../shared/corpus/pages"; fi
# shellcheck disable=SC2086 # the shared pages only where they are
./html_fuzzer -max_total_time="$seconds" -max_len=65536 -timeout=10 html_work \
  "$root/tests/core/web/html_regression" $corpus
