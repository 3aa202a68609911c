/*
 * Translates a field descriptor between its fixed-size byte image and TFieldDescriptor. Loading
 * and storing walk the same offsets from data_file_format, so a change to one must be matched in
 * the other. Texts lie in the image as a length byte followed by their characters, each within a
 * fixed capacity. Loading reports a text that claims more than its capacity but still fills the
 * whole descriptor, while storing cuts such a text silently.
 */
#include "engine/field_descriptor.h"

#include <cstring>
#include <string_view>

#include "engine/data_file_format.h"
#include "engine/field_types.h"
#include "engine/little_endian.h"
#include "engine/string_routines.h"

namespace tuvaro::engine {
namespace {

using namespace data_file_format;

// Reads at most capacity characters even when the length byte claims more. With a capacity of 10
// and a length byte of 14, the first 10 are kept and the result is false.
bool LoadText(const uint8_t* image, int offset, int capacity, std::string& text) {
  const int length = image[offset];
  const int kept = length <= capacity ? length : capacity;
  text.assign(reinterpret_cast<const char*>(image + offset + 1), static_cast<std::size_t>(kept));
  return length <= capacity;
}

// Writes only the length byte and the characters that fit. The unused rest of the slot keeps what
// was there, so StoreFieldDescriptor clears the image first.
void StoreText(uint8_t* image, int offset, int capacity, const std::string& text) {
  const std::string_view kept = LeftChars(text, static_cast<std::size_t>(capacity));
  image[offset] = static_cast<uint8_t>(kept.size());
  std::memcpy(image + offset + 1, kept.data(), kept.size());
}

}  // namespace

bool TFieldDescriptor::IsAutoInc() const {
  return Type == kTypeInteger && SubType == kSubTypeAutoInc;
}

// Autoinc and calculated fields both count as not stored, and either property alone is enough.
bool TFieldDescriptor::IsStored() const { return !IsAutoInc() && !Calculated; }

bool LoadFieldDescriptor(const uint8_t* image, TFieldDescriptor& field) {
  // The results are gathered with &=, which still evaluates every LoadText call. A
  // short-circuiting && could skip the later texts after the first one that is too long.
  bool textsFit = true;
  field.Number = LoadUInt16(image + kFieldNumber);
  textsFit &= LoadText(image, kFieldName, kFieldNameCapacity, field.Name);
  textsFit &= LoadText(image, kFieldDescription, kFieldTextCapacity, field.Description);
  field.Type = image[kFieldType];
  field.SubType = image[kFieldSubType];
  field.DeclaredSize = image[kFieldDeclaredSize];
  field.DeclaredDecimals = image[kFieldDeclaredDecimals];
  field.DataSize = image[kFieldDataSize];
  field.DataDecimals = image[kFieldDataDecimals];
  field.Offset = LoadUInt16(image + kFieldOffset);
  // A nonzero byte reads as true, but storing writes exactly 1, so a flag byte of 5 comes back as
  // 1 after a load and a store.
  field.Required = image[kFieldRequired] != 0;
  field.CharCase = image[kFieldCharCase];
  textsFit &= LoadText(image, kFieldMinValue, kFieldTextCapacity, field.MinValue);
  textsFit &= LoadText(image, kFieldMaxValue, kFieldTextCapacity, field.MaxValue);
  textsFit &= LoadText(image, kFieldDefaultValue, kFieldTextCapacity, field.DefaultValue);
  field.Calculated = image[kFieldCalculated] != 0;
  field.Expression = LoadUInt32(image + kFieldExpression);
  field.Auxiliary = image[kFieldAuxiliary] != 0;
  field.Descending = image[kFieldDescending] != 0;
  textsFit &= LoadText(image, kFieldOrigin, kFieldPathCapacity, field.Origin);
  field.SourceFieldNumber = LoadUInt16(image + kFieldSourceFieldNumber);
  field.Position = LoadUInt16(image + kFieldPosition);
  textsFit &= LoadText(image, kFieldDatabase, kFieldPathCapacity, field.Database);
  return textsFit;
}

void StoreFieldDescriptor(const TFieldDescriptor& field, uint8_t* image) {
  // This must come first: it zeroes the unused text space and any bytes no field covers, so equal
  // descriptors give identical images.
  std::memset(image, 0, kFieldDescriptorSize);
  StoreUInt16(image + kFieldNumber, field.Number);
  StoreText(image, kFieldName, kFieldNameCapacity, field.Name);
  StoreText(image, kFieldDescription, kFieldTextCapacity, field.Description);
  image[kFieldType] = field.Type;
  image[kFieldSubType] = field.SubType;
  image[kFieldDeclaredSize] = field.DeclaredSize;
  image[kFieldDeclaredDecimals] = field.DeclaredDecimals;
  image[kFieldDataSize] = field.DataSize;
  image[kFieldDataDecimals] = field.DataDecimals;
  StoreUInt16(image + kFieldOffset, field.Offset);
  image[kFieldRequired] = field.Required ? 1 : 0;
  image[kFieldCharCase] = field.CharCase;
  StoreText(image, kFieldMinValue, kFieldTextCapacity, field.MinValue);
  StoreText(image, kFieldMaxValue, kFieldTextCapacity, field.MaxValue);
  StoreText(image, kFieldDefaultValue, kFieldTextCapacity, field.DefaultValue);
  image[kFieldCalculated] = field.Calculated ? 1 : 0;
  StoreUInt32(image + kFieldExpression, field.Expression);
  image[kFieldAuxiliary] = field.Auxiliary ? 1 : 0;
  image[kFieldDescending] = field.Descending ? 1 : 0;
  StoreText(image, kFieldOrigin, kFieldPathCapacity, field.Origin);
  StoreUInt16(image + kFieldSourceFieldNumber, field.SourceFieldNumber);
  StoreUInt16(image + kFieldPosition, field.Position);
  StoreText(image, kFieldDatabase, kFieldPathCapacity, field.Database);
}

}  // namespace tuvaro::engine
