#pragma once

// Mapped pages of files that another program may cut short under us. A load or store there would
// raise SIGBUS instead of returning an error; for a guarded range the handler puts a page of
// anonymous memory in place of the faulting page and marks the range, so that the access runs to
// its end and the owner, seeing the mark, drops the mapping and takes the system call, which
// reports the failure as any read or write does. Faults outside every guarded range go to the
// handler that was there before.

#include <cstdint>

namespace tuvaro::engine {

// Guards [start, start + length); the page put in place gets `protection` (PROT_*). -1 when no
// slot is free: the caller then does without its mapping.
int GuardMappedRange(uint8_t* start, int64_t length, int protection);
// True once an access to the range faulted.
bool MappedRangeFaulted(int slot);
// Call before unmapping the range.
void UnguardMappedRange(int slot);

}  // namespace tuvaro::engine
