/*
 * Gives the bytes a field value takes in a record, from its type alone or from its declared size.
 */
#include "engine/base/field_types.h"

namespace tuvaro::engine {

uint8_t FieldDataSize(uint8_t type, uint8_t declaredSize) {
  switch (type) {
    case kTypeString:
      // The extra byte holds the terminating zero; the largest declared size, 250, gives 251.
      return static_cast<uint8_t>(declaredSize + 1);
    case kTypeDate:
    case kTypeInteger:
    case kTypeTime:
    case kTypeRaw4:
      return 4;
    case kTypeBlob:
    case kTypeFloat:
    case kTypeTimestamp:
    case kTypeLargeInt:
      return 8;
    case kTypeBoolean:
    case kTypeSmallInt:
    case kTypeWord:
      return 2;
    case kTypeBCD:
      return 34;
    case kTypeRaw10:
      return 10;
    default:
      return declaredSize;
  }
}

}  // namespace tuvaro::engine
