#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/field_type.h"
#include "dataset/variant.h"

namespace tuvaro::dataset {

// One named parameter of an SQL text: its data type and value. Setting a value through a typed
// setter also sets the data type and marks the parameter bound (given explicitly rather than taken
// from a master dataset).
class TParam {
 public:
  TParam(std::string_view name, TFieldType dataType) : name_(name), dataType_(dataType) {}

  const std::string& Name() const { return name_; }
  TFieldType DataType() const { return dataType_; }
  void SetDataType(TFieldType dataType) { dataType_ = dataType; }
  bool Bound() const { return bound_; }
  void SetBound(bool bound) { bound_ = bound; }

  const TVariant& Value() const { return value_; }
  bool IsNull() const { return VarIsNull(value_); }
  // Keeps the data type, or takes the variant's (text ftString, integer ftInteger or ftLargeint
  // beyond 32 bits, float ftFloat, Boolean ftBoolean) while it is unknown.
  void SetValue(const TVariant& value);
  void SetAsString(std::string_view text) { Set(TFieldType::ftString, std::string(text)); }
  void SetAsMemo(std::string_view text) { Set(TFieldType::ftMemo, std::string(text)); }
  void SetAsBlob(std::string_view bytes) { Set(TFieldType::ftBlob, std::string(bytes)); }
  void SetAsInteger(int32_t value) { Set(TFieldType::ftInteger, int64_t{value}); }
  void SetAsLargeInt(int64_t value) { Set(TFieldType::ftLargeint, value); }
  void SetAsFloat(double value) { Set(TFieldType::ftFloat, value); }
  void SetAsCurrency(double value) { Set(TFieldType::ftCurrency, value); }
  void SetAsBoolean(bool value) { Set(TFieldType::ftBoolean, value); }
  void SetAsDate(TDateTime value) { Set(TFieldType::ftDate, value); }
  void SetAsDateTime(TDateTime value) { Set(TFieldType::ftDateTime, value); }
  // Null, keeping the data type.
  void Clear();
  std::string AsString() const;

  // Decimals a BCD value keeps in its native form, so that 12.34 stays 12.34.
  static constexpr uint8_t kBCDDecimals = 4;

  // Bytes of the value in its native form: the text length + 1 for texts, the byte count for
  // bytes and varbytes, else FieldTypeDataSize.
  std::size_t GetDataSize() const;
  // Writes the value in its native form (GetDataSize bytes); nothing for Null.
  void GetData(void* buffer) const;

 private:
  void Set(TFieldType dataType, TVariant value);

  std::string name_;
  TFieldType dataType_;
  TVariant value_;
  bool bound_ = false;
};

// The parameters of an SQL text in the order of their markers; names are found ignoring case.
class TParams {
 public:
  std::size_t Count() const { return items_.size(); }
  TParam& operator[](std::size_t index) const { return *items_[index]; }
  TParam& CreateParam(TFieldType dataType, std::string_view name);
  void Clear() { items_.clear(); }
  // nullptr when none has that name.
  TParam* FindParam(std::string_view name) const;
  // Raises "Parameter '%s' not found".
  TParam& ParamByName(std::string_view name) const;
  // Copies type, value and bound flag of each parameter of `source` that has a namesake here.
  void AssignValues(const TParams& source);

  // The text with each parameter written as a colon and a name (or a colon and a double-quoted
  // name) replaced by "?"; "::" stands for one colon. Colons inside quotes and square brackets
  // are text. With `doCreate` the list is rebuilt: one parameter per marker, in order.
  std::string ParseSQL(std::string_view sql, bool doCreate);

 private:
  std::vector<std::unique_ptr<TParam>> items_;
};

}  // namespace tuvaro::dataset
