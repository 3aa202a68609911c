#include "sql/source_table.h"

#include <utility>

#include "engine/base/field_types.h"
#include "engine/base/path_names.h"
#include "engine/expressions/expression_tree.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_session.h"
#include "sql/data_query.h"
#include "sql/query_statement.h"

namespace tuvaro::sql {
namespace {

constexpr std::string_view kDataExtension = ".DAT";
constexpr std::string_view kMemoryDatabase = "Memory";

uint8_t MirroredComparison(uint8_t code) {
  switch (code) {
    case engine::kOpLess:
      return engine::kOpGreater;
    case engine::kOpGreater:
      return engine::kOpLess;
    case engine::kOpLessEqual:
      return engine::kOpGreaterEqual;
    case engine::kOpGreaterEqual:
      return engine::kOpLessEqual;
    default:
      return code;
  }
}

}  // namespace

TTableJoin::TTableJoin(TSourceTable& owner, TSourceTable& target, engine::TExpTokenPtr condition,
                       uint8_t joinType)
    : JoinType(joinType), Condition(std::move(condition)), owner_(owner), target_(target) {}

void TTableJoin::AddCondition(engine::TExpTokenPtr condition, uint8_t joinType) {
  if (Condition == nullptr) {
    JoinType = joinType;
    Condition = std::move(condition);
    return;
  }
  engine::TExpTokenPtr link = engine::NewExpToken();
  link->Class = engine::kClassBinary;
  link->EngineType = engine::kTypeBoolean;
  const engine::TExpToken* linkedBy = condition->Parent;
  if (linkedBy != nullptr && engine::IsAndOr(*linkedBy)) {
    link->Code = linkedBy->Code;
    link->Text = linkedBy->Text;
  } else {
    link->Code = engine::kOpAnd;
    link->Text = "AND";
  }
  link->Left = std::move(Condition);
  link->Right = std::move(condition);
  Condition = std::move(link);
}

void SwapConditionSides(engine::TExpToken& condition) {
  if (condition.Class == engine::kClassUnary && condition.Code == engine::kOpNot) {
    if (condition.Left != nullptr) SwapConditionSides(*condition.Left);
  } else if (engine::IsAndOr(condition)) {
    if (condition.Left != nullptr) SwapConditionSides(*condition.Left);
    if (condition.Right != nullptr) SwapConditionSides(*condition.Right);
  } else if (engine::IsComparison(condition)) {
    std::swap(condition.Left, condition.Right);
    condition.Code = MirroredComparison(condition.Code);
  }
}

TSourceTable::TSourceTable(TDataQuery& owner) : owner_(owner) {}

TSourceTable::~TSourceTable() {
  Joins.clear();
  if (Directory != nullptr) Directory->Session().CloseDirectory(Directory, false);
}

void TSourceTable::SetTableName(std::string_view name) {
  const std::string normalized = engine::NormalizePathDelimiters(name);
  if (normalized == TableName) return;
  TableName = engine::ExtractBareFileName(normalized, kDataExtension);
  if (InMemory) {
    Database = kMemoryDatabase;
  } else if (!engine::HasPathPart(normalized)) {
    Database = owner_.Statement().Directory().GetDirectoryName();
  } else {
    const std::size_t slash = normalized.rfind(engine::kPathDelimiter);
    Database = engine::RemoveTrailingPathDelimiters(
        std::string_view(normalized).substr(0, slash == std::string::npos ? 0 : slash + 1));
  }
  if (CorrelationName.empty()) CorrelationName = TableName;
}

void TSourceTable::AddJoin(uint8_t joinType, engine::TExpTokenPtr condition, TSourceTable& target) {
  for (const std::unique_ptr<TTableJoin>& join : Joins) {
    if (&join->Target() == &target &&
        (join->JoinType == joinType || join->JoinType == kJoinUntyped)) {
      join->AddCondition(std::move(condition), joinType);
      return;
    }
  }
  Joins.push_back(std::make_unique<TTableJoin>(*this, target, std::move(condition), joinType));
}

void TSourceTable::SetJoinLevels() {
  for (const std::unique_ptr<TTableJoin>& join : Joins) {
    if (join->JoinType == kJoinUntyped) continue;
    join->Target().OrderNumber = static_cast<uint16_t>(OrderNumber + 1);
    join->Target().SetJoinLevels();
  }
}

bool TSourceTable::HasJoinTo(const TSourceTable& target) const {
  for (const std::unique_ptr<TTableJoin>& join : Joins) {
    if (join->JoinType != kJoinUntyped && &join->Target() == &target) return true;
  }
  return false;
}

}  // namespace tuvaro::sql
