/*
 * Translates between the framework's field types and the engine's type and subtype pairs. The
 * forward direction is a table built at compile time and indexed by the enum value; the reverse is
 * a switch that hands BLOB subtypes to a helper. The two are not exact inverses, since several
 * field types share one engine type: ftGuid maps to kTypeString without a subtype, as ftString
 * does, and cannot be told apart on the way back.
 */
#include "dataset/field_type_map.h"

#include <array>
#include <utility>

#include "engine/base/field_types.h"

namespace tuvaro::dataset {
namespace {

using enum TFieldType;
using namespace engine;

// Indexed by TFieldType; the field types are in the class library's order.
constexpr std::array<TEngineType, static_cast<std::size_t>(ftFMTBcd) + 1> kEngineTypes = [] {
  // Types without a set call below, such as ftVariant and ftTimeStamp, keep this value-initialized
  // entry. The array ends at ftFMTBcd, so a type added after it needs a larger bound, as
  // EngineTypeOf indexes without a check.
  std::array<TEngineType, static_cast<std::size_t>(ftFMTBcd) + 1> map{};
  const auto set = [&map](TFieldType type, uint8_t engineType, uint8_t subType = 0) {
    map[static_cast<std::size_t>(type)] = {engineType, subType};
  };
  set(ftString, kTypeString);
  set(ftSmallint, kTypeSmallInt);
  set(ftInteger, kTypeInteger);
  set(ftWord, kTypeWord);
  set(ftBoolean, kTypeBoolean);
  set(ftFloat, kTypeFloat);
  set(ftCurrency, kTypeFloat, kSubTypeMoney);
  set(ftBCD, kTypeBCD);
  set(ftDate, kTypeDate);
  set(ftTime, kTypeTime);
  set(ftDateTime, kTypeTimestamp);
  set(ftBytes, kTypeBytes);
  set(ftVarBytes, kTypeVarBytes);
  set(ftAutoInc, kTypeInteger, kSubTypeAutoInc);
  for (TFieldType blob : {ftBlob, ftParadoxOle, ftDBaseOle, ftOraBlob, ftOraClob}) {
    set(blob, kTypeBlob);
  }
  set(ftMemo, kTypeBlob, kSubTypeMemo);
  set(ftGraphic, kTypeBlob, kSubTypeGraphic);
  set(ftFmtMemo, kTypeBlob, kSubTypeFormattedMemo);
  set(ftTypedBinary, kTypeBlob, kSubTypeTypedBinary);
  set(ftCursor, kTypeRaw17);
  set(ftFixedChar, kTypeString, kSubTypeFixed);
  set(ftWideString, kTypeString, 32);
  set(ftLargeint, kTypeLargeInt);
  set(ftADT, 20);
  set(ftArray, 21);
  set(ftReference, 22);
  set(ftDataSet, 23);
  set(ftGuid, kTypeString);
  return map;
}();

TFieldType BlobFieldTypeOf(uint8_t subType) {
  switch (subType) {
    case kSubTypeMemo:
      return ftMemo;
    case kSubTypeFormattedMemo:
      return ftFmtMemo;
    case kSubTypeGraphic:
      return ftGraphic;
    case kSubTypeTypedBinary:
      return ftTypedBinary;
    // An unrecognized subtype still yields a usable BLOB type, whereas an unrecognized main type
    // yields nullopt in FieldTypeOfEngine.
    default:
      return ftBlob;
  }
}

}  // namespace

TEngineType EngineTypeOf(TFieldType type) { return kEngineTypes[static_cast<std::size_t>(type)]; }

std::optional<TFieldType> FieldTypeOfEngine(uint8_t type, uint8_t subType) {
  switch (type) {
    case kTypeString:
      // Any subtype other than kSubTypeFixed falls back to ftString.
      return subType == kSubTypeFixed ? ftFixedChar : ftString;
    case kTypeDate:
      return ftDate;
    case kTypeBlob:
      return BlobFieldTypeOf(subType);
    case kTypeBoolean:
      return ftBoolean;
    case kTypeSmallInt:
      return ftSmallint;
    case kTypeInteger:
      return subType == kSubTypeAutoInc ? ftAutoInc : ftInteger;
    case kTypeFloat:
      return subType == kSubTypeMoney ? ftCurrency : ftFloat;
    case kTypeBCD:
      return ftBCD;
    case kTypeBytes:
      return ftBytes;
    case kTypeTime:
      return ftTime;
    case kTypeTimestamp:
      return ftDateTime;
    case kTypeWord:
      return ftWord;
    case kTypeRaw4:
      // One-way mapping: ftInteger translates back to kTypeInteger, not kTypeRaw4.
      return ftInteger;
    case kTypeVarBytes:
      return ftVarBytes;
    case kTypeLargeInt:
    // Type 19 is read as a large integer too, but the table writes ftLargeint only as
    // kTypeLargeInt.
    case 19:
      return ftLargeint;
    case 20:
      return ftADT;
    case 21:
      return ftArray;
    case 22:
      return ftReference;
    case 23:
      return ftDataSet;
    default:
      return std::nullopt;
  }
}

}  // namespace tuvaro::dataset
