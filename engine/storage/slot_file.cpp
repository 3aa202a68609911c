/*
 * Consults the table's session settings to decide whether change checks and flushes happen.
 */
#include "engine/storage/slot_file.h"

namespace tuvaro::engine {

bool TableChangedBeforeRead(const TTableFileOwner& table, TTableFileCursor* cursor) {
  // A null cursor counts as unchanged.
  return !table.Session().StrictChangeDetection() && cursor != nullptr && cursor->CheckForChanges();
}

void FlushIfSessionForces(const TTableFileOwner& table, TFileHandler& file) {
  if (table.Session().ForceBufferFlush()) file.Flush();
}

}  // namespace tuvaro::engine
