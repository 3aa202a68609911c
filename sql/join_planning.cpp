// Join planning at analysis: the WHERE and ON conditions, joined by AND into one tree, are split
// into the conditions that join two tables (moved into TTableJoin objects), the conditions over
// several tables that are tested on every joined row, and the single-table conditions, which
// stay for the WHERE optimisation of each execution. The joins form a tree from the driving
// table, which the order numbers follow, so that every join's source is read before its target.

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

// The first comparison of an outer join's ON clause that links two tables, and those tables.
const engine::TExpToken* FirstOuterJoinComparison(const engine::TExpToken& node,
                                                  TSourceTable*& left, TSourceTable*& right) {
  if (IsNot(node)) return FirstOuterJoinComparison(*node.Left, left, right);
  if (engine::IsAndOr(node)) {
    const engine::TExpToken* found = FirstOuterJoinComparison(*node.Left, left, right);
    return found != nullptr ? found : FirstOuterJoinComparison(*node.Right, left, right);
  }
  if (!engine::IsComparison(node) || node.JoinKind < kJoinLeftOuter) return nullptr;
  const std::vector<TSourceTable*> leftTables = TablesOf(node.Left.get());
  const std::vector<TSourceTable*> rightTables = TablesOf(node.Right.get());
  if (leftTables.size() != 1 || rightTables.size() != 1 || leftTables[0] == rightTables[0]) {
    return nullptr;
  }
  left = leftTables[0];
  right = rightTables[0];
  return &node;
}

// Whether `node` is one of the conjuncts in `conjuncts`.
bool IsListed(const std::vector<const engine::TExpToken*>& conjuncts,
              const engine::TExpToken* node) {
  return std::find(conjuncts.begin(), conjuncts.end(), node) != conjuncts.end();
}

// Whether `wanted` is one of the conjuncts of the AND chain `node`.
bool HoldsConjunct(const engine::TExpToken& node, const engine::TExpToken* wanted) {
  if (&node == wanted) return true;
  if (node.Class != engine::kClassBinary || node.Code != engine::kOpAnd) return false;
  return HoldsConjunct(*node.Left, wanted) || HoldsConjunct(*node.Right, wanted);
}

// Makes a condition from an ON clause one of WHERE's.
void ClearJoinMarks(engine::TExpToken& node) {
  node.JoinMark = false;
  if (IsNot(node) || engine::IsAndOr(node)) ClearJoinMarks(*node.Left);
  if (engine::IsAndOr(node)) ClearJoinMarks(*node.Right);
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
  PlaceOuterJoinClauses();
  if (Condition != nullptr) UnmarkInnerConditionsOnNullRows(*Condition);
  PlaceRightJoinedGroupConditions();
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
    const bool leftMoved = ExtractRowConditions(node.Left);
    const bool rightMoved = ExtractRowConditions(node.Right);
    if (leftMoved && rightMoved) {
      slot.reset();
      return true;
    }
    if (leftMoved) ReplaceByOperand(slot, node.Right);
    if (rightMoved) ReplaceByOperand(slot, node.Left);
    return false;
  }
  if (TablesOf(&node).size() > 1) {
    MoveToRowCondition(slot);
    return true;
  }
  return engine::IsComparison(node) && ExtractComparison(slot);
}

void TDataQuery::PlaceRightJoinedGroupConditions() {
  for (const engine::TExpToken* conjunct : InnerJoinConjuncts) {
    // Only what is still in the condition tree: extraction may have moved or freed the rest.
    if (Condition == nullptr || !HoldsConjunct(*Condition, conjunct)) continue;
    const TOuterJoinClause* clause = RightJoinAfter(conjunct);
    if (clause == nullptr) continue;
    TTableJoin* join = JoinTo(*clause->Target);
    const std::vector<TSourceTable*> tables = TablesOf(conjunct);
    if (join == nullptr || join->JoinType != kJoinLeftOuter || tables.size() != 1 ||
        !clause->Target->JoinTreeHolds(*tables.front())) {
      continue;
    }
    engine::TExpTokenPtr part;
    if (!DetachConjunct(Condition, conjunct, clause->Target, part)) continue;
    part->Parent = nullptr;
    join->AddTreeCondition(std::move(part));
  }
}

const TDataQuery::TOuterJoinClause* TDataQuery::RightJoinAfter(
    const engine::TExpToken* conjunct) const {
  const auto listed = std::find(RightJoinedConjuncts.begin(), RightJoinedConjuncts.end(), conjunct);
  if (listed == RightJoinedConjuncts.end()) return nullptr;
  const auto at = static_cast<std::size_t>(listed - RightJoinedConjuncts.begin());
  for (const TOuterJoinClause& clause : OuterJoinClauses) {
    if (clause.RightJoinedEnd > at) return &clause;
  }
  return nullptr;
}

void TDataQuery::UnmarkInnerConditionsOnNullRows(engine::TExpToken& node) {
  if (node.Class == engine::kClassBinary && node.Code == engine::kOpAnd) {
    UnmarkInnerConditionsOnNullRows(*node.Left);
    UnmarkInnerConditionsOnNullRows(*node.Right);
    return;
  }
  // The ON clauses of a group a RIGHT JOIN NULL-extends choose the group's rows.
  if (!IsListed(InnerJoinConjuncts, &node) || IsListed(RightJoinedConjuncts, &node)) return;
  const std::vector<TSourceTable*> tables = TablesOf(&node);
  if (tables.size() == 1 && SuppliesNullRows(*tables.front())) ClearJoinMarks(node);
}

void TDataQuery::DropOuterJoinClause(const TSourceTable& target) {
  // The clause written first for the target is its own join's: a later RIGHT JOIN names the
  // table before it.
  const auto clause =
      std::find_if(OuterJoinClauses.begin(), OuterJoinClauses.end(),
                   [&target](const TOuterJoinClause& held) { return held.Target == &target; });
  if (clause == OuterJoinClauses.end()) return;
  // Its conditions are an inner join's now, also where they name a table that another outer
  // join of the group NULL-extends.
  InnerJoinConjuncts.insert(InnerJoinConjuncts.end(), clause->Conjuncts.begin(),
                            clause->Conjuncts.end());
  OuterJoinClauses.erase(clause);
}

void TDataQuery::PlaceOuterJoinClauses() {
  for (const TOuterJoinClause& clause : OuterJoinClauses) {
    TTableJoin* join = JoinTo(*clause.Target);
    if (join == nullptr) continue;
    if (join->JoinType == kJoinUntyped) join->JoinType = kJoinLeftOuter;
    if (join->JoinType != kJoinLeftOuter) continue;
    for (const engine::TExpToken* conjunct : clause.Conjuncts) {
      // Only what is still in the condition tree: extraction may have moved or freed the rest.
      engine::TExpTokenPtr part;
      if (Condition == nullptr || !DetachConjunct(Condition, conjunct, clause.Target, part)) {
        continue;
      }
      part->Parent = nullptr;
      // A condition on a table that an outer join below the target NULL-extends (a RIGHT JOIN's
      // on a table deeper in the chain before it) reads that table's row of each joined row of
      // the target's tree, its NULL row too.
      const std::vector<TSourceTable*> tables = TablesOf(part.get());
      if (tables.size() == 1 && clause.Target->JoinTreeHolds(*tables.front())) {
        join->AddTreeCondition(std::move(part));
      } else {
        join->AddCondition(std::move(part), kJoinLeftOuter);
      }
    }
  }
}

bool TDataQuery::DetachConjunct(engine::TExpTokenPtr& slot, const engine::TExpToken* wanted,
                                const TSourceTable* target, engine::TExpTokenPtr& part) {
  engine::TExpToken& node = *slot;
  if (&node == wanted) {
    const std::vector<TSourceTable*> tables = TablesOf(&node);
    // A condition on the target, or on a table of its group, filters its rows; the others
    // decide whether a row joins.
    if (tables.size() == 1 && target->InnerGroupHolds(*tables.front())) return false;
    if (tables.size() > 1) return false;
    part = std::move(slot);
    return true;
  }
  if (node.Class != engine::kClassBinary || node.Code != engine::kOpAnd) return false;
  for (const bool left : {true, false}) {
    engine::TExpTokenPtr& side = left ? node.Left : node.Right;
    // Only the AND right above the conjunct gives way to its other operand; the ANDs further up
    // keep both of theirs.
    const bool conjunctHere = side.get() == wanted;
    if (!DetachConjunct(side, wanted, target, part)) continue;
    if (conjunctHere) ReplaceByOperand(slot, left ? node.Right : node.Left);
    return true;
  }
  return false;
}

TTableJoin* TDataQuery::JoinTo(const TSourceTable& target) const {
  TTableJoin* untyped = nullptr;
  for (const std::unique_ptr<TSourceTable>& table : SourceTables) {
    for (const std::unique_ptr<TTableJoin>& join : table->Joins) {
      if (&join->Target() != &target) continue;
      if (join->JoinType != kJoinUntyped) return join.get();
      untyped = join.get();
    }
  }
  return untyped;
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
  if (node.Code != engine::kOpAnd) {
    const std::vector<TSourceTable*> tables = TablesOf(&node);
    TSourceTable* left = nullptr;
    TSourceTable* right = nullptr;
    // An outer join's ON clause over two tables is that join's condition as a whole, so that the
    // join keeps its rows. Any other NOT or OR over several tables holds no join condition: it is
    // tested on the joined rows, where it keeps its meaning.
    if (tables.size() == 2 && FirstOuterJoinComparison(node, left, right) != nullptr) {
      PlaceJoinCondition(slot, *left, *right, kJoinLeftOuter);
      return true;
    }
    if (tables.size() > 1 && (negation || !HasOuterJoinComparison(node))) {
      MoveToRowCondition(slot);
      return true;
    }
  }
  if (negation) {
    ExtractFrom(node.Left);
    return false;
  }
  const bool leftMoved = ExtractFrom(node.Left);
  const bool rightMoved = ExtractFrom(node.Right);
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
    PlaceJoinCondition(slot, *leftTables[0], *rightTables[0], node.JoinKind);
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
                                    TSourceTable& right, uint8_t joinMark) {
  // Plain WHERE conditions join like JOIN ... ON; a RIGHT JOIN's table already stands first.
  const uint8_t joinType =
      joinMark == kJoinLeftOuter || joinMark == kJoinRightOuter ? kJoinLeftOuter : kJoinInner;
  // A join shows a NULL-extended source row no target row, and a NULL-extended target row
  // to no source row; tested on the joined rows, the comparison meets the NULL as WHERE and IF()
  // meet it everywhere else (x2.k <> x1.k holds for x1's NULL row). Not so for the ON clauses
  // of a group that a RIGHT JOIN written later NULL-extends: they decide which rows the group
  // has before the RIGHT JOIN pairs them.
  if (joinType == kJoinInner && !IsListed(RightJoinedConjuncts, slot.get()) &&
      (SuppliesNullRows(left) || SuppliesNullRows(right))) {
    MoveToRowCondition(slot);
    return;
  }
  // A condition between two tables that inner joins already link closes a cycle of joins
  // (a.x = b.x AND b.y = c.y AND c.z = a.z): the joins stay a tree and it is tested per row.
  if (joinType == kJoinInner && !HasJoinOfType(left, right, kJoinInner) &&
      !HasJoinOfType(right, left, kJoinInner) && ConnectedByTypedJoins(left, right)) {
    MoveToRowCondition(slot);
    return;
  }
  bool reverse = false;
  if (left.HasJoinTo(right)) {
    reverse = false;
  } else if (right.HasJoinTo(left)) {
    reverse = true;
  } else if (left.OrderNumber > right.OrderNumber) {
    reverse = joinType == kJoinLeftOuter || !IsJoinTarget(left);
  } else {
    reverse = joinType == kJoinInner && IsJoinTarget(right) && !IsJoinTarget(left);
  }
  if (joinType == kJoinInner) reverse = ReachableInnerJoinDirection(left, right, reverse);
  TSourceTable& source = reverse ? right : left;
  TSourceTable& target = reverse ? left : right;
  if (reverse) SwapConditionSides(*slot);
  engine::TExpTokenPtr condition = std::move(slot);
  if (joinType == kJoinLeftOuter) {
    PlaceOuterJoin(std::move(condition), source, target, joinMark == kJoinRightOuter);
    return;
  }
  if (target.OrderNumber <= source.OrderNumber) {
    Renumber(target, static_cast<uint16_t>(source.OrderNumber + 1));
  }
  // Written after an outer join that NULL-extends the source, the inner join takes the
  // NULL-extended rows too, and a NULL matches nothing.
  TTableJoin& join = source.AddJoin(joinType, std::move(condition), target);
  if (SuppliesNullRows(source)) join.NeedsSourceRow = true;
  NotePlaced(join);
}

void TDataQuery::NotePlaced(TTableJoin& join) {
  if (join.PlacedAs == 0) join.PlacedAs = ++joinsPlaced_;
}

void TDataQuery::PlaceOuterJoin(engine::TExpTokenPtr condition, TSourceTable& source,
                                TSourceTable& target, bool rightJoin) {
  if (rightJoin && engine::IsComparison(*condition)) {
    // (a LEFT JOIN c ...) RIGHT JOIN b ON c.y = b.y: a row of a without c never meets b's
    // comparison, so a and c join as an inner pair that b reaches through c.
    for (const std::unique_ptr<TSourceTable>& other : SourceTables) {
      if (other.get() == &source) continue;
      for (const std::unique_ptr<TTableJoin>& join : other->Joins) {
        if (&join->Target() == &target && join->JoinType == kJoinLeftOuter) {
          join->JoinType = kJoinInner;
          DropOuterJoinClause(target);
        }
      }
    }
  }
  TSourceTable* root = &target;
  TSourceTable* parent = nullptr;
  TTableJoin* innerJoin = InnerJoinTo(target, parent);
  for (TSourceTable* above = parent; above != nullptr;) {
    root = above;
    if (InnerJoinTo(*root, above) == nullptr) break;
  }
  if (innerJoin != nullptr && HasJoinOfType(source, *root, kJoinLeftOuter)) {
    // The group's rows join source only together: the comparison is part of reaching target.
    innerJoin->AddCondition(std::move(condition), kJoinInner);
    return;
  }
  const bool rooted = innerJoin != nullptr;
  // A RIGHT JOIN's comparison may reach another table of the chain before it than the one
  // written last: the clause's other conditions go to the join that took the comparison.
  for (TOuterJoinClause& clause : OuterJoinClauses) {
    if (std::find(clause.Conjuncts.begin(), clause.Conjuncts.end(), condition.get()) !=
        clause.Conjuncts.end()) {
      clause.Target = &target;
    }
  }
  RootInnerJoinsAt(target);
  if (rooted || target.OrderNumber <= source.OrderNumber) {
    Renumber(target, static_cast<uint16_t>(std::max(target.OrderNumber, source.OrderNumber) + 1));
  }
  NotePlaced(source.AddJoin(kJoinLeftOuter, std::move(condition), target));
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
  // A link back to a table read earlier would close a loop through the typed joins. A table
  // that an outer join NULL-extends gives a link nothing but its NULL row then: the linked table
  // hangs from the driving table instead and pairs every row with every one of its own.
  for (const std::unique_ptr<TSourceTable>& table : SourceTables) {
    const bool suppliesNullRows = SuppliesNullRows(*table);
    std::erase_if(table->Joins,
                  [&table, suppliesNullRows](const std::unique_ptr<TTableJoin>& join) {
                    return join->JoinType == kJoinUntyped &&
                           (suppliesNullRows || join->Target().OrderNumber <= table->OrderNumber);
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
