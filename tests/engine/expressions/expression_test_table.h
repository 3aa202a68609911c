#pragma once

// A table for expression tests: its fields, found by name ignoring ASCII case, records of field
// values, and the evaluation host that reads them. It stands where a cursor and its filters, or
// the SQL engine's source tables, will.

#include <strings.h>

#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/day_number.h"
#include "engine/base/engine_error.h"
#include "engine/base/field_types.h"
#include "engine/base/string_routines.h"
#include "engine/base/value_layout.h"
#include "engine/base/value_text.h"
#include "engine/expressions/column_resolver.h"
#include "engine/expressions/evaluation_host.h"
#include "engine/expressions/exp_token.h"
#include "engine/expressions/token_values.h"

namespace tuvaro::engine::testing {

class TFieldList final : public TFieldLookup {
 public:
  struct TField {
    std::string Name;
    TColumnType Type;
  };

  explicit TFieldList(std::vector<TField> fields) : fields_(std::move(fields)) {}

  bool FindField(std::string_view name, TColumnType& column) const override {
    for (const TField& field : fields_) {
      if (field.Name.size() == name.size() &&
          strncasecmp(field.Name.data(), name.data(), name.size()) == 0) {
        column = field.Type;
        return true;
      }
    }
    return false;
  }

  const std::vector<TField>& Fields() const { return fields_; }

 private:
  std::vector<TField> fields_;
};

// One field's value in a record: its stored bytes (a memo's text with its zero), or NULL.
struct TCell {
  std::vector<uint8_t> Bytes;
  bool IsNull = true;
};

template <class T>
TCell CellOf(T value) {
  TCell cell{std::vector<uint8_t>(sizeof(T)), false};
  std::memcpy(cell.Bytes.data(), &value, sizeof(T));
  return cell;
}

inline TCell NullCell() { return {}; }
inline TCell TextCell(std::string_view text) {
  TCell cell{std::vector<uint8_t>(text.begin(), text.end()), false};
  cell.Bytes.push_back(0);
  return cell;
}
inline TCell BcdCell(TCurrency value, uint8_t decimals) {
  TBcd bcd;
  CurrencyToBCD(decimals, bcd, value);
  return CellOf(bcd);
}

// A record: one cell per field, in field-number order.
using TTestRecord = std::vector<TCell>;

// A column's value in the TTestRecord passed as the evaluation's record; NULL for a field number
// the record does not have.
inline void ReadTestColumn(const void* record, const TExpToken& column, TExpToken& value) {
  const TTestRecord& cells = *static_cast<const TTestRecord*>(record);
  if (column.FieldNumber == 0 || column.FieldNumber > cells.size()) {
    value.IsNull = true;
    return;
  }
  const TCell& cell = cells[column.FieldNumber - 1];
  value.IsNull = cell.IsNull;
  if (cell.IsNull) return;
  value.SetValueSize(static_cast<int64_t>(cell.Bytes.size()));
  std::memcpy(value.Value(), cell.Bytes.data(), cell.Bytes.size());
}

// Reads columns from the TTestRecord passed as the evaluation's record. TEXTSEARCH finds the
// search text inside the column's text as it stands, TEXTOCCURS counts it: enough to show what
// the evaluator hands over.
class TTestHost final : public TEvaluationHost {
 public:
  void GetColumnValue(const void* record, const TExpToken& column, TExpToken& value) override {
    ++ColumnReads;
    ReadTestColumn(record, column, value);
  }

  bool TextSearch(const TExpToken& columnValue, std::string_view search,
                  std::string_view text) override {
    LastSearchField = columnValue.FieldNumber;
    return text.find(search) != std::string_view::npos;
  }
  uint32_t TextOccurs(const TExpToken&, std::string_view search, std::string_view text) override {
    return static_cast<uint32_t>(SubstringOccurrences(search, text));
  }
  uint32_t LastAutoIncValue(const TExpToken&) override {
    if (FailAutoInc) SignalEngineError(VDB_TABLEOPEN, {});
    return LastAutoInc;
  }
  bool SubSelectHasMatch(const TExpToken& condition) override {
    SubSelectConditions.push_back(
        condition.Class == kClassBinary && condition.Code == kOpEqual &&
        condition.Left != nullptr && condition.Left->Class == kClassConstant &&
        condition.Left->Text == "Qty" && LoadValue<int32_t>(*condition.Left) == 7 &&
        condition.Right != nullptr && condition.Right->Class == kClassColumn);
    return SubSelectAnswer;
  }

  int ColumnReads = 0;
  uint16_t LastSearchField = 0;
  uint32_t LastAutoInc = 0;
  bool FailAutoInc = false;
  bool SubSelectAnswer = false;
  std::vector<bool> SubSelectConditions;  // whether each was a well-formed "=" node
};

inline constexpr std::string_view kNotes = "Notes about a partner that run past eight bytes";

// The fields of the evaluation tests' table.
inline TFieldList EvaluationFields() {
  uint16_t number = 0;
  const auto field = [&number](const char* name, uint8_t type, uint8_t subType, uint32_t size,
                               uint8_t decimals = 0) {
    return TFieldList::TField{name, {++number, type, subType, size, decimals}};
  };
  return TFieldList({
      field("Name", kTypeString, 0, 31),          field("Title", kTypeString, 0, 51),
      field("Price", kTypeFloat, 0, 8),           field("Qty", kTypeInteger, 0, 4),
      field("Small", kTypeSmallInt, 0, 2),        field("Big", kTypeLargeInt, 0, 8),
      field("Amount", kTypeBCD, 0, 34, 2),        field("Active", kTypeBoolean, 0, 2),
      field("Paid", kTypeBoolean, 0, 2),          field("OrderDate", kTypeDate, 0, 4),
      field("OrderTime", kTypeTime, 0, 4),        field("Stamp", kTypeTimestamp, 0, 8),
      field("Notes", kTypeBlob, kSubTypeMemo, 8), field("Code", kTypeBytes, 0, 5),
      field("Missing", kTypeInteger, 0, 4),       field("Cost", kTypeFloat, 0, 8),
      field("Alias", kTypeString, 0, 31),         field("Initial", kTypeString, 0, 6),
      field("MinInt", kTypeInteger, 0, 4),        field("Wordy", kTypeWord, 0, 2),
  });
}

inline constexpr int32_t k1305 = (13 * 60 + 5) * 60000;

// A record with a value or a NULL of every kind.
inline TTestRecord SmithRecord() {
  return {
      TextCell("Smith"),
      NullCell(),
      CellOf(10.5),
      CellOf(int32_t{7}),
      CellOf(int16_t{-3}),
      CellOf(int64_t{3000000000}),
      BcdCell(123400, 2),
      CellOf(uint16_t{1}),
      NullCell(),
      CellOf(Day(2004, 2, 29)),
      CellOf(k1305),
      CellOf(MakeTimestamp(Day(2004, 2, 29), k1305)),
      TextCell(kNotes),
      TCell{{1, 2, 3, 4, 5}, false},
      NullCell(),
      NullCell(),
      NullCell(),
      TextCell("S"),
      CellOf(int32_t{INT_MIN}),
      CellOf(uint16_t{65535}),
  };
}

inline std::string TypeName(const TExpToken& value) {
  switch (value.EngineType) {
    case kTypeString:
      return "string";
    case kTypeDate:
      return "date";
    case kTypeBlob:
      return value.SubType == kSubTypeMemo ? "memo" : "blob";
    case kTypeBoolean:
      return "boolean";
    case kTypeSmallInt:
      return "smallint";
    case kTypeInteger:
      return "integer";
    case kTypeFloat:
      return "float";
    case kTypeBCD:
      return "bcd";
    case kTypeTime:
      return "time";
    case kTypeTimestamp:
      return "timestamp";
    case kTypeWord:
      return "word";
    case kTypeLargeInt:
      return "largeint";
    default:
      return "type " + std::to_string(value.EngineType);
  }
}

// "NULL", or the type and the value: "integer 7", "string 'abc'", "date 2004-03-01".
inline std::string PrintValue(const TExpToken& value) {
  if (value.IsNull) return "NULL";
  std::string text;
  switch (value.EngineType) {
    case kTypeString:
    case kTypeBlob:
      text = "'" + std::string(TextValue(value)) + "'";
      break;
    case kTypeBoolean:
      text = BooleanValue(value) ? "TRUE" : "FALSE";
      break;
    case kTypeFloat:
      text = FloatToText(LoadValue<double>(value));
      break;
    case kTypeBCD:
      text = CurrencyToText(CurrencyValue(value));
      break;
    case kTypeDate:
      text = DateToText(LoadValue<int32_t>(value));
      break;
    case kTypeTime:
      text = TimeToText(LoadValue<int32_t>(value));
      break;
    case kTypeTimestamp:
      text = TimestampToText(LoadValue<double>(value));
      break;
    default:
      text = std::to_string(WholeValue(value));
      break;
  }
  return TypeName(value) + " " + text;
}

}  // namespace tuvaro::engine::testing
