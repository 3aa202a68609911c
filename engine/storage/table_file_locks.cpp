#include "engine/storage/table_file_locks.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace tuvaro::engine {

namespace {

constexpr int kLockAttempts = 32767;
constexpr auto kLockPause = std::chrono::milliseconds(3);
// A waiting writer's first pauses are shorter: the statements it waits for are mostly short, and
// the table's other writers wait behind it.
constexpr auto kFirstWriterPause = std::chrono::microseconds(50);
constexpr int kShortWriterPauses = 6;

uint16_t RandomReadLockSlot() {
  static thread_local std::mt19937 generator{std::random_device{}()};
  const auto slot = static_cast<uint16_t>(generator() & 0xFFFF);
  return slot == 0 ? 1 : slot;
}

std::chrono::microseconds WriterPause(int attempt) {
  return attempt < kShortWriterPauses ? kFirstWriterPause * (1 << attempt) : kLockPause;
}

// The files of which this thread holds read slots, once per slot held. A session is used by one
// thread, so these are the slots that the thread's next read lock may be taken under.
thread_local std::vector<TFileHandler*> filesReadByThisThread;

bool WriterWaitsFor(TFileHandler& file) { return file.RangeLocked(kWriterWaitingOffset, 1); }

bool WriterWaitsForThisThread() {
  return std::any_of(filesReadByThisThread.begin(), filesReadByThisThread.end(),
                     [](TFileHandler* file) { return WriterWaitsFor(*file); });
}

bool MayTakeReadSlot(TFileHandler& file) {
  return !WriterWaitsFor(file) || WriterWaitsForThisThread();
}

void ForgetReadSlot(TFileHandler& file) {
  const auto held = std::find(filesReadByThisThread.begin(), filesReadByThisThread.end(), &file);
  if (held != filesReadByThisThread.end()) filesReadByThisThread.erase(held);
}

}  // namespace

bool LockWriteRange(TFileHandler& file, bool wait) {
  bool markedWaiting = false;
  bool granted = false;
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    granted = file.LockRange(true, kWriteLockOffset, kWriteLockLength);
    if (granted || !wait) break;
    // One attempt: only the holder of the table's write semaphore waits for the range.
    if (!markedWaiting) markedWaiting = file.LockRange(true, kWriterWaitingOffset, 1);
    std::this_thread::sleep_for(WriterPause(attempt));
  }
  // From here on the range keeps readers out. A mark that stayed would hold every reader back, so
  // its refused release fails the lock, which the caller reports.
  if (markedWaiting && !file.LockRange(false, kWriterWaitingOffset, 1)) {
    if (granted) UnlockWriteRange(file);
    return false;
  }
  return granted;
}

bool UnlockWriteRange(TFileHandler& file) {
  return file.LockRange(false, kWriteLockOffset, kWriteLockLength);
}

bool WriteRangeHeld(TFileHandler& file) { return file.RangeLocked(kWriteLockOffset, 1); }

bool LockReadSlot(TFileHandler& file, uint16_t& slot) {
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    slot = RandomReadLockSlot();
    if (MayTakeReadSlot(file) && file.LockRange(true, ReadLockOffset(slot), 1)) {
      filesReadByThisThread.push_back(&file);
      return true;
    }
    std::this_thread::sleep_for(kLockPause);
  }
  return false;
}

bool UnlockReadSlot(TFileHandler& file, uint16_t slot) {
  ForgetReadSlot(file);
  return file.LockRange(false, ReadLockOffset(slot), 1);
}

}  // namespace tuvaro::engine
