#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tuvaro::engine {

// The last reply from the database server: its header and data part, read parameter by
// parameter. Every length in it comes from the peer and is checked before it sizes or reaches
// anything; a bad one signals 15002 (VDB_UNCOMPRESS). The buffer is kept between replies. Used by
// its client's thread.
class TRemoteReply {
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
  std::string_view GetParam();
  std::string GetText() { return std::string(GetParam()); }
  // Numbers of exactly their own size (15002 for a parameter of another length).
  bool GetBool() { return GetUInt8() != 0; }
  uint8_t GetUInt8();
  uint16_t GetUInt16();
  uint32_t GetUInt32();
  int64_t GetInt64();
  // Whether parameters remain to be read.
  bool HasMoreParams() const { return position_ < dataEnd_; }

 private:
  const uint8_t* GetFixedParam(std::size_t size);
  void InflateDataPart(std::size_t dataLength);

  std::vector<uint8_t> buffer_;
  uint16_t code_ = 0;
  std::size_t position_ = 0;
  std::size_t dataEnd_ = 0;
};

}  // namespace tuvaro::engine
