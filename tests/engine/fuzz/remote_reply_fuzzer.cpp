// libFuzzer entry for the remote client's reply and record-block parsers: any byte string is what
// a server sent. The first byte chooses the transport (bit 0: compressed) and the reading (bit 1:
// as a record block), the rest is the reply. The parsers may only read it or signal 15002;
// anything else aborts, so the fuzzer keeps the input.
// Built and run by tools/fuzz_remote_reply.sh (clang; libFuzzer).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine/remote/reply_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view wire(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool compressed = (data[0] & 1) != 0;
  const std::uint16_t code = (data[0] & 2) != 0
                                 ? tuvaro::engine::testing::ProbeRecordBlock(wire, compressed)
                                 : tuvaro::engine::testing::ProbeReply(wire, compressed);
  if (code != 0 && code != tuvaro::engine::VDB_UNCOMPRESS) {
    std::fprintf(stderr, "broken promise: engine error %u\n", code);
    std::abort();
  }
  return 0;
}
