/*
 * Turns parsed expression tokens into the plain values that statements work with: the aggregate
 * kind of a select item, the definition of a column and the column names of an index. The tokens
 * are only read, so both definitions can be built from them again.
 */
#include "sql/query_elements.h"

#include <algorithm>

#include "engine/base/field_types.h"
#include "engine/expressions/expression_tree.h"

namespace tuvaro::sql {

uint8_t AggregateKindOf(const engine::TExpToken& node) {
  if (!engine::IsAggregate(node)) return kAggregateNone;
  switch (node.Code) {
    case engine::kFnSum:
      return kAggregateSum;
    case engine::kFnRunSum:
      return kAggregateRunSum;
    case engine::kFnCount:
      return kAggregateCount;
    case engine::kFnMin:
      return kAggregateMin;
    case engine::kFnMax:
      return kAggregateMax;
    // Every aggregate function not listed above counts as an average.
    default:
      return kAggregateAvg;
  }
}

void TResultField::SetColumnName(std::string_view name) {
  if (name == ColumnName) return;
  ColumnName = name;
  if (ResultName.empty() && name != "*") ResultName = name;
}

void TCreateField::LoadFromColumnToken(uint16_t fieldNumber) {
  if (ColumnToken == nullptr) return;
  const engine::TExpToken& token = *ColumnToken;
  Name = token.ColumnName;
  FieldNumber = fieldNumber;
  Type = token.EngineType;
  SubType = token.SubType;
  // Size is one byte, so the value size is capped at 255 first. A string token of value size 21
  // gives 20; one of 300 gives 254.
  const uint32_t size = std::min<uint32_t>(token.ValueSize(), UINT8_MAX);
  if (Type == engine::kTypeString) {
    Size = static_cast<uint8_t>(size > 0 ? size - 1 : 0);
  } else if (Type == engine::kTypeBytes || Type == engine::kTypeVarBytes) {
    Size = static_cast<uint8_t>(size);
  } else if (Type == engine::kTypeBCD) {
    Decimals = token.Decimals;
  }
  // Name holds the new name at this point and must be saved before the old one replaces it.
  if (Redefine && OldColumnToken != nullptr) {
    NewName = Name;
    Name = OldColumnToken->ColumnName;
  }
}

void TCreateIndex::BuildColumnList() {
  ColumnNames.clear();
  for (const engine::TExpTokenPtr& token : ColumnTokens) {
    if (token->Class == engine::kClassConstant && token->EngineType == engine::kTypeString) {
      ColumnNames.push_back(token->Text);
    } else {
      ColumnNames.push_back(token->ColumnName);
    }
  }
}

}  // namespace tuvaro::sql
