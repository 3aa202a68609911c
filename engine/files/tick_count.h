#pragma once

#include <chrono>
#include <cstdint>

namespace tuvaro::engine {

// Milliseconds of a monotonic clock: only differences mean anything, and they never wrap.
inline uint64_t EngineTickCount() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace tuvaro::engine
