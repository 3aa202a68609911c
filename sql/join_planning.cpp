// Join planning at analysis. A query of inner joins alone: the WHERE and ON conditions, joined by
// AND into one tree, are split into the conditions that join two tables (moved into TTableJoin
// objects), the conditions over several tables that are tested on every joined row, and the
// single-table conditions, which stay for the WHERE optimisation of each execution; the joins
// form a tree from the driving table, which the order numbers follow, so that every join's source
// is read before its target. A query with an outer join joins its tables in the order written
// (PlanWrittenJoins), where each ON clause decides over the rows joined before it; only the chains
// that commas join may swap, so that a WHERE equi-join finds a table's rows by a lookup.

#include <algorithm>
#include <string>
#include <utility>

#include "engine/base/field_types.h"
#include "engine/expressions/expression_tree.h"
#include "sql/condition_tables.h"
#include "sql/data_query.h"

namespace tuvaro::sql {
namespace {

bool HasJoinOfType(const TSourceTable& from, const TSourceTable& to, uint8_t joinType) {
  return std::any_of(from.Joins.begin(), from.Joins.end(), [&](const auto& join) {
    return &join->Target() == &to && join->JoinType == joinType;
  });
}

void ReplaceByOperand(engine::TExpTokenPtr& slot, engine::TExpTokenPtr& operand) {
  engine::TExpTokenPtr kept = std::move(operand);
  kept->Parent = slot->Parent;
  slot = std::move(kept);
}

}  // namespace

void TDataQuery::BuildDefaultJoins() {
  for (std::size_t i = 0; i + 1 < SourceTables.size(); ++i) {
    SourceTables[i]->AddJoin(kJoinUntyped, nullptr, *SourceTables[i + 1]);
  }
}

void TDataQuery::ExtractJoinConditions() {
  if (Condition == nullptr) return;
  ResolveConditionColumns(nullptr, *Condition);
  ExtractFrom(Condition);
}

void TDataQuery::PlanWrittenJoins() {
  if (Condition != nullptr) ResolveConditionColumns(nullptr, *Condition);
  std::vector<TSourceTable*> written;
  for (const std::unique_ptr<TSourceTable>& table : SourceTables) written.push_back(table.get());
  std::sort(written.begin(), written.end(),
            [](const TSourceTable* a, const TSourceTable* b) { return a->Position < b->Position; });
  // A comma ends a chain of joins: the chains join every row of each other, and a RIGHT JOIN
  // keeps its table's rows beside its own chain's rows only.
  TSourceTable* first = nullptr;
  TSourceTable* chain = written.front();
  const auto endChain = [&first, &chain] {
    if (first == nullptr) {
      first = chain;
    } else {
      first->AddJoin(kJoinInner, nullptr, *chain);
    }
  };
  for (std::size_t i = 1; i < written.size(); ++i) {
    TSourceTable& table = *written[i];
    const auto clause = std::find_if(WrittenJoins.begin(), WrittenJoins.end(),
                                     [&table](const auto& join) { return join.Table == &table; });
    if (clause == WrittenJoins.end()) {
      endChain();
      chain = &table;
      continue;
    }
    engine::TExpTokenPtr on = DetachOnCondition(clause->OnCondition);
    if (clause->JoinType != kJoinRightOuter) {
      // The new table reads the rows of every table before it, each positioned by the time the
      // walk reaches this join: its ON condition filters its rows.
      chain->AddJoin(clause->JoinType, std::move(on), table);
      continue;
    }
    // A RIGHT JOIN keeps each of its table's rows once: the rows joined so far are one group that
    // a row takes where the ON condition holds, else a NULL row. Over one table alone the ON
    // condition filters that table; over a group it tests each of the group's joined rows.
    if (chain->Joins.empty()) {
      table.AddJoin(kJoinLeftOuter, std::move(on), *chain);
    } else {
      TTableJoin& group = table.AddJoin(kJoinLeftOuter, nullptr, *chain);
      if (on != nullptr) group.AddTreeCondition(std::move(on));
    }
    chain = &table;
  }
  endChain();
  Renumber(*first, 1);
  if (Condition != nullptr) ExtractRowConditions(Condition);
}

engine::TExpTokenPtr TDataQuery::DetachOnCondition(const engine::TExpToken* wanted) {
  // Each clause's condition is ANDed to those before it: down the left operands of the chain.
  for (engine::TExpTokenPtr* slot = &Condition; *slot != nullptr;) {
    engine::TExpToken& node = **slot;
    if (&node == wanted) {
      engine::TExpTokenPtr detached = std::move(*slot);
      detached->Parent = nullptr;
      return detached;
    }
    if (node.Class != engine::kClassBinary || node.Code != engine::kOpAnd) break;
    for (const bool left : {false, true}) {
      engine::TExpTokenPtr& side = left ? node.Left : node.Right;
      if (side.get() != wanted) continue;
      engine::TExpTokenPtr detached = std::move(side);
      ReplaceByOperand(*slot, left ? node.Right : node.Left);
      detached->Parent = nullptr;
      return detached;
    }
    slot = &node.Left;
  }
  SignalSqlError(
      "Internal join error attempting to validate table correlation names involved in join");
}

bool TDataQuery::ExtractRowConditions(engine::TExpTokenPtr& slot) {
  engine::TExpToken& node = *slot;
  if (node.Class == engine::kClassBinary && node.Code == engine::kOpAnd) {
    return ExtractFromBothOperands(slot, &TDataQuery::ExtractRowConditions);
  }
  if (TablesOf(&node).size() > 1) {
    if (!JoinByWhereComparison(slot)) MoveToRowCondition(slot);
    return true;
  }
  return engine::IsComparison(node) && ExtractComparison(slot);
}

bool TDataQuery::JoinByWhereComparison(engine::TExpTokenPtr& slot) {
  engine::TExpToken& node = *slot;
  std::vector<TSourceTable*> tables = TablesOf(&node);
  if (tables.size() != 2) return false;
  if (engine::IsComparison(node)) {
    const std::vector<TSourceTable*> left = TablesOf(node.Left.get());
    const std::vector<TSourceTable*> right = TablesOf(node.Right.get());
    if (left.size() != 1 || right.size() != 1) return false;
    tables = {left.front(), right.front()};
  }
  // Tested per joined row it leaves a comma's join a cross product; in the join it finds the
  // target's rows through an index or a lookup, as it does in a query of inner joins alone. The
  // join decides the rows of its target for each row of the tables read before it, just as the
  // condition would decide the joined rows: the other table may stand on its NULL row, whose
  // NULL values the join compares as the condition does. Only the target must be a table whose
  // rows every joined row holds: a NULL-extended target would keep the row the condition drops.
  // A join that the tables have already comes first; only then may another chain drive.
  for (const bool rerooting : {false, true}) {
    for (const bool reverse : {false, true}) {
      TSourceTable& source = *tables[reverse ? 1 : 0];
      TSourceTable& target = *tables[reverse ? 0 : 1];
      if (SuppliesNullRows(target)) continue;
      if (rerooting && !DriveFromChainOf(source, target)) continue;
      TSourceTable* owner = nullptr;
      TTableJoin* join = InnerJoinTo(target, owner);
      if (join == nullptr || !ReadBeforeJoin(source, *join)) continue;
      // A comparison reads from the source to the target; other conditions keep their parts
      // as written, which the join's filter reads either way round.
      if (reverse && engine::IsComparison(node)) SwapConditionSides(node);
      join->AddCondition(std::move(slot), kJoinInner);
      return true;
    }
  }
  return false;
}

bool TDataQuery::DriveFromChainOf(TSourceTable& source, TSourceTable& driving) {
  // The changed table of an UPDATE or DELETE keeps driving.
  if (Kind != kStatementSelect || IsJoinTarget(driving)) return false;
  // The chains that commas join hang from the driving table by joins without a condition: a
  // cross product, which either side may drive. The chain that reaches `source` drives instead,
  // so that `driving` is read for each of its joined rows.
  TSourceTable* chain = &source;
  TSourceTable* owner = nullptr;
  TTableJoin* comma = JoinInto(*chain, owner);
  while (comma != nullptr && owner != &driving) {
    chain = owner;
    comma = JoinInto(*chain, owner);
  }
  if (comma == nullptr || comma->JoinType != kJoinInner || comma->Condition != nullptr ||
      comma->TreeCondition != nullptr || !ReadsOnlyItsOwnTables(*chain)) {
    return false;
  }
  ReverseJoin(driving, *comma);
  Renumber(*chain, 1);
  return true;
}

bool TDataQuery::ReadsOnlyItsOwnTables(const TSourceTable& root) const {
  for (const std::unique_ptr<TTableJoin>& join : root.Joins) {
    for (const engine::TExpToken* condition : {join->Condition.get(), join->TreeCondition.get()}) {
      const std::vector<TSourceTable*> named = TablesOf(condition);
      if (!std::all_of(named.begin(), named.end(),
                       [&root](const TSourceTable* table) { return root.JoinTreeHolds(*table); })) {
        return false;
      }
    }
    if (!ReadsOnlyItsOwnTables(join->Target())) return false;
  }
  return true;
}

TTableJoin* TDataQuery::JoinInto(const TSourceTable& table, TSourceTable*& owner) const {
  for (const std::unique_ptr<TSourceTable>& candidate : SourceTables) {
    for (const std::unique_ptr<TTableJoin>& join : candidate->Joins) {
      if (&join->Target() == &table) {
        owner = candidate.get();
        return join.get();
      }
    }
  }
  return nullptr;
}

bool TDataQuery::ReadBeforeJoin(const TSourceTable& table, const TTableJoin& join) const {
  for (const TTableJoin* down = &join; down != nullptr;) {
    const TSourceTable& owner = down->Owner();
    if (&owner == &table) return true;
    for (const std::unique_ptr<TTableJoin>& before : owner.Joins) {
      if (before.get() == down) break;
      if (before->Target().JoinTreeHolds(table)) return true;
    }
    TSourceTable* above = nullptr;
    down = InnerJoinTo(owner, above);
  }
  return false;
}

bool TDataQuery::ExtractFrom(engine::TExpTokenPtr& slot) {
  engine::TExpToken& node = *slot;
  if (IsNot(node) || engine::IsAndOr(node)) return ExtractLogical(slot);
  if (engine::IsComparison(node)) return ExtractComparison(slot);
  const bool callOrPredicate =
      node.Class == engine::kClassFunction || node.Class == engine::kClassPredicate;
  if (callOrPredicate && TablesOf(&node).size() > 1) {
    MoveToRowCondition(slot);
    return true;
  }
  return false;
}

bool TDataQuery::ExtractLogical(engine::TExpTokenPtr& slot) {
  engine::TExpToken& node = *slot;
  const bool negation = IsNot(node);
  // A NOT or OR over several tables holds no join condition: it is tested on the joined rows,
  // where it keeps its meaning.
  if (node.Code != engine::kOpAnd && TablesOf(&node).size() > 1) {
    MoveToRowCondition(slot);
    return true;
  }
  if (negation) {
    ExtractFrom(node.Left);
    return false;
  }
  return ExtractFromBothOperands(slot, &TDataQuery::ExtractFrom);
}

bool TDataQuery::ExtractFromBothOperands(engine::TExpTokenPtr& slot, TExtraction extract) {
  engine::TExpToken& node = *slot;
  const bool leftMoved = (this->*extract)(node.Left);
  const bool rightMoved = (this->*extract)(node.Right);
  if (leftMoved && rightMoved) {
    slot.reset();
    return true;
  }
  if (leftMoved) ReplaceByOperand(slot, node.Right);
  if (rightMoved) ReplaceByOperand(slot, node.Left);
  return false;
}

bool TDataQuery::ExtractComparison(engine::TExpTokenPtr& slot) {
  engine::TExpToken& node = *slot;
  const bool leftColumns = engine::FindFirstColumnToken(node.Left.get()) != nullptr;
  const bool rightColumns = engine::FindFirstColumnToken(node.Right.get()) != nullptr;
  if (leftColumns && rightColumns) {
    if (!SeveralTables) return false;
    const std::vector<TSourceTable*> leftTables = TablesOf(node.Left.get());
    const std::vector<TSourceTable*> rightTables = TablesOf(node.Right.get());
    if (leftTables.size() > 1 || rightTables.size() > 1) {
      SignalSqlError(
          "The join condition cannot contain multiple table correlation names in either the left "
          "or right operand in WHERE or JOIN clause");
    }
    if (leftTables.empty() || rightTables.empty()) {
      SignalSqlError(
          "Internal join error attempting to validate table correlation names involved in join");
    }
    if (leftTables[0] == rightTables[0]) return false;
    PlaceJoinCondition(slot, *leftTables[0], *rightTables[0]);
    return true;
  }
  if (rightColumns) {
    std::swap(node.Left, node.Right);
    node.Code = MirroredComparison(node.Code);
  }
  // One side over several tables (a.x + b.x = 7) is no join and no filter: tested per row.
  if (SeveralTables && TablesOf(node.Left.get()).size() > 1) {
    MoveToRowCondition(slot);
    return true;
  }
  return false;
}

void TDataQuery::MoveToRowCondition(engine::TExpTokenPtr& slot) {
  engine::TExpTokenPtr condition = std::move(slot);
  PerRowConditionPresent = true;
  if (PerRowCondition == nullptr) {
    condition->Parent = nullptr;
    PerRowCondition = std::move(condition);
    return;
  }
  engine::TExpTokenPtr both = engine::NewExpToken();
  both->Class = engine::kClassBinary;
  both->Code = engine::kOpAnd;
  both->Text = "AND";
  both->EngineType = engine::kTypeBoolean;
  both->Left = std::move(PerRowCondition);
  both->Right = std::move(condition);
  both->Left->Parent = both.get();
  both->Right->Parent = both.get();
  PerRowCondition = std::move(both);
}

void TDataQuery::PlaceJoinCondition(engine::TExpTokenPtr& slot, TSourceTable& left,
                                    TSourceTable& right) {
  // A condition between two tables that inner joins already link closes a cycle of joins
  // (a.x = b.x AND b.y = c.y AND c.z = a.z): the joins stay a tree and it is tested per row.
  if (!HasJoinOfType(left, right, kJoinInner) && !HasJoinOfType(right, left, kJoinInner) &&
      ConnectedByTypedJoins(left, right)) {
    MoveToRowCondition(slot);
    return;
  }
  bool reverse = false;
  if (left.HasJoinTo(right)) {
    reverse = false;
  } else if (right.HasJoinTo(left)) {
    reverse = true;
  } else if (left.OrderNumber > right.OrderNumber) {
    reverse = !IsJoinTarget(left);
  } else {
    reverse = IsJoinTarget(right) && !IsJoinTarget(left);
  }
  reverse = ReachableInnerJoinDirection(left, right, reverse);
  TSourceTable& source = reverse ? right : left;
  TSourceTable& target = reverse ? left : right;
  if (reverse) SwapConditionSides(*slot);
  if (target.OrderNumber <= source.OrderNumber) {
    Renumber(target, static_cast<uint16_t>(source.OrderNumber + 1));
  }
  source.AddJoin(kJoinInner, std::move(slot), target);
}

bool TDataQuery::ReachableInnerJoinDirection(TSourceTable& left, TSourceTable& right,
                                             bool reverse) {
  TSourceTable& source = reverse ? right : left;
  TSourceTable& target = reverse ? left : right;
  if (source.HasJoinTo(target) || !IsJoinTarget(target)) return reverse;
  // Both tables are reached already, each from its own group of joins (a chain written out of
  // order: c.y = d.x AND a.y = b.x AND b.y = c.x). The target's group turns round to hang from
  // the target, which only inner joins allow; else the source's group does, and the join runs
  // the other way. A group reached through an outer join keeps its shape: a table is the target
  // of one join only.
  for (TSourceTable* table : {&target, &source}) {
    if (!InnerJoinsLeadToARoot(*table)) continue;
    RootInnerJoinsAt(*table);
    Renumber(*table, table->OrderNumber);
    return table == &target ? reverse : !reverse;
  }
  return reverse;
}

bool TDataQuery::InnerJoinsLeadToARoot(const TSourceTable& table) const {
  const TSourceTable* current = &table;
  for (std::size_t steps = 0; steps < SourceTables.size(); ++steps) {
    TSourceTable* parent = nullptr;
    if (InnerJoinTo(*current, parent) == nullptr) return !IsJoinTarget(*current);
    current = parent;
  }
  return false;
}

bool TDataQuery::ConnectedByTypedJoins(const TSourceTable& from, const TSourceTable& to) const {
  std::vector<const TSourceTable*> reached{&from};
  for (std::size_t i = 0; i < reached.size(); ++i) {
    for (const std::unique_ptr<TSourceTable>& source : SourceTables) {
      for (const std::unique_ptr<TTableJoin>& join : source->Joins) {
        if (join->JoinType == kJoinUntyped) continue;
        const TSourceTable* other = nullptr;
        if (source.get() == reached[i]) other = &join->Target();
        if (&join->Target() == reached[i]) other = source.get();
        if (other == nullptr || std::find(reached.begin(), reached.end(), other) != reached.end()) {
          continue;
        }
        if (other == &to) return true;
        reached.push_back(other);
      }
    }
  }
  return false;
}

void TDataQuery::Renumber(TSourceTable& table, uint16_t number) const {
  table.OrderNumber = number;
  table.SetJoinLevels();
}

bool TDataQuery::IsJoinTarget(const TSourceTable& table) const {
  return std::any_of(SourceTables.begin(), SourceTables.end(),
                     [&table](const auto& source) { return source->HasJoinTo(table); });
}

bool TDataQuery::SuppliesNullRows(const TSourceTable& table) const {
  for (const std::unique_ptr<TSourceTable>& source : SourceTables) {
    for (const std::unique_ptr<TTableJoin>& join : source->Joins) {
      if (&join->Target() != &table || join->JoinType == kJoinUntyped) continue;
      if (join->JoinType == kJoinLeftOuter || SuppliesNullRows(*source)) return true;
    }
  }
  return false;
}

void TDataQuery::SortSourceTables() {
  std::stable_sort(SourceTables.begin(), SourceTables.end(),
                   [](const auto& a, const auto& b) { return a->OrderNumber < b->OrderNumber; });
  RenumberInListOrder();
}

void TDataQuery::RenumberInListOrder() {
  uint16_t orderNumber = 0;
  for (const std::unique_ptr<TSourceTable>& table : SourceTables)
    table->OrderNumber = ++orderNumber;
  FirstSourceTable = SourceTables.empty() ? nullptr : SourceTables.front().get();
}

void TDataQuery::CheckJoins() {
  for (const std::unique_ptr<TSourceTable>& table : SourceTables) {
    std::vector<std::unique_ptr<TTableJoin>>& joins = table->Joins;
    for (std::size_t i = joins.size(); i-- > 0;) {
      const TTableJoin& join = *joins[i];
      const TSourceTable& target = join.Target();
      const bool otherTypedJoin =
          std::any_of(SourceTables.begin(), SourceTables.end(), [&](const auto& source) {
            return std::any_of(source->Joins.begin(), source->Joins.end(), [&](const auto& other) {
              return other.get() != &join && other->JoinType != kJoinUntyped &&
                     &other->Target() == &target;
            });
          });
      if (!otherTypedJoin) {
        if (join.JoinType == kJoinUntyped && target.OrderNumber == 1) {
          joins.erase(joins.begin() + static_cast<std::ptrdiff_t>(i));
        }
      } else if (join.JoinType == kJoinUntyped) {
        joins.erase(joins.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        SignalSqlError("Internal join error - table correlation name \"" + target.CorrelationName +
                       "\" is target of multiple join conditions in WHERE or JOIN clause");
      }
    }
  }
  LinkUnjoinedTables();
}

void TDataQuery::LinkUnjoinedTables() {
  if (SourceTables.empty()) return;
  // A link back to a table read earlier would close a loop through the typed joins.
  for (const std::unique_ptr<TSourceTable>& table : SourceTables) {
    std::erase_if(table->Joins, [&table](const std::unique_ptr<TTableJoin>& join) {
      return join->JoinType == kJoinUntyped && join->Target().OrderNumber <= table->OrderNumber;
    });
  }
  TSourceTable& driving = *SourceTables.front();
  for (std::size_t i = 1; i < SourceTables.size(); ++i) {
    TSourceTable& table = *SourceTables[i];
    const bool joined =
        std::any_of(SourceTables.begin(), SourceTables.end(), [&table](const auto& source) {
          return std::any_of(source->Joins.begin(), source->Joins.end(),
                             [&table](const auto& join) { return &join->Target() == &table; });
        });
    if (!joined) driving.AddJoin(kJoinUntyped, nullptr, table);
  }
}

void TDataQuery::CheckConditions() {
  if (Condition != nullptr) CheckCondition(*Condition);
  if (PerRowCondition != nullptr) CheckCondition(*PerRowCondition);
  for (const std::unique_ptr<TSourceTable>& table : SourceTables) table->PrepareJoinConditions();
}

}  // namespace tuvaro::sql
