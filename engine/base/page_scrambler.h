#pragma once

// The page scrambler of tables marked encrypted. It is obfuscation, not encryption: it keeps the
// bytes of such a table from being read at a glance in a file viewer, nothing more, and nothing
// may present it to a user as protection of the data.

#include <cstddef>
#include <cstdint>

namespace tuvaro::engine {

// The two start values of the scrambler.
struct TScramblerSeeds {
  uint8_t A;
  uint8_t B;
};

// Engine settings: the seeds of record, descriptor, BLOB and index pages, and those of the
// description and password texts of the data file header. Every table file of the process uses
// them; changing them makes existing encrypted tables unreadable. Thread-safe.
TScramblerSeeds PageScramblerSeeds();
TScramblerSeeds TextScramblerSeeds();
void SetPageScramblerSeeds(TScramblerSeeds seeds);
void SetTextScramblerSeeds(TScramblerSeeds seeds);
inline constexpr TScramblerSeeds kDefaultPageScramblerSeeds{0x5C, 0xB7};
inline constexpr TScramblerSeeds kDefaultTextScramblerSeeds{0x2E, 0x91};

// Each byte is XORed with a and b, then a rises and b falls by one (modulo 256). Its own inverse.
void ScrambleBuffer(uint8_t* buffer, std::size_t count, TScramblerSeeds seeds);
inline void UnscrambleBuffer(uint8_t* buffer, std::size_t count, TScramblerSeeds seeds) {
  ScrambleBuffer(buffer, count, seeds);
}

}  // namespace tuvaro::engine
