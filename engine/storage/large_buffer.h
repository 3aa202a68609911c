#pragma once

// Memory for buffers of megabytes that are filled afresh: the index page caches' entry blocks, a
// commit's record, a pass's read-ahead ring and the per-record arrays of a reading of a table.
// Every new page of memory costs a fault on its first touch, which on some machines (virtual ones
// above all) costs more than filling the page; blocks of 2 MB and more are aligned and advised for
// huge pages, which take one fault for 512 pages. The kernel may refuse the advice; the memory is
// then of its usual kind.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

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

// An allocator for containers of arrays that grow with the records of a table and are filled
// afresh: a block of kLargeBlockFrom bytes or more is taken as whole huge pages (at most twice
// what was asked for), a smaller one as usual.
template <class T>
class TLargeBlockAllocator {
 public:
  using value_type = T;

  static constexpr std::size_t kLargeBlockFrom = kHugePageSize / 2;

  TLargeBlockAllocator() = default;
  template <class U>
  TLargeBlockAllocator(const TLargeBlockAllocator<U>& /*other*/) noexcept {}

  T* allocate(std::size_t count) {
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    if (count * sizeof(T) < kLargeBlockFrom) return std::allocator<T>().allocate(count);
    return reinterpret_cast<T*>(AllocateLargeBlock(WholeHugePages(count * sizeof(T))));
  }
  void deallocate(T* block, std::size_t count) noexcept {
    if (count * sizeof(T) < kLargeBlockFrom) {
      std::allocator<T>().deallocate(block, count);
      return;
    }
    FreeLargeBlock(reinterpret_cast<std::byte*>(block), WholeHugePages(count * sizeof(T)));
  }

  friend bool operator==(const TLargeBlockAllocator& /*first*/,
                         const TLargeBlockAllocator& /*second*/) {
    return true;
  }

 private:
  static std::size_t WholeHugePages(std::size_t bytes) {
    return (bytes + kHugePageSize - 1) / kHugePageSize * kHugePageSize;
  }
};

}  // namespace tuvaro::engine
