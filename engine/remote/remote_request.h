#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tuvaro::engine {

// One request to the database server, built parameter by parameter and then packed into the
// message that travels. The buffer is kept between requests, so that building one allocates only
// when a request is larger than every earlier one. Used by its client's thread.
class TRemoteRequest {
 public:
  TRemoteRequest() { Reset(0); }

  // Starts a request with `code` and no parameters.
  void Reset(uint16_t code);
  uint16_t Code() const { return code_; }

  // Appends one parameter: its length, then its bytes. Numbers travel as their little-endian
  // bytes, booleans as one byte 0 or 1, texts as their bytes without length or terminator.
  void PutParam(std::string_view bytes);
  void PutBool(bool value) { PutUInt8(value ? 1 : 0); }
  void PutUInt8(uint8_t value);
  void PutUInt16(uint16_t value);
  void PutUInt32(uint32_t value);
  void PutInt64(int64_t value);

  // Fills in the header; with `compress` the data part is first replaced by its zlib compression
  // at level 9 (15001 when that fails). No parameter may be added afterwards, until Reset.
  void Pack(bool compress);
  // The packed message.
  std::span<const uint8_t> Message() const { return buffer_; }

 private:
  uint8_t* AppendParam(std::size_t length);

  std::vector<uint8_t> buffer_;
  uint16_t code_ = 0;
};

}  // namespace tuvaro::engine
