// The cursor's full-text index: the words of text fields kept in the "Sys Text" index as records
// change, their checks, and the per-record text searches of the expression evaluator.

#include "engine/cursors/data_cursor.h"
#include "engine/storage/index_file.h"

namespace tuvaro::engine {

bool TDataCursor::IsTextIndexedField(uint16_t number) const {
  const TIndexDescriptor text = Index().GetIndexDef(kSysTextSlot);
  for (int i = 0; i < kMaxKeyFields && text.FieldNumber(i) != 0; ++i) {
    if (text.FieldNumber(i) == number) return true;
  }
  return false;
}

}  // namespace tuvaro::engine
