/*
 * Implements typed access to one field on top of the raw buffer and BLOB calls of its dataset.
 * Getters go through Value, which picks the BLOB path or fills a temporary native buffer and
 * converts it, while AsString makes the same choice but converts straight to text. Setters
 * converge on SetValue, which runs the same two paths in reverse. Apart from its descriptive
 * settings a field holds no value, so each read asks the dataset again.
 */
#include "dataset/field.h"

#include <memory>
#include <vector>

#include "dataset/database_error.h"
#include "dataset/dataset.h"
#include "dataset/native_value.h"

namespace tuvaro::dataset {

TField::TField(TDataSet& dataSet, std::string_view fieldName, TFieldType dataType, std::size_t size,
               TFieldKind kind)
    : dataSet_(dataSet), fieldName_(fieldName), dataType_(dataType), size_(size), kind_(kind) {}

const std::string& TField::DisplayName() const {
  return displayLabel_.empty() ? fieldName_ : displayLabel_;
}

bool TField::GetData(void* buffer) const { return dataSet_.GetFieldData(*this, buffer); }

void TField::SetData(const void* buffer) { dataSet_.SetFieldData(*this, buffer); }

bool TField::IsNull() const {
  // A BLOB has no has-value answer here: its whole content is read, and zero bytes count as null.
  if (IsBlobFieldType(dataType_)) return VarIsNull(BlobValue());
  return !GetData(nullptr);
}

TVariant TField::Value() const {
  if (IsBlobFieldType(dataType_)) return BlobValue();
  // At least one byte is allocated, because a null pointer from an empty vector would turn the
  // read into a mere has-value query.
  std::vector<std::byte> buffer(std::max<std::size_t>(DataSize(), 1));
  if (!GetData(buffer.data())) return {};
  return ReadNativeValue(dataType_, size_, buffer.data());
}

TVariant TField::OldValue() const {
  return dataSet_.GetStateFieldValue(TDataSetState::dsOldValue, *this);
}

void TField::SetValue(const TVariant& value) {
  if (IsBlobFieldType(dataType_)) {
    SetBlobValue(value);
    return;
  }
  const auto* text = std::get_if<std::string>(&value);
  const bool blank =
      VarIsNull(value) || (text != nullptr && text->empty() && !IsStringFieldType(dataType_));
  // For an integer field "" blanks the value, but for a text field it goes on to be written as an
  // empty text.
  if (blank) {
    SetData(nullptr);
    return;
  }
  std::vector<std::byte> buffer(std::max<std::size_t>(DataSize(), 1));
  WriteNativeValue(dataType_, size_, value, buffer.data());
  SetData(buffer.data());
}

void TField::SetAsString(std::string_view text) { SetValue(TVariant(std::string(text))); }

TVariant TField::BlobValue() const {
  std::vector<std::byte> bytes;
  const std::size_t size = dataSet_.GetBlobFieldData(fieldNo_, bytes);
  if (size == 0) return {};
  return std::string(reinterpret_cast<const char*>(bytes.data()), size);
}

void TField::SetBlobValue(const TVariant& value) {
  const std::string bytes = VariantText(value);
  // The stream is owned here and destroyed on return, so the write ends within this call.
  std::unique_ptr<TStream> stream = dataSet_.CreateBlobStream(*this, TBlobStreamMode::bmWrite);
  stream->Write(bytes.data(), bytes.size());
}

std::string TField::AsString() const {
  if (IsBlobFieldType(dataType_)) return VariantText(BlobValue());
  std::vector<std::byte> buffer(std::max<std::size_t>(DataSize(), 1));
  if (!GetData(buffer.data())) return {};
  return NativeValueText(dataType_, size_, buffer.data());
}

int32_t TField::AsInteger() const {
  const TVariant value = Value();
  // The int32_t limits go to CheckedInteger before the narrowing cast; AsLargeInt needs no such
  // limits.
  return VarIsNull(value) ? 0 : static_cast<int32_t>(CheckedInteger(value, INT32_MIN, INT32_MAX));
}

int64_t TField::AsLargeInt() const {
  const TVariant value = Value();
  return VarIsNull(value) ? 0 : VariantInteger(value);
}

double TField::AsFloat() const {
  const TVariant value = Value();
  return VarIsNull(value) ? 0 : VariantFloat(value);
}

bool TField::AsBoolean() const {
  const TVariant value = Value();
  return VarIsNull(value) ? false : VariantBoolean(value);
}

TDateTime TField::AsDateTime() const {
  const TVariant value = Value();
  return VarIsNull(value) ? 0 : VariantDateTime(value);
}

}  // namespace tuvaro::dataset
