/*
 * Opens the tables that a query names and links them into a tree of joins. A table's name settles
 * its database and must be set before Open, which takes a directory from the session and then a
 * cursor on it; the record buffer and field lookups need that cursor. AddJoin gathers conditions
 * into joins, SetJoinLevels numbers the tables by depth, and PrepareJoinConditions has the query
 * check the conditions. For the current rows of the other tables, BuildFilter turns a join's
 * condition into a filter on its target alone.
 */
#include "sql/source_table.h"

#include <algorithm>
#include <utility>

#include "engine/base/engine_error.h"
#include "engine/base/field_types.h"
#include "engine/base/path_names.h"
#include "engine/expressions/expression_tree.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_session.h"
#include "platform/exception_log.h"
#include "sql/condition_tables.h"
#include "sql/data_query.h"
#include "sql/query_statement.h"

namespace tuvaro::sql {

TTableJoin::TTableJoin(TSourceTable& owner, TSourceTable& target, engine::TExpTokenPtr condition,
                       uint8_t joinType)
    : JoinType(joinType), Condition(std::move(condition)), owner_(owner), target_(target) {}

// The type has to be settled before Combine fills Condition, as an empty Condition is what marks a
// join still free to take one.
void TTableJoin::AddCondition(engine::TExpTokenPtr condition, uint8_t joinType) {
  if (Condition == nullptr) JoinType = joinType;
  Combine(Condition, std::move(condition));
}

void TTableJoin::AddTreeCondition(engine::TExpTokenPtr condition) {
  Combine(TreeCondition, std::move(condition));
}

// Takes ownership of `condition`, which may be null only while `tree` is empty. The Parent link is
// cleared on this path because it points into the tree the condition came from.
void TTableJoin::Combine(engine::TExpTokenPtr& tree, engine::TExpTokenPtr condition) {
  if (tree == nullptr) {
    tree = std::move(condition);
    if (tree != nullptr) tree->Parent = nullptr;
    return;
  }
  engine::TExpTokenPtr link = engine::NewExpToken();
  link->Class = engine::kClassBinary;
  link->EngineType = engine::kTypeBoolean;
  // The operator is read from the old parent before the links are changed below. With "a.x = b.x"
  // in place, a new "a.y = b.y" that stood under an OR gives "a.x = b.x OR a.y = b.y"; without
  // such a parent the link is AND.
  const engine::TExpToken* linkedBy = condition->Parent;
  if (linkedBy != nullptr && engine::IsAndOr(*linkedBy)) {
    link->Code = linkedBy->Code;
    link->Text = linkedBy->Text;
  } else {
    link->Code = engine::kOpAnd;
    link->Text = "AND";
  }
  link->Left = std::move(tree);
  link->Right = std::move(condition);
  // The tree the condition came from may be freed; the links now lead to this join's tree.
  link->Left->Parent = link.get();
  link->Right->Parent = link.get();
  tree = std::move(link);
}

namespace {

// Copies the parts of a join condition into the target's filter (see TTableJoin::BuildFilter).
class TJoinFilterBuilder {
 public:
  TJoinFilterBuilder(const TSourceTable& target, const TConstantFolder& fold)
      : target_(target), fold_(fold) {}

  // Descends through NOT, AND and OR to the single conditions. A part that does not read the
  // target becomes a constant, at any level. For a target c and a current o.Id of 7, "o.Id <
  // c.OrderId" becomes "c.OrderId > 7".
  engine::TExpTokenPtr Condition(const engine::TExpToken& node, engine::TExpToken* parent) const {
    if (!RefersToTable(&node, target_)) return Folded(node, node, parent);
    if (IsNot(node) || engine::IsAndOr(node)) {
      engine::TExpTokenPtr copy = NodeCopy(node, parent);
      copy->Left = Condition(*node.Left, copy.get());
      if (node.Right != nullptr) copy->Right = Condition(*node.Right, copy.get());
      return copy;
    }
    if (engine::IsComparison(node)) {
      const bool targetLeft = RefersToTable(node.Left.get(), target_);
      const bool targetRight = RefersToTable(node.Right.get(), target_);
      // Only a comparison with the target on exactly one side is turned round. When both sides
      // read it, the copy below keeps their order and folds just the inner parts that do not.
      if (targetLeft != targetRight) {
        const engine::TExpToken& targetSide = targetLeft ? *node.Left : *node.Right;
        const engine::TExpToken& otherSide = targetLeft ? *node.Right : *node.Left;
        engine::TExpTokenPtr copy = NodeCopy(node, parent);
        if (!targetLeft) copy->Code = MirroredComparison(copy->Code);
        copy->Left = TargetSide(targetSide, copy.get());
        // The target's side serves as the model, so the value is converted to the type it is
        // compared with.
        copy->Right = Folded(targetSide, otherSide, copy.get());
        return copy;
      }
    }
    return TargetSide(node, parent);
  }

 private:
  // A part that reads the target: copied, with every operand that does not read it folded.
  engine::TExpTokenPtr TargetSide(const engine::TExpToken& node, engine::TExpToken* parent) const {
    // The largest part free of the target is folded in one go: in "c.Qty + o.Min * 2" with o.Min
    // at 5, the product becomes the constant 10 and c.Qty stays.
    if (!RefersToTable(&node, target_)) return Folded(node, node, parent);
    engine::TExpTokenPtr copy = NodeCopy(node, parent);
    if (node.Left != nullptr) copy->Left = TargetSide(*node.Left, copy.get());
    if (node.Right != nullptr) copy->Right = TargetSide(*node.Right, copy.get());
    // Resizing first keeps each argument at its index, with empty slots left empty.
    copy->Arguments.resize(node.Arguments.size());
    for (std::size_t i = 0; i < node.Arguments.size(); ++i) {
      if (node.Arguments[i] != nullptr) {
        copy->Arguments[i] = TargetSide(*node.Arguments[i], copy.get());
      }
    }
    return copy;
  }

  engine::TExpTokenPtr Folded(const engine::TExpToken& model, const engine::TExpToken& expression,
                              engine::TExpToken* parent) const {
    // A sub-select stays itself: IN asks its result about each record.
    if (expression.Class == engine::kClassConstant || expression.Class == engine::kClassSubSelect) {
      return NodeCopy(expression, parent);
    }
    engine::TExpTokenPtr constant = fold_(model, expression);
    constant->Parent = parent;
    return constant;
  }

  static engine::TExpTokenPtr NodeCopy(const engine::TExpToken& node, engine::TExpToken* parent) {
    engine::TExpTokenPtr copy = engine::NewExpToken();
    copy->Assign(node);
    copy->Parent = parent;
    return copy;
  }

  // Both are references, so a builder must not outlive them; BuildFilter uses it as a temporary.
  const TSourceTable& target_;
  const TConstantFolder& fold_;
};

}  // namespace

// Condition must be set. It is copied and not changed, so the filter can be built again for the
// next rows.
TPlannedFilter TTableJoin::BuildFilter(const TConstantFolder& fold) const {
  return {TJoinFilterBuilder(target_, fold).Condition(*Condition, nullptr), true};
}

// The meaning stays the same: "NOT (a.x < b.y)" becomes "NOT (b.y > a.x)". Swapped operands remain
// under the same node, so their Parent links still hold.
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

// The order matters: the cursors work on the directory and have to go before the session closes
// it. Directory is null when Open never got that far.
TSourceTable::~TSourceTable() {
  Joins.clear();
  RecordBuffer.clear();
  indexCursor_.reset();
  Cursor.reset();
  if (Directory != nullptr) Directory->Session().CloseDirectory(Directory, false);
}

void TSourceTable::SetTableName(std::string_view name) {
  if (IsOpen()) return;
  const std::string normalized = engine::NormalizePathDelimiters(name);
  if (normalized == TableName) return;
  // For "archive/orders.DAT" the table becomes "orders" and the database "archive".
  TableName = engine::ExtractBareFileName(normalized, kDataExtension);
  const engine::TDataDirectory& statementDirectory = owner_.Statement().Directory();
  // The in-memory database has no folder; its bare names are its own tables, not files of the
  // process's working folder.
  if (!InMemory && !engine::HasPathPart(normalized) && statementDirectory.Directory().empty()) {
    InMemory = true;
  }
  if (InMemory) {
    Database = kMemoryDatabase;
  } else if (!engine::HasPathPart(normalized)) {
    Database = statementDirectory.GetDirectoryName();
  } else {
    const std::size_t slash = normalized.rfind(engine::kPathDelimiter);
    Database = engine::RemoveTrailingPathDelimiters(
        std::string_view(normalized).substr(0, slash == std::string::npos ? 0 : slash + 1));
  }
  if (CorrelationName.empty()) CorrelationName = TableName;
}

void TSourceTable::SetCorrelationName(std::string_view name) {
  if (!IsOpen()) CorrelationName = name;
}

void TSourceTable::Open(const engine::TPasswordCallback& passwordCallback, bool writable) {
  engine::TDataSession& session = owner_.Statement().Directory().Session();
  // A directory left by an earlier Open is used again, so one table never holds two.
  if (Directory == nullptr) {
    Directory = InMemory ? session.OpenDirectory(kMemoryDatabase, "", false)
                         : session.OpenDirectory("", Database, false);
  }
  // The cursor is stored before it opens, so after a failure the destructor still releases it,
  // while IsOpen stays false.
  Cursor = NewCursor(writable);
  Cursor->SetPasswordCallback(passwordCallback);
  platform::RunOrUndo([&] { Cursor->Open(); }, [&] { Cursor->SetPasswordCallback(nullptr); });
  Cursor->SetPasswordCallback(nullptr);
}

std::unique_ptr<engine::TDataCursor> TSourceTable::NewCursor(bool writable) const {
  auto cursor = std::make_unique<engine::TDataCursor>(*Directory);
  cursor->SetTableName(TableName);
  cursor->SetReadOnly(!writable);
  cursor->SetExclusive(false);
  cursor->SetInMemory(InMemory);
  cursor->SetQuerySource(true);
  return cursor;
}

void TSourceTable::AllocRecordBuffer() {
  RecordSize = Cursor->GetRecordSize();
  RecordBuffer.assign(RecordSize, 0);
}

uint16_t TSourceTable::FieldNumberOf(std::string_view name) const {
  return Cursor->FieldNumberOf(name);
}

// When there are no fields, both output arguments are left as they were.
bool TSourceTable::GetFirstField(uint16_t& fieldNumber, std::string& name) const {
  if (Cursor->GetFieldCount() == 0) return false;
  const engine::TFieldDescriptor& field = Cursor->GetFieldDef(1);
  fieldNumber = field.Number;
  name = field.Name;
  return true;
}

TTableJoin& TSourceTable::AddJoin(uint8_t joinType, engine::TExpTokenPtr condition,
                                  TSourceTable& target) {
  // Tables are compared by identity, not name, so two references to one table in a self-join stay
  // apart. Joins are separate heap objects, and the returned reference stays valid when the list
  // grows.
  for (const std::unique_ptr<TTableJoin>& join : Joins) {
    if (&join->Target() == &target &&
        (join->JoinType == joinType || join->JoinType == kJoinUntyped)) {
      join->AddCondition(std::move(condition), joinType);
      return *join;
    }
  }
  return *Joins.emplace_back(
      std::make_unique<TTableJoin>(*this, target, std::move(condition), joinType));
}

void TSourceTable::SetJoinLevels() { SetJoinLevelsBelow(owner_.SourceTables.size()); }

// Numbers count on from this table's own, which must be set beforehand: 1 gives 2 for its targets
// and 3 for theirs. Two tables joined to each other start with two levels, reach 0 on the third
// step and raise the error instead of recursing without end.
void TSourceTable::SetJoinLevelsBelow(std::size_t levelsLeft) {
  for (const std::unique_ptr<TTableJoin>& join : Joins) {
    if (join->JoinType == kJoinUntyped) continue;
    TSourceTable& target = join->Target();
    // A tree of n tables is at most n levels deep; deeper, the joins run in a circle.
    if (levelsLeft == 0) {
      engine::TEngineErrorTexts texts;
      texts.Message = "Internal join error - table correlation name \"" + target.CorrelationName +
                      "\" is target of multiple join conditions in WHERE or JOIN clause";
      engine::SignalEngineError(engine::VDB_SQLPARSE, std::move(texts));
    }
    target.OrderNumber = static_cast<uint16_t>(OrderNumber + 1);
    target.SetJoinLevelsBelow(levelsLeft - 1);
  }
}

// The condition of an untyped join is passed over, but a tree condition is checked whatever the
// join's type.
void TSourceTable::PrepareJoinConditions() {
  for (const std::unique_ptr<TTableJoin>& join : Joins) {
    if (join->JoinType != kJoinUntyped && join->Condition != nullptr) {
      owner_.CheckCondition(*join->Condition);
    }
    if (join->TreeCondition != nullptr) owner_.CheckCondition(*join->TreeCondition);
  }
}

// Untyped joins are followed too, unlike in HasJoinTo, which looks only at direct typed joins. The
// recursion has no depth limit, so it relies on the joins not forming a circle.
bool TSourceTable::JoinTreeHolds(const TSourceTable& table) const {
  if (this == &table) return true;
  return std::any_of(Joins.begin(), Joins.end(),
                     [&table](const auto& join) { return join->Target().JoinTreeHolds(table); });
}

bool TSourceTable::HasJoinTo(const TSourceTable& target) const {
  for (const std::unique_ptr<TTableJoin>& join : Joins) {
    if (join->JoinType != kJoinUntyped && &join->Target() == &target) return true;
  }
  return false;
}

}  // namespace tuvaro::sql
