/*
 * Turns the raw parameters that a derived class delivers through GetParam into typed values. The
 * getters here all go through GetFixedParam, so a parameter's size is checked before its bytes are
 * decoded or copied.
 */
#include "engine/base/reply_params.h"

#include <bit>
#include <cstring>

#include "engine/base/engine_error.h"
#include "engine/base/little_endian.h"

namespace tuvaro::engine {

const uint8_t* TReplyParams::GetFixedParam(std::size_t size) {
  const std::string_view param = GetParam();
  if (param.size() != size) SignalEngineError(VDB_UNCOMPRESS);
  // The pointer refers to the source's own bytes, so it lasts no longer than the view from
  // GetParam.
  return reinterpret_cast<const uint8_t*>(param.data());
}

void TReplyParams::GetBytes(uint8_t* destination, std::size_t size) {
  const uint8_t* source = GetFixedParam(size);
  // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
  if (size > 0) std::memcpy(destination, source, size);
}

uint8_t TReplyParams::GetUInt8() { return *GetFixedParam(1); }

uint16_t TReplyParams::GetUInt16() { return LoadUInt16(GetFixedParam(2)); }

uint32_t TReplyParams::GetUInt32() { return LoadUInt32(GetFixedParam(4)); }

int64_t TReplyParams::GetInt64() { return static_cast<int64_t>(LoadUInt64(GetFixedParam(8))); }

double TReplyParams::GetDouble() { return std::bit_cast<double>(LoadUInt64(GetFixedParam(8))); }

}  // namespace tuvaro::engine
