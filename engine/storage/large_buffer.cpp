/*
 * Takes and frees raw blocks whose alignment follows from their size alone, so a block must be
 * freed with the very size it was allocated with; the growing buffer keeps that size beside its
 * pointer.
 */
#include "engine/storage/large_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace tuvaro::engine {
namespace {

std::size_t BlockAlignment(std::size_t size) {
  return size >= kHugePageSize ? kHugePageSize : alignof(std::max_align_t);
}

}  // namespace

std::byte* AllocateLargeBlock(std::size_t size) {
  auto* block =
      static_cast<std::byte*>(::operator new(size, std::align_val_t(BlockAlignment(size))));
  // Advice only: refused, the block is still usable.
  if (size >= kHugePageSize) madvise(block, size / kHugePageSize * kHugePageSize, MADV_HUGEPAGE);
  return block;
}

void FreeLargeBlock(std::byte* block, std::size_t size) {
  ::operator delete(block, std::align_val_t(BlockAlignment(size)));
}

TLargeBuffer::~TLargeBuffer() {
  if (bytes_ != nullptr) FreeLargeBlock(bytes_, size_);
}

void TLargeBuffer::Grow(std::size_t size, std::size_t kept) {
  if (size <= size_) return;
  // Room at least doubles, so that many small steps cause few copies: holding 100 bytes and asked
  // for 101, it takes 200.
  size = std::max(size, 2 * size_);
  std::byte* grown = AllocateLargeBlock(size);
  if (bytes_ != nullptr) {
    std::memcpy(grown, bytes_, std::min(kept, size_));
    FreeLargeBlock(bytes_, size_);
  }
  bytes_ = grown;
  size_ = size;
}

}  // namespace tuvaro::engine
