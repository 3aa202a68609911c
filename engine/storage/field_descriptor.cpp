/*
 * Translates column descriptors between their fixed-size byte image and TFieldDescriptor, and
 * answers questions about a loaded one. Loading and storing walk the same offsets from
 * data_file_format, so a field added to one must be added to the other or it is lost on the round
 * trip. Loading judges nothing: overlong checked texts come through as stored, and the validity
 * tests further down can then refuse them. FieldNumbered finds a descriptor in a list, and
 * FieldImageOf uses a descriptor to locate its value in a record.
 */
#include "engine/storage/field_descriptor.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/base/field_types.h"
#include "engine/base/little_endian.h"
#include "engine/base/locale_compare.h"
#include "engine/base/string_routines.h"
#include "engine/expressions/value_conversion.h"
#include "engine/storage/data_file_format.h"
#include "platform/ascii_case.h"

namespace tuvaro::engine {
namespace {

using namespace data_file_format;

// A text taken with its stored length, which may exceed its capacity: even the last such text
// (the default) ends inside the descriptor.
static_assert(kFieldDefaultValue + 1 + 255 <= kDescriptorSize);
// The first byte is the length and the characters follow. With a length byte of 200 in a 50-byte
// text, the result has 200 characters and runs on into the bytes of the fields behind it.
void LoadText(const uint8_t* image, int offset, std::string& text) {
  text.assign(reinterpret_cast<const char*>(image + offset + 1), image[offset]);
}

// A length byte of 200 with a capacity of 50 gives the first 50 bytes. The cut counts bytes, so it
// may split a multi-byte character.
void LoadCutText(const uint8_t* image, int offset, int capacity, std::string& text) {
  const int length = image[offset];
  const int kept = length <= capacity ? length : capacity;
  text.assign(reinterpret_cast<const char*>(image + offset + 1), static_cast<std::size_t>(kept));
}

// `capacity` must not exceed 255, since the length goes into a single byte. Bytes behind a short
// text are left untouched, so the caller has to clear them beforehand.
void StoreLengthPrefixedText(uint8_t* image, int offset, int capacity, const std::string& text) {
  const std::string_view kept = LeftChars(text, static_cast<std::size_t>(capacity));
  image[offset] = static_cast<uint8_t>(kept.size());
  std::memcpy(image + offset + 1, kept.data(), kept.size());
}

}  // namespace

bool TFieldDescriptor::IsAutoInc() const {
  return Type == kTypeInteger && SubType == kSubTypeAutoInc;
}

bool TFieldDescriptor::IsStored() const { return !IsAutoInc() && !Calculated; }

bool TFieldDescriptor::IsMemo() const { return Type == kTypeBlob && SubType == kSubTypeMemo; }

void LoadFieldDescriptor(const uint8_t* image, TFieldDescriptor& field) {
  field.Number = LoadUInt16(image + kFieldNumber);
  LoadText(image, kFieldName, field.Name);
  LoadCutText(image, kFieldDescription, kFieldTextCapacity, field.Description);
  field.Type = image[kFieldType];
  field.SubType = image[kFieldSubType];
  field.DeclaredSize = image[kFieldDeclaredSize];
  field.DeclaredDecimals = image[kFieldDeclaredDecimals];
  field.DataSize = image[kFieldDataSize];
  field.DataDecimals = image[kFieldDataDecimals];
  field.Offset = LoadUInt16(image + kFieldOffset);
  // Any nonzero byte counts as true, while storing writes 1: a flag byte of 2 comes back as 1
  // after a load and a store.
  field.Required = image[kFieldRequired] != 0;
  field.CharCase = image[kFieldCharCase];
  LoadText(image, kFieldMinValue, field.MinValue);
  LoadText(image, kFieldMaxValue, field.MaxValue);
  LoadText(image, kFieldDefaultValue, field.DefaultValue);
  field.Calculated = image[kFieldCalculated] != 0;
  field.Expression = LoadUInt32(image + kFieldExpression);
  field.Auxiliary = image[kFieldAuxiliary] != 0;
  field.Descending = image[kFieldDescending] != 0;
  LoadCutText(image, kFieldOrigin, kFieldPathCapacity, field.Origin);
  field.SourceFieldNumber = LoadUInt16(image + kFieldSourceFieldNumber);
  field.Position = LoadUInt16(image + kFieldPosition);
  LoadCutText(image, kFieldDatabase, kFieldPathCapacity, field.Database);
}

void StoreFieldDescriptor(const TFieldDescriptor& field, uint8_t* image) {
  // Must come before the stores: it zeroes the reserved bytes and the unused tail of each text,
  // which would otherwise keep whatever the buffer held.
  std::memset(image, 0, kFieldDescriptorSize);
  StoreUInt16(image + kFieldNumber, field.Number);
  StoreLengthPrefixedText(image, kFieldName, kFieldNameCapacity, field.Name);
  StoreLengthPrefixedText(image, kFieldDescription, kFieldTextCapacity, field.Description);
  image[kFieldType] = field.Type;
  image[kFieldSubType] = field.SubType;
  image[kFieldDeclaredSize] = field.DeclaredSize;
  image[kFieldDeclaredDecimals] = field.DeclaredDecimals;
  image[kFieldDataSize] = field.DataSize;
  image[kFieldDataDecimals] = field.DataDecimals;
  StoreUInt16(image + kFieldOffset, field.Offset);
  image[kFieldRequired] = field.Required ? 1 : 0;
  image[kFieldCharCase] = field.CharCase;
  StoreLengthPrefixedText(image, kFieldMinValue, kFieldTextCapacity, field.MinValue);
  StoreLengthPrefixedText(image, kFieldMaxValue, kFieldTextCapacity, field.MaxValue);
  StoreLengthPrefixedText(image, kFieldDefaultValue, kFieldTextCapacity, field.DefaultValue);
  image[kFieldCalculated] = field.Calculated ? 1 : 0;
  StoreUInt32(image + kFieldExpression, field.Expression);
  image[kFieldAuxiliary] = field.Auxiliary ? 1 : 0;
  image[kFieldDescending] = field.Descending ? 1 : 0;
  StoreLengthPrefixedText(image, kFieldOrigin, kFieldPathCapacity, field.Origin);
  StoreUInt16(image + kFieldSourceFieldNumber, field.SourceFieldNumber);
  StoreUInt16(image + kFieldPosition, field.Position);
  StoreLengthPrefixedText(image, kFieldDatabase, kFieldPathCapacity, field.Database);
}

bool IsValidFieldNameStart(char c) {
  // Where char is signed, a byte such as 0xC4 would be negative and fail the range test below
  // without this conversion.
  const auto byte = static_cast<uint8_t>(c);
  return platform::IsAsciiLetter(byte) || byte == '_' || (byte >= 128 && byte <= 254);
}

bool SameFieldName(std::string_view a, std::string_view b) {
  return LocaleCompareStrings(0, 0, TrimChar(a, " "), TrimChar(b, " "), 0, true) == 0;
}

bool IsValidFieldValueText(std::string_view text, uint8_t type) {
  // The size test also catches the overlong lengths that LoadText preserves: a text of 51 bytes is
  // refused whatever it says.
  return text.size() <= kFieldTextCapacity && IsValidValueText(text, type);
}

TFieldImage FieldImageOf(const TFieldDescriptor& field, const uint8_t* record) {
  // Tested first because this field has no flag byte to read; the constant 1 stands in for
  // "present".
  if (field.IsAutoInc()) return {1, record + data_file_format::kRecordId};
  // With an Offset of 40 the flag is byte 40 and the value starts at byte 41. The pointer leads
  // into `record` and is good only as long as that buffer.
  return {record[field.Offset], record + field.Offset + 1};
}

// The result points into `fields`, so it dangles once the vector reallocates or is destroyed.
const TFieldDescriptor* FieldNumbered(const std::vector<TFieldDescriptor>& fields,
                                      uint16_t number) {
  // Fields mostly stand at the place of their number: hot per-row lookups then take no search.
  if (number >= 1 && number <= fields.size() && fields[number - 1].Number == number) {
    return &fields[number - 1];
  }
  // Reached for lists that are partial or in another order: with fields numbered 3 and 5, number 5
  // exceeds the size of 2 and is found here at index 1.
  const auto found =
      std::find_if(fields.begin(), fields.end(),
                   [number](const TFieldDescriptor& f) { return f.Number == number; });
  return found == fields.end() ? nullptr : &*found;
}

}  // namespace tuvaro::engine
