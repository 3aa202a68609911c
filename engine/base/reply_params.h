#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tuvaro::engine {

// A sequence of parameters sent by a database server: a reply, or a block of answers kept from
// one. Every length in it comes from the peer; reading past the end, or a number parameter of
// another size than its own, signals 15002 (VDB_UNCOMPRESS). Lower layers read replies through
// it without knowing the transport.
class TReplyParams {
 public:
  virtual ~TReplyParams() = default;

  // The next parameter's bytes, valid until the source changes.
  virtual std::string_view GetParam() = 0;
  // Whether parameters remain to be read.
  virtual bool HasMoreParams() const = 0;

  std::string GetText() { return std::string(GetParam()); }
  // Numbers travel as their little-endian bytes, booleans as one byte.
  bool GetBool() { return GetUInt8() != 0; }
  uint8_t GetUInt8();
  uint16_t GetUInt16();
  uint32_t GetUInt32();
  int64_t GetInt64();
  double GetDouble();
  // The next parameter, which must be exactly `size` bytes long.
  const uint8_t* GetFixedParam(std::size_t size);
  // Copies the next parameter, which must be exactly `size` bytes long, to `destination`.
  void GetBytes(uint8_t* destination, std::size_t size);
};

}  // namespace tuvaro::engine
