/*
 * Gives the native buffer size from which TField allocates its value buffers.
 */
#include "dataset/field_type.h"

#include "engine/base/value_layout.h"

namespace tuvaro::dataset {

std::size_t FieldTypeDataSize(TFieldType type, std::size_t size) {
  using enum TFieldType;
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
      // One extra byte holds the terminating zero: a declared size of 20 takes 21 bytes.
      return size + 1;
    case ftSmallint:
    case ftWord:
    case ftBoolean:
      return 2;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime:
      return 4;
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftDateTime:
      return 8;
    case ftBCD:
      return sizeof(engine::TBcd);
    case ftBytes:
    case ftVarBytes:
      return size;
    // Zero also covers ftTimeStamp and ftFMTBcd, not just BLOBs.
    default:
      return 0;
  }
}

}  // namespace tuvaro::dataset
