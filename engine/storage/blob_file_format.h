#pragma once

// The byte layout of a BLOB file (.BLB): a 512-byte header, then blocks of B bytes (B from the
// data file's header), each an 18-byte block header followed by B - 18 data bytes. A stored BLOB
// is a chain of blocks; free blocks form a chain of their own. Integers are little-endian.
//
//   header    0                      512 bytes
//   block n   512 + (n - 1) x B      B bytes

#include <cstdint>

namespace tuvaro::engine::blob_file_format {

inline constexpr int kHeaderSize = 512;
inline constexpr int kBlockHeaderSize = 18;

// Header offsets.
inline constexpr int kChangeCount = 0;       // uint32, raised at every header write
inline constexpr int kVersion = 8;           // uint8, always 5
inline constexpr int kFirstFreeBlock = 9;    // uint32, head of the free chain, 0 when none
inline constexpr int kNextBlockNumber = 13;  // uint32, blocks + 1
inline constexpr int kHeaderChanged = 17;    // uint8, the in-memory flag when last written

// Block header offsets.
inline constexpr int kPreviousBlock = 0;  // uint32, 0 in a first block
inline constexpr int kNextBlock = 4;      // uint32, 0 in a last block; next free in a free block
inline constexpr int kUsedBytes = 8;      // uint16, data bytes held
inline constexpr int kBlobId = 10;        // uint32, the owning record's BLOB identifier
inline constexpr int kTotalSize = 14;     // uint32, the BLOB's length, in its first block only

inline constexpr uint8_t kCurrentVersion = 5;
inline constexpr uint32_t kMaxBlockCount = 2000000000;
// The longest BLOB: its size is a 32-bit signed count.
inline constexpr uint32_t kMaxBlobSize = 0x7FFFFFFF;
inline constexpr uint64_t kMaxFileSize = 4000000000;
// Read-ahead along a chain aims at this many bytes per physical read.
inline constexpr uint32_t kReadAheadBytes = 16384;

// The blocks a BLOB of `bytes` bytes takes, with `dataSize` data bytes per block.
inline constexpr uint64_t BlocksForBytes(uint64_t bytes, uint16_t dataSize) {
  return (bytes + dataSize - 1) / dataSize;
}

inline constexpr int64_t BlockOffset(uint32_t n, uint16_t blockSize) {
  return kHeaderSize + static_cast<int64_t>(n - 1) * blockSize;
}

}  // namespace tuvaro::engine::blob_file_format
