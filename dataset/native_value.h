#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dataset/field_type.h"
#include "dataset/variant.h"

namespace tuvaro::dataset {

// Conversions between variants and the native buffer forms of fields and parameters
// (FieldTypeDataSize). Values that do not fit the type raise "'%s' is not a valid value".

// The value in `buffer` as a variant: integers, Booleans, doubles (BCD as its currency value,
// dates and times as TDateTime), texts (bytes as a text of `size` bytes).
TVariant ReadNativeValue(TFieldType dataType, std::size_t size, const void* buffer);
// The text in a string field's native form (its bytes up to the first zero, at most `size`),
// without a copy: valid while `buffer` is.
std::string_view NativeText(std::size_t size, const void* buffer);
// Writes `value` (not Null) in the native form of the type into `buffer` (data size bytes). Texts
// are cut to `size` bytes on a character boundary.
void WriteNativeValue(TFieldType dataType, std::size_t size, const TVariant& value, void* buffer);
// The value in `buffer` in the engine's text forms ("2024-01-31", "10:05:00", "12.5").
std::string NativeValueText(TFieldType dataType, std::size_t size, const void* buffer);

// A variant's value converted; Null gives "", 0 or false.
std::string VariantText(const TVariant& value);
int64_t VariantInteger(const TVariant& value);
double VariantFloat(const TVariant& value);
bool VariantBoolean(const TVariant& value);
TDateTime VariantDateTime(const TVariant& value);
// VariantInteger, raising when the result lies outside low..high.
int64_t CheckedInteger(const TVariant& value, int64_t low, int64_t high);

}  // namespace tuvaro::dataset
