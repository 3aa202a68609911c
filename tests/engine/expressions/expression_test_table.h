#pragma once

// A table for expression tests: its fields, found by name ignoring ASCII case, records of field
// values, and the evaluation host that reads them. It stands where a cursor and its filters, or
// the SQL engine's source tables, will.

#include <strings.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/field_types.h"
#include "engine/base/string_routines.h"
#include "engine/base/value_layout.h"
#include "engine/expressions/column_resolver.h"
#include "engine/expressions/evaluation_host.h"
#include "engine/expressions/exp_token.h"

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
inline int32_t DayOf(int year, int month, int day) {
  int32_t number = 0;
  TryEncodeDate(year, month, day, number);
  return number;
}

// A record: one cell per field, in field-number order.
using TTestRecord = std::vector<TCell>;

// Reads columns from the TTestRecord passed as the evaluation's record. TEXTSEARCH finds the
// search text inside the column's text as it stands, TEXTOCCURS counts it: enough to show what
// the evaluator hands over.
class TTestHost final : public TEvaluationHost {
 public:
  void GetColumnValue(const void* record, const TExpToken& column, TExpToken& value) override {
    ++ColumnReads;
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
    SubSelectConditions.push_back(condition.Class == kClassBinary && condition.Code == kOpEqual &&
                                  condition.Right != nullptr &&
                                  condition.Right->Class == kClassColumn);
    return SubSelectAnswer;
  }

  int ColumnReads = 0;
  uint16_t LastSearchField = 0;
  uint32_t LastAutoInc = 0;
  bool FailAutoInc = false;
  bool SubSelectAnswer = false;
  std::vector<bool> SubSelectConditions;  // whether each was a well-formed "=" node
};

}  // namespace tuvaro::engine::testing
