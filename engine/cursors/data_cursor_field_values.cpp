// Record images and field values: new records with their defaults, reading and writing one field
// of an image, and the required, minimum and maximum tests of a record before it is stored.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "engine/base/field_types.h"
#include "engine/base/little_endian.h"
#include "engine/base/locale_compare.h"
#include "engine/base/string_routines.h"
#include "engine/base/three_way_order.h"
#include "engine/base/value_layout.h"
#include "engine/base/value_text.h"
#include "engine/cursors/data_cursor.h"
#include "engine/expressions/calculated_expressions.h"
#include "engine/expressions/expression_evaluator.h"
#include "engine/expressions/value_conversion.h"
#include "engine/storage/data_file.h"

namespace tuvaro::engine {
namespace {

// Moves values between a record image and a plain buffer. A field is a flag byte, zero for NULL,
// followed by its value; the auto-increment field instead sits in the record's header and has no
// flag. Reading, writing, defaults, calculated results and checks all pass through ReadFieldValue
// and WriteFieldValue, which hold that layout. A new image is cleared, given its defaults and then
// has its expressions computed, in that order, since an expression may read a default. The checks
// leave the image as it is.
constexpr uint8_t kLowerCase = 1;
constexpr uint8_t kUpperCase = 2;
// A BLOB field's value as exchanged here: its first block, or the negated handle of an open BLOB.
constexpr std::size_t kBlobValueSize = 4;
// No value of a record is longer than this.
constexpr std::size_t kMaxValueSize = 256;

// Language and sort are 0 here, not the cursor's, so a default's keyword matches the same way
// whatever language the table is in.
bool IsKeyword(std::string_view text, std::string_view keyword) {
  return LocaleCompareStrings(0, 0, text, keyword, 0, true) == 0;
}

}  // namespace

// Zeroing also clears the null flags, so every field that has one starts out NULL.
void TDataCursor::ClearRecordBuffer(uint8_t* buffer) const { std::memset(buffer, 0, recordSize_); }

// --- Reading and writing fields ----------------------------------------------------------

void TDataCursor::GetFieldValue(uint16_t number, const uint8_t* image, bool& isNull,
                                uint8_t* value) const {
  ReadFieldValue(GetFieldDef(number), image, isNull, value);
}

// The number is looked up among the table's fields, not in the cursor's layout, where the same
// number may mean another field.
void TDataCursor::GetFieldValueOfTable(uint16_t number, const uint8_t* image, bool& isNull,
                                       uint8_t* value) const {
  ReadFieldValue(GetTableFieldDef(number), image, isNull, value);
}

// Expressions may read the field just written, so they are computed again in the same image.
// Writing a calculated field skips this, because the computation would replace the value just
// stored.
void TDataCursor::SetFieldValue(uint16_t number, uint8_t* image, const uint8_t* value,
                                bool writeCalculated, bool blobEmpty) {
  const TFieldDescriptor& field = GetFieldDef(number);
  WriteFieldValue(field, image, value, writeCalculated, blobEmpty);
  if (!field.Calculated) ComputeFieldExpressions(image);
}

// Unlike SetFieldValue, this computes no expressions and passes false for writeCalculated, so a
// calculated field stays untouched and those that depend on this one keep their old results.
void TDataCursor::SetFieldValueOfTable(uint16_t number, uint8_t* image, const uint8_t* value,
                                       bool blobEmpty) {
  WriteFieldValue(GetTableFieldDef(number), image, value, false, blobEmpty);
}

// A null `value` asks for the flag alone. Otherwise the buffer needs room for DataSize bytes, or
// four for a BLOB, and is filled even when the field is NULL.
void TDataCursor::ReadFieldValue(const TFieldDescriptor& field, const uint8_t* image, bool& isNull,
                                 uint8_t* value) const {
  if (field.IsAutoInc()) {
    isNull = false;
    if (value != nullptr) std::memcpy(value, image + data_file_format::kRecordId, field.DataSize);
    return;
  }
  isNull = image[field.Offset] == 0;
  if (value == nullptr) return;
  const std::size_t size = field.Type == kTypeBlob ? kBlobValueSize : field.DataSize;
  std::memcpy(value, image + field.Offset + 1, size);
}

void TDataCursor::WriteFieldValue(const TFieldDescriptor& field, uint8_t* image,
                                  const uint8_t* value, bool writeCalculated, bool blobEmpty) {
  // Without writeCalculated a write to a calculated field is dropped silently, so callers that
  // store whole sets of values need not sort these fields out.
  if (field.Calculated && !writeCalculated) return;
  if (value == nullptr) {
    // This field has no flag to clear, so setting it to NULL leaves the number as it was.
    if (field.IsAutoInc()) return;
    image[field.Offset] = 0;
    // The old value is wiped along with the flag, so a NULL field holds zeros and not what was
    // there before.
    std::memset(image + field.Offset + 1, 0,
                field.Type == kTypeBlob ? kBlobValueSize : field.DataSize);
    return;
  }
  uint8_t* stored = image + field.Offset + 1;
  switch (field.Type) {
    case kTypeString:
      WriteStringValue(field, image, value);
      return;
    case kTypeBlob: {
      const auto pointer = LoadUnaligned<int32_t>(value);
      std::memcpy(stored, value, kBlobValueSize);
      // The four bytes are stored in any case; the flag depends on the sign. Block 12 is a value
      // and 0 is NULL, while handle -3 counts as a value unless the caller says that the open BLOB
      // is empty.
      image[field.Offset] = pointer > 0 || (pointer < 0 && !blobEmpty) ? 1 : 0;
      return;
    }
    case kTypeBoolean:
      // Any nonzero input is stored as 1, so 255 and 1 give the same bytes.
      StoreUnaligned<uint16_t>(stored, LoadUnaligned<uint16_t>(value) != 0 ? 1 : 0);
      image[field.Offset] = 1;
      return;
    case kTypeInteger:
      if (field.IsAutoInc()) {
        std::memcpy(image + data_file_format::kRecordId, value, field.DataSize);
        return;
      }
      [[fallthrough]];
    default:
      std::memcpy(stored, value, field.DataSize);
      image[field.Offset] = 1;
  }
}

// The text is cut on a character boundary, so that no half character is ever stored.
void TDataCursor::WriteStringValue(const TFieldDescriptor& field, uint8_t* image,
                                   const uint8_t* value) {
  // One byte is kept back for the closing zero: a DataSize of 21 holds at most 20 bytes of text.
  const std::size_t capacity = field.DataSize > 0 ? field.DataSize - 1u : 0u;
  const auto* chars = reinterpret_cast<const char*>(value);
  std::string_view text(chars, strnlen(chars, field.DataSize));
  // Trailing spaces go after the cut, so spaces that the cut leaves at the end are removed too. A
  // text of spaces alone becomes empty and is stored as NULL below.
  text = TrimTrailingChar(LeftChars(text, capacity), " ");
  char* stored = reinterpret_cast<char*>(image + field.Offset + 1);
  // `text` still points into the caller's buffer, so `value` must not lie in this field of the
  // image, or it would be wiped before it is copied. The zeros end the new text and remove the
  // rest of a longer old one.
  std::memset(stored, 0, field.DataSize);
  std::memcpy(stored, text.data(), text.size());
  if (field.CharCase == kUpperCase) LocaleUpperCase(language_, sort_, stored, text.size());
  if (field.CharCase == kLowerCase) LocaleLowerCase(language_, sort_, stored, text.size());
  image[field.Offset] = text.empty() ? 0 : 1;
}

// Results go into the same image that the expressions read, in the order of fields_, so an
// expression that reads another calculated field sees its new value just when that field comes
// earlier. computingFields_ is up for the whole loop and is lowered on an exception too, or the
// cursor would seem to be computing from then on.
void TDataCursor::ComputeCalculatedFields(uint8_t* image) {
  computingFields_ = true;
  const TEvaluationContext context{image, this, language_, sort_};
  try {
    for (const TFieldDescriptor& field : fields_) {
      if (!field.Calculated) continue;
      const TExpToken* tree = FindCalculatedExpression(field.Expression);
      const TExpTokenPtr result = tree != nullptr ? EvaluateExpression(*tree, context) : nullptr;
      if (result == nullptr || result->IsNull) {
        WriteFieldValue(field, image, nullptr, true, false);
        continue;
      }
      // The result may be shorter than the field (a string): the rest of the value is zeros.
      std::array<uint8_t, kMaxValueSize> value{};
      const std::size_t size = std::min<std::size_t>(result->ValueSize(), kConvertBufferSize);
      std::memcpy(value.data(), result->Value(), size);
      // A value that does not take the field's type is NULL.
      const bool stored =
          result->EngineType == field.Type ||
          ConvertFieldValue(result->EngineType, static_cast<uint8_t>(size), result->Decimals,
                            value.data(), field.DataDecimals, field.DataSize, field.Type);
      WriteFieldValue(field, image, stored ? value.data() : nullptr, true, false);
    }
  } catch (...) {
    computingFields_ = false;
    throw;
  }
  computingFields_ = false;
}

// --- New records -------------------------------------------------------------------------

// Defaults and constraints are the table's: a layout that leaves out or reorders fields stores
// whole records all the same.
void TDataCursor::InitRecord(uint8_t* buffer) {
  ClearRecordBuffer(buffer);
  if (hasDefaults_) {
    // Field positions count from 1, so the last one equals the field count.
    for (uint16_t position = 1; position <= Data().GetFieldCount(); ++position) {
      const TFieldDescriptor& field = *Data().GetFieldDef(position);
      if (!field.DefaultValue.empty()) StoreDefaultValue(field, buffer);
    }
  }
  ComputeFieldExpressions(buffer);
}

void TDataCursor::StoreDefaultValue(const TFieldDescriptor& field, uint8_t* image) {
  const std::string& text = field.DefaultValue;
  std::array<uint8_t, kMaxValueSize> value{};
  int32_t today = 0;
  int32_t now = 0;
  // Date and time come from one call, so a CURRENT_TIMESTAMP default cannot join the day before
  // midnight to a time after it.
  CurrentLocalDateTime(today, now);
  switch (field.Type) {
    case kTypeString:
      std::memcpy(value.data(), text.data(), std::min<std::size_t>(text.size(), field.DataSize));
      break;
    case kTypeDate:
      StoreUnaligned<int32_t>(value.data(),
                              IsKeyword(text, "CURRENT_DATE") ? today : TextToDate(text));
      break;
    case kTypeTime:
      StoreUnaligned<int32_t>(value.data(),
                              IsKeyword(text, "CURRENT_TIME") ? now : TextToTime(text));
      break;
    case kTypeTimestamp: {
      double timestamp = 0;
      if (IsKeyword(text, "CURRENT_TIMESTAMP")) {
        timestamp = MakeTimestamp(today, now);
      } else if (IsKeyword(text, "CURRENT_DATE")) {
        timestamp = MakeTimestamp(today, 0);
      } else if (IsKeyword(text, "CURRENT_TIME")) {
        // A timestamp needs a day, so a time alone is put on the fixed day of the constant.
        timestamp = MakeTimestamp(kDayNumberOf18991230, now);
      } else {
        timestamp = TextToTimestamp(text);
      }
      StoreUnaligned<double>(value.data(), timestamp);
      break;
    }
    case kTypeBoolean:
      StoreUnaligned<uint16_t>(value.data(), TextToBoolean(text) ? 1 : 0);
      break;
    case kTypeSmallInt:
    case kTypeWord:
    case kTypeInteger: {
      const auto number = static_cast<int32_t>(TextToInteger(text));
      // Copies the low DataSize bytes of the number, as the lowest byte comes first: 7 in a
      // two-byte field is 07 00.
      std::memcpy(value.data(), &number, field.DataSize);
      break;
    }
    case kTypeLargeInt:
      StoreUnaligned<int64_t>(value.data(), TextToInteger(text));
      break;
    case kTypeFloat:
      StoreUnaligned<double>(value.data(), TextToFloat(text));
      break;
    case kTypeBCD: {
      TBcd bcd{};
      CurrencyToBCD(field.DataDecimals, bcd, TextToCurrency(text));
      StoreUnaligned<TBcd>(value.data(), bcd);
      break;
    }
    case kTypeBlob:
      // A BLOB takes no default and stays NULL.
      return;
    default:
      // The text is not converted for other types: the field becomes non-NULL and keeps the zeros
      // of the cleared buffer.
      image[field.Offset] = 1;
      return;
  }
  // Going through the common write gives a string default the same cut, trimming and letter case
  // as text a user enters.
  WriteFieldValue(field, image, value.data(), false, false);
}

// --- Validation --------------------------------------------------------------------------

void TDataCursor::ValidateRecord(const uint8_t* image) const {
  if (!hasConstraints_) return;
  std::array<uint8_t, kMaxValueSize> value{};
  for (uint16_t position = 1; position <= Data().GetFieldCount(); ++position) {
    const TFieldDescriptor& field = *Data().GetFieldDef(position);
    if (!field.Required && field.MinValue.empty() && field.MaxValue.empty()) continue;
    bool isNull = false;
    ReadFieldValue(field, image, isNull, value.data());
    if (field.Required && isNull) FailOnField(VDB_REQDERR, field.Name);
    if (!field.MinValue.empty() && !CheckFieldLimit(field.MinValue, false, field, value.data())) {
      FailOnField(VDB_MINVALERR, field.Name);
    }
    if (!field.MaxValue.empty() && !CheckFieldLimit(field.MaxValue, true, field, value.data())) {
      FailOnField(VDB_MAXVALERR, field.Name);
    }
  }
}

// Parses the limit's text according to the field's type on each call and compares in that type, so
// that numbers order as numbers: 9 lies below a limit of "10", though as text it would not.
bool TDataCursor::CheckFieldLimit(std::string_view limit, bool isMaximum,
                                  const TFieldDescriptor& field, const uint8_t* value) const {
  int order = 0;  // the value against the limit
  switch (field.Type) {
    case kTypeString: {
      const auto* text = reinterpret_cast<const char*>(value);
      order = LocaleCompareStrings(language_, sort_, std::string_view(text, strnlen(text, 255)),
                                   limit, 0, false);
      break;
    }
    case kTypeDate:
      order = ThreeWayOrder(LoadUnaligned<int32_t>(value), TextToDate(limit));
      break;
    case kTypeTime:
      order = ThreeWayOrder(LoadUnaligned<int32_t>(value), TextToTime(limit));
      break;
    case kTypeTimestamp:
      order = ThreeWayOrder(LoadUnaligned<double>(value), TextToTimestamp(limit));
      break;
    case kTypeSmallInt:
      order = ThreeWayOrder<int64_t>(LoadUnaligned<int16_t>(value),
                                     static_cast<int32_t>(TextToInteger(limit)));
      break;
    case kTypeInteger:
      order = ThreeWayOrder<int64_t>(LoadUnaligned<int32_t>(value),
                                     static_cast<int32_t>(TextToInteger(limit)));
      break;
    case kTypeWord:
      // Word is read unsigned and SmallInt signed: bytes FF FF are 65535 here but -1 there.
      // Widening both sides to 64 bits keeps the comparison exact.
      order = ThreeWayOrder<int64_t>(LoadUnaligned<uint16_t>(value),
                                     static_cast<int32_t>(TextToInteger(limit)));
      break;
    case kTypeLargeInt:
      order = ThreeWayOrder(LoadUnaligned<int64_t>(value), TextToInteger(limit));
      break;
    case kTypeFloat:
      order = ThreeWayOrder(LoadUnaligned<double>(value), TextToFloat(limit));
      break;
    case kTypeBCD:
      order = ThreeWayOrder(BCDToCurrency(LoadUnaligned<TBcd>(value)), TextToCurrency(limit));
      break;
    default:
      // Types without a case above, such as BLOB and boolean, have no order here and pass any
      // limit.
      return true;
  }
  // Limits are inclusive: with a limit of 10, the value 10 gives order 0 and passes as minimum and
  // as maximum, while 11 gives a positive order and fails as maximum.
  return isMaximum ? order <= 0 : order >= 0;
}

}  // namespace tuvaro::engine
