#pragma once

// The reader and writer locks shared by the index and BLOB files: a writer locks the 65,536 bytes
// from 0xFFFEFFFF, which covers every reader's byte 0xFFFFFFFF - s (s in 1..65535), so it is
// granted only while nobody reads. Each attempt that is refused waits 3 ms; after 32767 attempts
// the lock is reported as not granted.
//
// Readers that come and go without a pause would keep a writer out for good, since the range needs
// every slot free at once. So a writer that has to wait for the range locks the byte just past it,
// 0xFFFFFFFF (the byte of slot 0, which no reader draws), until the range is its own; while that
// byte is locked no new reader takes a slot, and the writer's wait ends with the statements under
// way. A reader that already holds a slot of a file with a waiting writer takes its next slots
// all the same: that writer waits for it, so it waiting for another writer could close a circle.

#include <cstdint>

#include "engine/files/file_handler.h"

namespace tuvaro::engine {

inline constexpr int64_t kWriteLockOffset = 0xFFFEFFFF;
inline constexpr int64_t kWriteLockLength = 65536;
inline constexpr int64_t ReadLockOffset(uint16_t slot) { return 0xFFFFFFFFll - slot; }
inline constexpr int64_t kWriterWaitingOffset = kWriteLockOffset + kWriteLockLength;

// True when granted; one attempt only without `wait`, which never marks a waiting writer.
bool LockWriteRange(TFileHandler& file, bool wait = true);
bool UnlockWriteRange(TFileHandler& file);
// Whether a writer of any session, this process's or another's, holds the write range: one look,
// at a byte no reader's slot covers, so readers never answer it.
bool WriteRangeHeld(TFileHandler& file);
// Locks the byte of a randomly drawn slot and returns that slot; true when granted. Waits while a
// writer waits for the file, unless this thread holds a slot of a file that a writer waits for.
bool LockReadSlot(TFileHandler& file, uint16_t& slot);
bool UnlockReadSlot(TFileHandler& file, uint16_t slot);

}  // namespace tuvaro::engine
