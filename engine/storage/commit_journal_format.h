#pragma once

// The byte layout of a table's side file (.JNL), through which a table commits all or nothing:
// one record at offset 0, possibly followed by continuations. Integers are little-endian.
// docs/engine.md draws the states a record goes through and what the next open does with each.
//
//   record header     0            24 bytes
//   entries           24           each a 16-byte entry header and its bytes
//   trailer           L - 8        8 bytes (L: the record's length, in its header)
//   continuation      L            8-byte header, entries, trailer; more may follow
//   end zeros                      16 bytes after the last record or continuation written

#include <cstddef>
#include <cstdint>

namespace tuvaro::engine::commit_journal_format {

// Record header offsets. A spent record has its magic zeroed.
inline constexpr uint8_t kMagic[8] = {'T', 'V', 'C', 'O', 'M', 'M', 'I', 'T'};
inline constexpr std::size_t kHeaderSize = 24;
inline constexpr std::size_t kMagicAt = 0;  // 8 bytes, kMagic
inline constexpr std::size_t kCountAt = 8;  // uint32, entries in the record
// uint32: the CRC-32 the trailer holds, computed with these 4 bytes 0, so that a record whose
// trailer the next commit's entries overwrote is still whole up to it; 0 when not kept.
inline constexpr std::size_t kBodyChecksumAt = 12;
inline constexpr std::size_t kLengthAt = 16;  // uint64, the record's length with its trailer

// Entry header offsets; the entry's bytes follow it.
inline constexpr std::size_t kEntryHeaderSize = 16;
inline constexpr std::size_t kEntryFileAt = 0;    // uint8: 0 data, 1 index, 2 BLOB file
inline constexpr std::size_t kEntryCutAt = 1;     // uint8: 1 cuts the file at the offset
inline constexpr std::size_t kEntryKeptAt = 2;    // 2 bytes, 0
inline constexpr std::size_t kEntryLengthAt = 4;  // uint32, the bytes that follow (0 for a cut)
inline constexpr std::size_t kEntryOffsetAt = 8;  // uint64, where they go in the file

// Trailer offsets: the CRC-32 of every byte of the record before it, then the mark. A
// continuation's is the CRC-32 of the bytes the trailer before it covers followed by the
// continuation's own (that trailer's 8 bytes left out), so that it is only whole when they are.
inline constexpr std::size_t kTrailerSize = 8;
inline constexpr std::size_t kTrailerChecksumAt = 0;  // uint32
inline constexpr std::size_t kTrailerMarkAt = 4;      // uint32, kEndMark
inline constexpr uint32_t kEndMark = 0x4B4F5654;      // "TVOK"

// Continuation header offsets; its entries and a trailer follow it.
inline constexpr std::size_t kContinuationHeaderSize = 8;
inline constexpr std::size_t kContinuationCountAt = 0;   // uint32, entries in the continuation
inline constexpr std::size_t kContinuationLengthAt = 4;  // uint32, the entries' bytes

// Zeros written after each record and continuation: read as a continuation header they name no
// trailer, so no stale continuation of an earlier record follows.
inline constexpr std::size_t kEndZeros = 16;

}  // namespace tuvaro::engine::commit_journal_format
