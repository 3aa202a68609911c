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
  if (buffer_.size() < kMessageHeaderSize ||
      CheckTotalLength(LoadUInt32(buffer_.data() + kMessageTotalLengthOffset)) != buffer_.size()) {
    SignalEngineError(VDB_UNCOMPRESS);
  }
  code_ = LoadUInt16(buffer_.data() + kMessageCodeOffset);
  const uint32_t dataLength = LoadUInt32(buffer_.data() + kMessageDataLengthOffset);
  if (dataLength > buffer_.size() - kMessageHeaderSize) SignalEngineError(VDB_UNCOMPRESS);
  // An empty data part stays empty: there is nothing to inflate.
  if (compressed && dataLength > 0) InflateDataPart(dataLength);
  position_ = kMessageHeaderSize;
  dataEnd_ = kMessageHeaderSize + LoadUInt32(buffer_.data() + kMessageDataLengthOffset);
}

void TRemoteReply::InflateDataPart(std::size_t dataLength) {
  const std::string_view packed(reinterpret_cast<const char*>(buffer_.data()) + kMessageHeaderSize,
                                dataLength);
  const std::vector<uint8_t> data =
      DecompressBuffer(packed, kMaxMessageLength - kMessageHeaderSize);
  buffer_.resize(kMessageHeaderSize);
  buffer_.insert(buffer_.end(), data.begin(), data.end());
  StoreUInt32(buffer_.data() + kMessageTotalLengthOffset, static_cast<uint32_t>(buffer_.size()));
  StoreUInt32(buffer_.data() + kMessageDataLengthOffset, static_cast<uint32_t>(data.size()));
}

std::string_view TRemoteReply::GetParam() {
  if (dataEnd_ - position_ < kParamLengthSize) SignalEngineError(VDB_UNCOMPRESS);
  const uint32_t length = LoadUInt32(buffer_.data() + position_);
  position_ += kParamLengthSize;
  if (length > dataEnd_ - position_) SignalEngineError(VDB_UNCOMPRESS);
  const std::string_view param(reinterpret_cast<const char*>(buffer_.data()) + position_, length);
  position_ += length;
  return param;
}

const uint8_t* TRemoteReply::GetFixedParam(std::size_t size) {
  const std::string_view param = GetParam();
  if (param.size() != size) SignalEngineError(VDB_UNCOMPRESS);
  return reinterpret_cast<const uint8_t*>(param.data());
}

uint8_t TRemoteReply::GetUInt8() { return *GetFixedParam(1); }

uint16_t TRemoteReply::GetUInt16() { return LoadUInt16(GetFixedParam(2)); }

uint32_t TRemoteReply::GetUInt32() { return LoadUInt32(GetFixedParam(4)); }

int64_t TRemoteReply::GetInt64() { return static_cast<int64_t>(LoadUInt64(GetFixedParam(8))); }

}  // namespace tuvaro::engine
