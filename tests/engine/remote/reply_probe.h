#pragma once

// Feeds bytes from a peer to the reply parser as the transport would and reads them to the end.
// Shared by the reply tests and the libFuzzer entry: whatever the bytes, the parser may only
// succeed or signal 15002.

#include <cstdint>
#include <string_view>

#include "engine/base/engine_error.h"
#include "engine/base/little_endian.h"
#include "engine/remote/remote_callbacks.h"
#include "engine/remote/remote_record_block.h"
#include "engine/remote/remote_reply.h"
#include "engine/remote/remote_request.h"

namespace tuvaro::engine::testing {

// Takes every callback and answers it.
class TProbeCallbackTarget final : public TRemoteCallbackTarget {
 public:
  uint32_t RecordSize() const override { return 8; }
  bool RemotePassword() override { return true; }
  bool RemoteFilterAccepts(std::string_view record, uint32_t value) override {
    return record.size() + value > 0;
  }
  void RemoteProgress(std::string_view, int) override {}
  void RemoteLog(std::string_view) override {}
  void RemoteNotify(int, int, std::string_view) override {}
  void RemoteExchange(uint8_t value, std::string_view, uint8_t& first, uint8_t&) override {
    first = value;
  }
};

// Takes `wire` as the transport would and unpacks it; false when the transport would still wait
// for the rest. Signals what the parser signals.
inline bool UnpackProbeReply(std::string_view wire, bool compressed, TRemoteReply& reply) {
  if (wire.size() < 4) return false;
  const uint32_t total =
      TRemoteReply::CheckTotalLength(LoadUInt32(reinterpret_cast<const uint8_t*>(wire.data())));
  if (wire.size() < total) return false;
  reply.Buffer().assign(wire.begin(), wire.begin() + total);
  reply.Unpack(compressed);
  return true;
}

// The record size of the probed record blocks.
inline constexpr std::size_t kProbeRecordSize = 8;

// Parses `wire` as one reply (inflating its data part when `compressed`), then reads
// its parameters to the end, alternating texts and 4-byte numbers, or carries out its server
// callback. Returns 0, or the engine error code that was signalled.
inline uint16_t ProbeReply(std::string_view wire, bool compressed) {
  try {
    TRemoteReply reply;
    if (!UnpackProbeReply(wire, compressed, reply)) return 0;
    if (reply.Code() == VDB_REMOTECALLBACK) {
      TProbeCallbackTarget target;
      TRemoteRequest answer;
      DispatchServerCallback(reply, target, answer);
      return 0;
    }
    for (int i = 0; reply.HasMoreParams(); ++i) {
      if (i % 3 == 2) {
        reply.GetUInt32();
      } else {
        reply.GetParam();
      }
    }
  } catch (const EVDBEngineError& error) {
    return error.ErrorCode();
  }
  return 0;
}

// Parses `wire` as a record-block reply and reads its answers as a cursor does, each a code, the
// cursor state (record number, physical record, record count, the data file's five counters and
// last update, the index file's record count, bookmark, two flags) and a record image for code 0
// (another parameter, skipped, for any other code). Returns 0, or the engine error code that was
// signalled.
inline uint16_t ProbeRecordBlock(std::string_view wire, bool compressed) {
  try {
    TRemoteReply reply;
    if (!UnpackProbeReply(wire, compressed, reply)) return 0;
    TRemoteRecordBlock block;
    block.TakeFrom(reply);
    uint8_t record[kProbeRecordSize];
    while (block.HasMoreParams()) {
      const uint16_t code = block.GetUInt16();
      for (int number = 0; number < 8; ++number) block.GetUInt32();
      block.GetDouble();
      block.GetUInt32();
      block.GetParam();
      block.GetBool();
      block.GetBool();
      if (code == 0) {
        block.GetBytes(record, kProbeRecordSize);
      } else {
        block.SkipParam();
      }
    }
  } catch (const EVDBEngineError& error) {
    return error.ErrorCode();
  }
  return 0;
}

}  // namespace tuvaro::engine::testing
