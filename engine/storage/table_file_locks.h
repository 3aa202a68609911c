#pragma once

// The reader and writer locks shared by the index and BLOB files: a writer locks the 65,536 bytes
// from 0xFFFEFFFF, which covers every reader's byte 0xFFFFFFFF - s (s in 1..65535), so it is
// granted only while nobody reads. Each attempt that is refused waits 3 ms; after 32767 attempts
// the lock is reported as not granted.

#include <cstdint>

#include "engine/files/file_handler.h"

namespace tuvaro::engine {

inline constexpr int64_t kWriteLockOffset = 0xFFFEFFFF;
inline constexpr int64_t kWriteLockLength = 65536;
inline constexpr int64_t ReadLockOffset(uint16_t slot) { return 0xFFFFFFFFll - slot; }

// True when granted; one attempt only without `wait`.
bool LockWriteRange(TFileHandler& file, bool wait = true);
bool UnlockWriteRange(TFileHandler& file);
// Whether a writer of any session, this process's or another's, holds the write range: one look,
// at a byte no reader's slot covers, so readers never answer it.
bool WriteRangeHeld(TFileHandler& file);
// Locks the byte of a randomly drawn slot and returns that slot; true when granted.
bool LockReadSlot(TFileHandler& file, uint16_t& slot);
bool UnlockReadSlot(TFileHandler& file, uint16_t slot);

}  // namespace tuvaro::engine
