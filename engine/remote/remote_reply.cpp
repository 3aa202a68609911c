/*
 * Checks a received message, restores its data part to plain form and hands out the parameters one
 * after another. The transport fills Buffer() first; Unpack then sets the two bounds that GetParam
 * reads between. Both stand at 0 until a message has passed its checks, so a refused one yields no
 * parameters.
 */
#include "engine/remote/remote_reply.h"

#include "engine/base/compression.h"
#include "engine/base/engine_error.h"
#include "engine/base/little_endian.h"
#include "engine/remote/remote_message_format.h"

namespace tuvaro::engine {

uint32_t TRemoteReply::CheckTotalLength(uint32_t total) {
  if (total < kMessageHeaderSize || total > kMaxMessageLength) SignalEngineError(VDB_UNCOMPRESS);
  return total;
}

void TRemoteReply::Unpack(bool compressed) {
  code_ = 0;
  position_ = dataEnd_ = 0;
  // The size test comes first: a shorter buffer has no complete header to load from.
  if (buffer_.size() < kMessageHeaderSize ||
      CheckTotalLength(LoadUInt32(buffer_.data() + kMessageTotalLengthOffset)) != buffer_.size()) {
    SignalEngineError(VDB_UNCOMPRESS);
  }
  code_ = LoadUInt16(buffer_.data() + kMessageCodeOffset);
  const uint32_t dataLength = LoadUInt32(buffer_.data() + kMessageDataLengthOffset);
  // The subtraction cannot wrap, as the buffer holds at least a header here.
  if (dataLength > buffer_.size() - kMessageHeaderSize) SignalEngineError(VDB_UNCOMPRESS);
  // An empty data part stays empty: there is nothing to inflate.
  if (compressed && dataLength > 0) InflateDataPart(dataLength);
  position_ = kMessageHeaderSize;
  // Loaded again because inflating rewrites this field with the plain length.
  dataEnd_ = kMessageHeaderSize + LoadUInt32(buffer_.data() + kMessageDataLengthOffset);
}

void TRemoteReply::InflateDataPart(std::size_t dataLength) {
  const std::string_view packed(reinterpret_cast<const char*>(buffer_.data()) + kMessageHeaderSize,
                                dataLength);
  // Inflated into a vector of its own, since `packed` points into buffer_. The limit leaves room
  // for the header.
  const std::vector<uint8_t> data =
      DecompressBuffer(packed, kMaxMessageLength - kMessageHeaderSize);
  buffer_.resize(kMessageHeaderSize);
  buffer_.insert(buffer_.end(), data.begin(), data.end());
  StoreUInt32(buffer_.data() + kMessageTotalLengthOffset, static_cast<uint32_t>(buffer_.size()));
  StoreUInt32(buffer_.data() + kMessageDataLengthOffset, static_cast<uint32_t>(data.size()));
}

std::string_view ReadParamAt(std::span<const uint8_t> data, std::size_t& position) {
  if (position > data.size() || data.size() - position < kParamLengthSize) {
    SignalEngineError(VDB_UNCOMPRESS);
  }
  const uint32_t length = LoadUInt32(data.data() + position);
  position += kParamLengthSize;
  // Compared with what is left: in 9 bytes read from 0, a length of 5 just fits and moves
  // `position` to 9.
  if (length > data.size() - position) SignalEngineError(VDB_UNCOMPRESS);
  const std::string_view param(reinterpret_cast<const char*>(data.data()) + position, length);
  position += length;
  return param;
}

std::string_view TRemoteReply::GetParam() {
  return ReadParamAt(std::span<const uint8_t>(buffer_.data(), dataEnd_), position_);
}

}  // namespace tuvaro::engine
