/*
 * Finds the parameters in an SQL text and holds their values until they are handed over in native
 * form. ParseSQL replaces each marker by "?" and, when asked, creates one parameter of unknown
 * type per marker, so list position and "?" position agree. Values are then set by name or
 * position. A reader calls GetDataSize first, provides that many bytes and lets GetData fill them.
 */
#include "dataset/params.h"

#include "dataset/database_error.h"
#include "dataset/native_value.h"
#include "platform/ascii_case.h"

namespace tuvaro::dataset {
namespace {

// Bytes from 0x80 up belong to non-ASCII characters, as in UTF-8, and stay part of the name. The
// cast is needed because char may be signed, which would make them negative.
bool IsNameChar(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return platform::IsAsciiLetterOrDigit(c) || c == '_' || byte >= 0x80;
}

bool IsBytesFieldType(TFieldType type) {
  return type == TFieldType::ftBytes || type == TFieldType::ftVarBytes;
}

TFieldType VariantFieldType(const TVariant& value) {
  if (std::holds_alternative<std::string>(value)) return TFieldType::ftString;
  if (std::holds_alternative<bool>(value)) return TFieldType::ftBoolean;
  if (std::holds_alternative<double>(value)) return TFieldType::ftFloat;
  if (const auto* integer = std::get_if<int64_t>(&value)) {
    // 2147483647 is still ftInteger; 2147483648 becomes ftLargeint.
    return *integer >= INT32_MIN && *integer <= INT32_MAX ? TFieldType::ftInteger
                                                          : TFieldType::ftLargeint;
  }
  // Null tells nothing about the type, so the parameter stays open for the type of a later value.
  return TFieldType::ftUnknown;
}

}  // namespace

void TParam::Set(TFieldType dataType, TVariant value) {
  dataType_ = dataType;
  value_ = std::move(value);
  bound_ = true;
}

// A known type stays even if the value is of another kind; the conversion, and any error from it,
// comes later in GetData.
void TParam::SetValue(const TVariant& value) {
  if (dataType_ == TFieldType::ftUnknown) dataType_ = VariantFieldType(value);
  value_ = value;
  bound_ = true;
}

// Leaves the bound flag alone, so a parameter can be bound to Null.
void TParam::Clear() { value_ = std::monostate{}; }

std::string TParam::AsString() const { return VariantText(value_); }

std::size_t TParam::GetDataSize() const {
  if (IsStringFieldType(dataType_) || IsBlobFieldType(dataType_)) {
    return VariantText(value_).size() + 1;
  }
  if (IsBytesFieldType(dataType_)) return VariantText(value_).size();
  return FieldTypeDataSize(dataType_, 0);
}

void TParam::GetData(void* buffer) const {
  if (IsNull()) return;
  if (IsStringFieldType(dataType_) || IsBlobFieldType(dataType_)) {
    const std::string text = VariantText(value_);
    // BLOBs are written as strings too. Passing the text's own length means nothing is cut, and
    // the added zero makes up the size + 1 bytes that GetDataSize reports.
    WriteNativeValue(TFieldType::ftString, text.size(), value_, buffer);
    return;
  }
  // What `size` means depends on the type: a byte count for bytes, the decimals for a BCD; the
  // other types reaching this point ignore it.
  const std::size_t size = IsBytesFieldType(dataType_)      ? GetDataSize()
                           : dataType_ == TFieldType::ftBCD ? kBCDDecimals
                                                            : 0;
  WriteNativeValue(dataType_, size, value_, buffer);
}

TParam& TParams::CreateParam(TFieldType dataType, std::string_view name) {
  // Each parameter is allocated on its own, so references to it survive when the list grows.
  return *items_.emplace_back(std::make_unique<TParam>(name, dataType));
}

TParam* TParams::FindParam(std::string_view name) const {
  for (const auto& param : items_) {
    if (platform::EqualsNoCase(param->Name(), name)) return param.get();
  }
  return nullptr;
}

TParam& TParams::ParamByName(std::string_view name) const {
  TParam* param = FindParam(name);
  if (param == nullptr) DatabaseErrorFmt(messages::kParameterNotFound, name);
  return *param;
}

void TParams::AssignValues(const TParams& source) {
  for (const auto& from : source.items_) {
    TParam* to = FindParam(from->Name());
    if (to == nullptr) continue;
    // The type goes first, because SetValue would otherwise keep this parameter's old one.
    to->SetDataType(from->DataType());
    if (from->IsNull()) {
      to->Clear();
    } else {
      to->SetValue(from->Value());
    }
    // Must come last, since SetValue marks the parameter bound whatever the source says.
    to->SetBound(from->Bound());
  }
}

std::string TParams::ParseSQL(std::string_view sql, bool doCreate) {
  if (doCreate) Clear();
  std::string result;
  result.reserve(sql.size());
  char closing = 0;  // the character that ends the quoted text or bracketed name we are in
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (closing != 0) {
      // A doubled quote needs no special case: in 'it''s' the second quote closes the text and the
      // third opens it again.
      if (c == closing) closing = 0;
      result += c;
      continue;
    }
    if (c == '\'' || c == '"') {
      closing = c;
    } else if (c == '[') {
      closing = ']';
    } else if (c == ':' && i + 1 < sql.size()) {
      const char next = sql[i + 1];
      if (next == ':') {
        result += ':';
        ++i;
        continue;
      }
      std::size_t end = i + 1;
      std::string_view name;
      if (next == '"') {
        const std::size_t quote = sql.find('"', i + 2);
        // Without a closing quote the name stays empty, so the colon is copied as text and the
        // quote then opens a quoted text.
        if (quote != std::string_view::npos) {
          name = sql.substr(i + 2, quote - i - 2);
          end = quote + 1;
        }
      } else {
        while (end < sql.size() && IsNameChar(sql[end])) ++end;
        name = sql.substr(i + 1, end - i - 1);
      }
      if (!name.empty()) {
        if (doCreate) CreateParam(TFieldType::ftUnknown, name);
        result += '?';
        // The loop's ++i then lands on the first character after the marker: in "a=:id" the colon
        // is at 2, end is 5 and i becomes 4.
        i = end - 1;
        continue;
      }
    }
    result += c;
  }
  return result;
}

}  // namespace tuvaro::dataset
