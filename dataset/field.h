#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dataset/field_type.h"
#include "dataset/variant.h"

namespace tuvaro::dataset {

class TDataSet;

// One column of a dataset as the application sees it: typed getters and setters over the
// dataset's record buffers (GetFieldData/SetFieldData in the native forms of FieldTypeDataSize;
// BLOB fields through the dataset's BLOB access). Data fields are bound to their field definition
// by name when the dataset opens; calculated and lookup fields keep their value in the calculated
// part of each record buffer, at Offset. Owned by its dataset; main thread only.
class TField {
 public:
  TField(TDataSet& dataSet, std::string_view fieldName, TFieldType dataType, std::size_t size = 0,
         TFieldKind kind = TFieldKind::fkData);
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  TDataSet& DataSet() const { return dataSet_; }
  const std::string& FieldName() const { return fieldName_; }
  TFieldType DataType() const { return dataType_; }
  // Declared length of texts and bytes, decimals of BCD; 0 for the other types.
  std::size_t Size() const { return size_; }
  // Bytes of the value in a record buffer (FieldTypeDataSize).
  std::size_t DataSize() const { return FieldTypeDataSize(dataType_, size_); }
  TFieldKind FieldKind() const { return kind_; }
  bool Calculated() const { return kind_ == TFieldKind::fkCalculated; }
  bool Lookup() const { return kind_ == TFieldKind::fkLookup; }
  // The field's number in the record (from 1); 0 for calculated and lookup fields and unbound
  // ones.
  int FieldNo() const { return fieldNo_; }
  void SetFieldNo(int number) { fieldNo_ = number; }
  // Position of the has-value byte of a calculated or lookup field in the calculated part.
  std::size_t Offset() const { return offset_; }
  void SetOffset(std::size_t offset) { offset_ = offset; }

  bool Required() const { return required_; }
  void SetRequired(bool required) { required_ = required; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  const std::string& DisplayLabel() const { return displayLabel_; }
  void SetDisplayLabel(std::string_view label) { displayLabel_ = label; }
  // DisplayLabel when set, else FieldName.
  const std::string& DisplayName() const;
  // Source table and field of the value ("Table.Field"), as the dataset reports it.
  const std::string& Origin() const { return origin_; }
  void SetOrigin(std::string_view origin) { origin_ = origin; }
  // Set by a BLOB stream that wrote the field during the current edit.
  bool Modified() const { return modified_; }
  void SetModified(bool modified) { modified_ = modified; }

  // The raw value in the native form into `buffer` (nullptr only asks); false when blank.
  bool GetData(void* buffer) const;
  // Writes a native value (nullptr makes it blank) through the dataset, which checks its state.
  void SetData(const void* buffer);

  bool IsNull() const;
  // Blank values read as "", 0, false; BLOB fields read their whole content.
  std::string AsString() const;
  int32_t AsInteger() const;
  int64_t AsLargeInt() const;
  double AsFloat() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;
  // Null for a blank value.
  TVariant Value() const;
  // The value before the current edit (the starting values for a new record).
  TVariant OldValue() const;

  // Setters convert to the field's type and raise "'%s' is not a valid value" for values that do
  // not fit. An empty text blanks a field that is not a text field.
  void SetAsString(std::string_view text);
  void SetAsInteger(int32_t value) { SetValue(TVariant(int64_t{value})); }
  void SetAsLargeInt(int64_t value) { SetValue(TVariant(value)); }
  void SetAsFloat(double value) { SetValue(TVariant(value)); }
  void SetAsBoolean(bool value) { SetValue(TVariant(value)); }
  void SetAsDateTime(TDateTime value) { SetValue(TVariant(value)); }
  void SetValue(const TVariant& value);
  void Clear() { SetValue(TVariant()); }

 private:
  TVariant BlobValue() const;
  void SetBlobValue(const TVariant& value);

  TDataSet& dataSet_;
  std::string fieldName_;
  TFieldType dataType_;
  std::size_t size_;
  TFieldKind kind_;
  int fieldNo_ = 0;
  std::size_t offset_ = 0;
  bool required_ = false;
  bool readOnly_ = false;
  bool modified_ = false;
  std::string displayLabel_;
  std::string origin_;
};

}  // namespace tuvaro::dataset
