#include "engine/storage/table_file_locks.h"

#include <chrono>
#include <random>
#include <thread>

namespace tuvaro::engine {

namespace {

constexpr int kLockAttempts = 32767;
constexpr auto kLockPause = std::chrono::milliseconds(3);

uint16_t RandomReadLockSlot() {
  static thread_local std::mt19937 generator{std::random_device{}()};
  const auto slot = static_cast<uint16_t>(generator() & 0xFFFF);
  return slot == 0 ? 1 : slot;
}

}  // namespace

bool LockWriteRange(TFileHandler& file, bool wait) {
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    if (file.LockRange(true, kWriteLockOffset, kWriteLockLength)) return true;
    if (!wait) return false;
    std::this_thread::sleep_for(kLockPause);
  }
  return false;
}

bool UnlockWriteRange(TFileHandler& file) {
  return file.LockRange(false, kWriteLockOffset, kWriteLockLength);
}

bool WriteRangeHeld(TFileHandler& file) { return file.RangeLocked(kWriteLockOffset, 1); }

bool LockReadSlot(TFileHandler& file, uint16_t& slot) {
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    slot = RandomReadLockSlot();
    if (file.LockRange(true, ReadLockOffset(slot), 1)) return true;
    std::this_thread::sleep_for(kLockPause);
  }
  return false;
}

bool UnlockReadSlot(TFileHandler& file, uint16_t slot) {
  return file.LockRange(false, ReadLockOffset(slot), 1);
}

}  // namespace tuvaro::engine
