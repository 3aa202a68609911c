#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/reply_params.h"

namespace tuvaro::engine {

// The last reply from the database server: its header and data part, read parameter by
// parameter. Every length in it comes from the peer and is checked before it sizes or reaches
// anything; a bad one signals 15002 (VDB_UNCOMPRESS). The buffer is kept between replies. Used by
// its client's thread.
class TRemoteReply final : public TReplyParams {
 public:
  // The total length from a message's first four bytes; 15002 when it is below the header size
  // or above kMaxMessageLength.
  static uint32_t CheckTotalLength(uint32_t total);

  // The buffer the transport receives a whole message into (total length first).
  std::vector<uint8_t>& Buffer() { return buffer_; }
  // Checks the message in Buffer() and, with `compressed`, inflates its data part, then starts
  // reading at the first parameter. 15002 when the total length does not match the buffer, the
  // data part does not fit into the message, or it does not inflate within kMaxMessageLength.
  void Unpack(bool compressed);

  // The result code: 0, an engine error code, or 11284 for a server callback.
  uint16_t Code() const { return code_; }
  // The length of the message as unpacked, header included.
  uint32_t TotalLength() const { return static_cast<uint32_t>(buffer_.size()); }

  // The next parameter's bytes, valid until the next reply; 15002 past the end of the data part.
  std::string_view GetParam() override;
  bool HasMoreParams() const override { return position_ < dataEnd_; }
  // The parameters not yet read, as they travelled (lengths included).
  std::string_view UnreadParams() const {
    return {reinterpret_cast<const char*>(buffer_.data()) + position_, dataEnd_ - position_};
  }

 private:
  void InflateDataPart(std::size_t dataLength);

  std::vector<uint8_t> buffer_;
  uint16_t code_ = 0;
  std::size_t position_ = 0;
  std::size_t dataEnd_ = 0;
};

// The parameter at `position` of `data` (a length and its bytes); `position` moves past it.
// 15002 when the length or the bytes reach beyond `data`.
std::string_view ReadParamAt(std::span<const uint8_t> data, std::size_t& position);

}  // namespace tuvaro::engine
