#pragma once

// Memory for buffers of megabytes that are filled afresh: the index page caches' entry blocks and
// a commit's record. Every new page of memory costs a fault on its first touch, which on some
// machines (virtual ones above all) costs more than filling the page; blocks of 2 MB and more are
// aligned and advised for huge pages, which take one fault for 512 pages. The kernel may refuse
// the advice; the memory is then of its usual kind.

#include <cstddef>
#include <cstdint>

namespace tuvaro::engine {

inline constexpr std::size_t kHugePageSize = 2 * 1024 * 1024;

// `size` bytes, uninitialised, aligned for any object. Throws std::bad_alloc.
std::byte* AllocateLargeBlock(std::size_t size);
// Frees a block of AllocateLargeBlock, given its size.
void FreeLargeBlock(std::byte* block, std::size_t size);

// Bytes that grow keeping a prefix; the bytes beyond it are uninitialised.
class TLargeBuffer {
 public:
  TLargeBuffer() = default;
  ~TLargeBuffer();
  TLargeBuffer(const TLargeBuffer&) = delete;
  TLargeBuffer& operator=(const TLargeBuffer&) = delete;

  uint8_t* data() { return reinterpret_cast<uint8_t*>(bytes_); }
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(bytes_); }
  std::size_t size() const { return size_; }
  // Makes room for at least `size` bytes (twice the old room when that is more), the first
  // `kept` bytes as they were.
  void Grow(std::size_t size, std::size_t kept);

 private:
  std::byte* bytes_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace tuvaro::engine
