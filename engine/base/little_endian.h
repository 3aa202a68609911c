#pragma once

// Unaligned little-endian integers in file images (every engine file is little-endian).

#include <cstdint>
#include <cstring>

namespace tuvaro::engine {

inline uint16_t LoadUInt16(const uint8_t* source) {
  return static_cast<uint16_t>(source[0] | (source[1] << 8));
}

inline uint32_t LoadUInt32(const uint8_t* source) {
  return static_cast<uint32_t>(source[0]) | (static_cast<uint32_t>(source[1]) << 8) |
         (static_cast<uint32_t>(source[2]) << 16) | (static_cast<uint32_t>(source[3]) << 24);
}

inline uint64_t LoadUInt64(const uint8_t* source) {
  return static_cast<uint64_t>(LoadUInt32(source)) |
         (static_cast<uint64_t>(LoadUInt32(source + 4)) << 32);
}

inline void StoreUInt16(uint8_t* destination, uint16_t value) {
  destination[0] = static_cast<uint8_t>(value);
  destination[1] = static_cast<uint8_t>(value >> 8);
}

inline void StoreUInt32(uint8_t* destination, uint32_t value) {
  destination[0] = static_cast<uint8_t>(value);
  destination[1] = static_cast<uint8_t>(value >> 8);
  destination[2] = static_cast<uint8_t>(value >> 16);
  destination[3] = static_cast<uint8_t>(value >> 24);
}

inline void StoreUInt64(uint8_t* destination, uint64_t value) {
  StoreUInt32(destination, static_cast<uint32_t>(value));
  StoreUInt32(destination + 4, static_cast<uint32_t>(value >> 32));
}

// A value of T in the machine's own order (little-endian wherever the engine runs) from or to
// bytes that need not be aligned, as record buffers hold field values.
template <class T>
T LoadUnaligned(const void* source) {
  T value;
  std::memcpy(&value, source, sizeof value);
  return value;
}

template <class T>
void StoreUnaligned(void* destination, T value) {
  std::memcpy(destination, &value, sizeof value);
}

}  // namespace tuvaro::engine
