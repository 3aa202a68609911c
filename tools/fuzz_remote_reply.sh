#!/bin/sh
# Fuzzes the remote client's reply parser, record-block parser and callback dispatch with libFuzzer
# for a while (default 300 s). The parser units are built with clang for coverage; the rest of the
# engine comes from the plain build (tools/fuzzing_setup.sh tells which, and where the outputs go).
# Inputs that break a promise are written to the fuzz folder as crash-*; keep them as cases of
# tests/engine/remote/remote_reply_test.cpp.
set -eu
cd "$(dirname "$0")/.."
seconds="${1:-300}"
. tools/fuzzing_setup.sh
mkdir -p "$out/remote_reply_work" "$out/remote_reply_seeds"
objects="$(fuzz_objects engine/remote/remote_reply.cpp engine/remote/remote_callbacks.cpp \
  engine/remote/remote_record_block.cpp engine/remote/remote_request.cpp \
  engine/base/compression.cpp tests/engine/fuzz/remote_reply_fuzzer.cpp)"
# shellcheck disable=SC2086 # one word per object and library
clang++ $flags -fsanitize=fuzzer $objects $link_plain_build "$build/engine/libtuvaro_engine.a" \
  "$build/platform/libtuvaro_platform.a" $system_libraries -o "$out/remote_reply_fuzzer"
# Seeds: a handshake reply, an error reply, callbacks, a compressed reply and a record block.
/usr/bin/python3 - "$out/remote_reply_seeds" <<'PY'
import struct, sys, zlib
def params(*ps): return b"".join(struct.pack("<I", len(p)) + p for p in ps)
def message(code, data): return struct.pack("<IHI", 10 + len(data), code, len(data)) + data
seeds = {
    "handshake": b"\0" + message(0, params(struct.pack("<I", 77), struct.pack("<q", 30400))),
    "error": b"\0" + message(9729, params(b"", b"", b"Partners", b"", b"ByName", b"")),
    "filter": b"\0" + message(11284, params(struct.pack("<H", 1), b"R" * 8, struct.pack("<I", 3))),
    "exchange": b"\0" + message(11284, params(struct.pack("<H", 8), b"\1", b"text", b"\2", b"\3")),
    "compressed": b"\1" + message(0, zlib.compress(params(b"x" * 300, b"abc"), 9)),
}
def answer(code, record):
    state = [struct.pack("<I", n) for n in (1, 5, 10, 40, 0, 11, 77, 3)]
    state += [struct.pack("<d", 0.0), struct.pack("<I", 10), struct.pack("<I", 5), b"\0", b"\0"]
    return params(struct.pack("<H", code), *state, record)
block = answer(0, b"r" * 8) + answer(0, b"s" * 8) + answer(8706, b"")
seeds["block"] = b"\2" + message(0, block)
seeds["compressed-block"] = b"\3" + message(0, zlib.compress(block, 9))
for name, data in seeds.items():
    open(f"{sys.argv[1]}/{name}", "wb").write(data)
PY
cd "$out"
./remote_reply_fuzzer -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
  remote_reply_work remote_reply_seeds
