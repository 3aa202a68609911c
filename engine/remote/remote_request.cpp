/*
 * Builds a request in one buffer whose first bytes are reserved for the header. The Put methods
 * append through AppendParam, and Pack fills the header last, when the final size of the data part
 * is known. Reset must come before the next request, because Pack may have replaced the parameters
 * by compressed bytes.
 */
#include "engine/remote/remote_request.h"

#include <cstring>

#include "engine/base/compression.h"
#include "engine/base/little_endian.h"
#include "engine/remote/remote_message_format.h"

namespace tuvaro::engine {

void TRemoteRequest::Reset(uint16_t code) {
  code_ = code;
  buffer_.resize(kMessageHeaderSize);
}

// Returns where the value's bytes go. The pointer holds only until the next append, which may move
// the buffer.
uint8_t* TRemoteRequest::AppendParam(std::size_t length) {
  const std::size_t start = buffer_.size();
  buffer_.resize(start + kParamLengthSize + length);
  StoreUInt32(buffer_.data() + start, static_cast<uint32_t>(length));
  return buffer_.data() + start + kParamLengthSize;
}

void TRemoteRequest::PutParam(std::string_view bytes) {
  uint8_t* destination = AppendParam(bytes.size());
  // An empty view may hold a null pointer, which memcpy must not be given.
  if (!bytes.empty()) std::memcpy(destination, bytes.data(), bytes.size());
}

void TRemoteRequest::PutUInt8(uint8_t value) { *AppendParam(1) = value; }

void TRemoteRequest::PutUInt16(uint16_t value) { StoreUInt16(AppendParam(2), value); }

void TRemoteRequest::PutUInt32(uint32_t value) { StoreUInt32(AppendParam(4), value); }

void TRemoteRequest::PutInt64(int64_t value) {
  StoreUInt64(AppendParam(8), static_cast<uint64_t>(value));
}

void TRemoteRequest::Pack(bool compress) {
  if (compress) {
    const std::string_view data(reinterpret_cast<const char*>(buffer_.data()) + kMessageHeaderSize,
                                buffer_.size() - kMessageHeaderSize);
    const std::vector<uint8_t> packed = CompressBuffer(data);
    buffer_.resize(kMessageHeaderSize);
    buffer_.insert(buffer_.end(), packed.begin(), packed.end());
  }
  StoreUInt32(buffer_.data() + kMessageTotalLengthOffset, static_cast<uint32_t>(buffer_.size()));
  StoreUInt16(buffer_.data() + kMessageCodeOffset, code_);
  // After a PutUInt16 alone, uncompressed, the total is 16 and this length 6.
  StoreUInt32(buffer_.data() + kMessageDataLengthOffset,
              static_cast<uint32_t>(buffer_.size() - kMessageHeaderSize));
}

}  // namespace tuvaro::engine
