/*
 * Holds two process-wide seed pairs and an in-place XOR that is run again with the same seeds to
 * undo itself.
 */
#include "engine/base/page_scrambler.h"

#include <atomic>

namespace tuvaro::engine {
namespace {

// Each pair is one atomic value, so a reader cannot get A of one setting with B of another.
std::atomic<TScramblerSeeds> pageSeeds{kDefaultPageScramblerSeeds};
std::atomic<TScramblerSeeds> textSeeds{kDefaultTextScramblerSeeds};

}  // namespace

TScramblerSeeds PageScramblerSeeds() { return pageSeeds.load(); }
TScramblerSeeds TextScramblerSeeds() { return textSeeds.load(); }
void SetPageScramblerSeeds(TScramblerSeeds seeds) { pageSeeds.store(seeds); }
void SetTextScramblerSeeds(TScramblerSeeds seeds) { textSeeds.store(seeds); }

void ScrambleBuffer(uint8_t* buffer, std::size_t count, TScramblerSeeds seeds) {
  // Each call restarts from the seeds, so a buffer has to be unscrambled from the byte where its
  // scrambling began.
  uint8_t a = seeds.A;
  uint8_t b = seeds.B;
  for (std::size_t i = 0; i < count; ++i) {
    buffer[i] = static_cast<uint8_t>(buffer[i] ^ a ^ b);
    ++a;
    --b;
  }
}

}  // namespace tuvaro::engine
