#pragma once

#include <cstddef>
#include <cstdint>

namespace tuvaro::dataset {

// The dataset framework's field types, in the class library's order.
enum class TFieldType : uint8_t {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftCursor,
  ftFixedChar,
  ftWideString,
  ftLargeint,
  ftADT,
  ftArray,
  ftReference,
  ftDataSet,
  ftOraBlob,
  ftOraClob,
  ftVariant,
  ftInterface,
  ftIDispatch,
  ftGuid,
  ftTimeStamp,
  ftFMTBcd,
};

// Where a field's value comes from: the record, OnCalcFields, a lookup, or the dataset itself.
enum class TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc };

// Days since 1899-12-30, the time of day as the fraction.
using TDateTime = double;

// The text types: values are zero-terminated bytes in a buffer of size + 1.
constexpr bool IsStringFieldType(TFieldType type) {
  return type == TFieldType::ftString || type == TFieldType::ftFixedChar ||
         type == TFieldType::ftWideString || type == TFieldType::ftGuid;
}

// The BLOB family (ftBlob to ftTypedBinary, and the two large-object types), read and written
// through the dataset's BLOB access rather than record buffers.
constexpr bool IsBlobFieldType(TFieldType type) {
  return (type >= TFieldType::ftBlob && type <= TFieldType::ftTypedBinary) ||
         type == TFieldType::ftOraBlob || type == TFieldType::ftOraClob;
}

// Bytes of a field's value in the native buffer form that fields and datasets exchange (the
// engine's stored forms): text size + 1 zero-terminated; 16-bit small integer, word and boolean
// (0 or 1); 32-bit integer and auto-increment; 64-bit large integer; double float and currency;
// the 34-byte TBcd; 32-bit day number for dates; 32-bit milliseconds of the day for times; a
// double of milliseconds (day number x 86400000 + time) for date-times; `size` raw bytes for bytes
// and varbytes. 0 for BLOBs and for types without a native form.
std::size_t FieldTypeDataSize(TFieldType type, std::size_t size);

}  // namespace tuvaro::dataset
