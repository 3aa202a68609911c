// Planning at each execution: the single-table conditions that analysis left in the condition
// tree become filters on their tables' cursors where the engine can apply them, or parts of the
// residual condition tested on every joined row; between the two passes a smaller table may be
// made the driving table. The condition tree itself stays whole for the next execution.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/field_types.h"
#include "engine/expressions/expression_tree.h"
#include "sql/condition_tables.h"
#include "sql/data_query.h"
#include "sql/query_statement.h"

namespace tuvaro::sql {
namespace {

[[noreturn]] void SignalTableFilterError() {
  engine::TEngineErrorTexts texts;
  texts.Message = "Internal table filter error";
  engine::SignalEngineError(engine::VDB_SQLPARSE, std::move(texts));
}

// The one table of a part of a condition; nullptr when it reads none.
TSourceTable* OnlyTableOf(const engine::TExpToken* node) {
  const std::vector<TSourceTable*> tables = TablesOf(node);
  if (tables.size() > 1) SignalTableFilterError();
  return tables.empty() ? nullptr : tables.front();
}

// Whether every node of a condition's NOT, AND and OR frame is `onClause`'s kind: all from ON
// clauses, or all from WHERE. The AND that joins one clause to the next belongs to neither, so
// two ON clauses joined by it are no one condition with a WHERE part beside them.
bool WholeOfOneKind(const engine::TExpToken& node, bool onClause) {
  if (node.JoinMark != onClause) return false;
  if (IsNot(node)) return node.Left == nullptr || WholeOfOneKind(*node.Left, onClause);
  if (!engine::IsAndOr(node)) return true;
  return WholeOfOneKind(*node.Left, onClause) && WholeOfOneKind(*node.Right, onClause);
}

// The tables that the conditions of `join`, and those of the joins below its target, name.
void AddConditionTables(const TTableJoin& join, std::vector<TSourceTable*>& tables) {
  for (const engine::TExpToken* condition : {join.Condition.get(), join.TreeCondition.get()}) {
    const std::vector<TSourceTable*> named = TablesOf(condition);
    tables.insert(tables.end(), named.begin(), named.end());
  }
  for (const std::unique_ptr<TTableJoin>& below : join.Target().Joins) {
    AddConditionTables(*below, tables);
  }
}

// The row walk steps a table's joins in list order and, when one moves on, restarts those after
// it: a join's condition reads the current row of a table another join of the same table
// reaches only when that join comes first (a JOIN b ... LEFT JOIN c ON b.k = c.k AND a.v > 6,
// with b driving). Joins that name no such table keep their order; a cycle keeps the rest.
void OrderJoinsByConditionTables(TSourceTable& table) {
  std::vector<std::unique_ptr<TTableJoin>>& joins = table.Joins;
  const std::size_t count = joins.size();
  if (count < 2) return;
  std::vector<std::vector<TSourceTable*>> named(count);
  for (std::size_t i = 0; i < count; ++i) AddConditionTables(*joins[i], named[i]);
  std::vector<bool> taken(count, false);
  const auto waitsFor = [&](std::size_t i, std::size_t other) {
    return std::any_of(named[i].begin(), named[i].end(), [&](const TSourceTable* read) {
      return !joins[i]->Target().JoinTreeHolds(*read) &&
             joins[other]->Target().JoinTreeHolds(*read);
    });
  };
  const auto ready = [&](std::size_t i) {
    for (std::size_t other = 0; other < count; ++other) {
      if (other != i && !taken[other] && waitsFor(i, other)) return false;
    }
    return true;
  };
  std::vector<std::unique_ptr<TTableJoin>> ordered;
  ordered.reserve(count);
  while (ordered.size() < count) {
    std::size_t next = count;
    for (std::size_t i = 0; i < count && next == count; ++i) {
      if (!taken[i] && ready(i)) next = i;
    }
    for (std::size_t i = 0; i < count && next == count; ++i) {
      if (!taken[i]) next = i;
    }
    taken[next] = true;
    ordered.push_back(std::move(joins[next]));
  }
  joins = std::move(ordered);
}

// Marks each join of `table` whose conditions, or those below its target, read a table that a
// join before it reaches: when it finds no row, the row walk moves those joins on (StepJoins).
void MarkJoinsReadingEarlierJoins(TSourceTable& table) {
  std::vector<TSourceTable*> named;
  for (std::size_t i = 0; i < table.Joins.size(); ++i) {
    TTableJoin& join = *table.Joins[i];
    const auto earlier = table.Joins.begin() + static_cast<std::ptrdiff_t>(i);
    named.clear();
    AddConditionTables(join, named);
    join.ReadsEarlierJoins = std::any_of(named.begin(), named.end(), [&](const TSourceTable* read) {
      return !join.Target().JoinTreeHolds(*read) &&
             std::any_of(table.Joins.begin(), earlier, [read](const auto& before) {
               return before->Target().JoinTreeHolds(*read);
             });
    });
  }
}

}  // namespace

void TDataQuery::PlanExecution(TFilterHost& host) {
  engine::FreeExpressionTree(ResidualCondition);
  ResidualConditionPresent = false;
  // The conditions type the same as long as the parameters' types do: a prepared statement run
  // again with new values of the same types is not checked again.
  std::string parameterTypes;
  for (const engine::TExpToken* parameter : statement_.Parameters()) {
    const uint32_t size = parameter->ValueSize();
    parameterTypes += static_cast<char>(parameter->EngineType);
    parameterTypes += static_cast<char>(parameter->SubType);
    parameterTypes += static_cast<char>(parameter->Decimals);
    parameterTypes.append(reinterpret_cast<const char*>(&size), sizeof size);
  }
  if (!conditionsChecked_ || parameterTypes != checkedParameterTypes_) {
    conditionsChecked_ = false;
    wholeWhereIndexPoint_ = nullptr;
    CheckConditions();
    checkedParameterTypes_ = std::move(parameterTypes);
    conditionsChecked_ = true;
  }
  // Only the tables of the functions that analysis typed are open; a condition, typed again
  // here, would have its function answer 0 unasked.
  for (const std::unique_ptr<TSourceTable>& table : FunctionTables) {
    if (!table->IsOpen())
      SignalSqlError("Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
  }
  // Plan kept: a prepared point query (one table, its whole WHERE a column = value on an index)
  // run again with parameters of the same types takes its index point with the new values at
  // once; the point itself checks that the index still serves it, and when it no longer does,
  // the conditions are placed afresh.
  if (wholeWhereIndexPoint_ != nullptr) {
    TSourceTable& table = *std::exchange(wholeWhereIndexPoint_, nullptr);
    indexPointExact_ = false;
    if (host.TakeIndexPoint(table, *Condition) && indexPointExact_) {
      wholeWhereIndexPoint_ = &table;
      return;
    }
    table.DropIndexPoint();
  }
  // Placing the conditions afresh reads more than a kept point does: under the read locks.
  LockSourcesAfterUnlockedReads();
  if (!LiveResult) {
    OptimizeWhere(host, true);
    TSourceTable* chosen = nullptr;
    if (SeveralTables && !joinsAsWritten_ && ShouldReorderJoins(host, chosen)) {
      OptimizeJoinOrder(*chosen);
    }
  }
  if (SeveralTables) {
    for (const std::unique_ptr<TSourceTable>& table : SourceTables) {
      if (!joinsAsWritten_) OrderJoinsByConditionTables(*table);
      MarkJoinsReadingEarlierJoins(*table);
    }
  }
  OptimizeWhere(host, false);
}

void TDataQuery::OptimizeWhere(TFilterHost& host, bool firstPass) {
  if (Condition != nullptr) PlaceConditionsIn(host, *Condition, firstPass);
}

void TDataQuery::PlaceConditionsIn(TFilterHost& host, const engine::TExpToken& node,
                                   bool firstPass) {
  if (IsNot(node)) {
    const std::vector<TSourceTable*> tables = TablesOf(node.Left.get());
    if (tables.size() <= 1) {
      PlaceCondition(host, tables.empty() ? *FirstSourceTable : *tables.front(), node, firstPass);
    } else {
      PlaceConditionsIn(host, *node.Left, firstPass);
    }
    return;
  }
  if (engine::IsAndOr(node)) {
    const std::vector<TSourceTable*> left = TablesOf(node.Left.get());
    const std::vector<TSourceTable*> right = TablesOf(node.Right.get());
    const bool oneTable = left.size() <= 1 && right.size() <= 1 &&
                          (left.empty() || right.empty() || left.front() == right.front());
    // An OR holds where either side does: placed apart, each side would have to hold. Analysis
    // leaves none over two tables, and one over a table is one condition whatever its parts'
    // marks say.
    const bool disjunction = node.Code == engine::kOpOr;
    if (disjunction && !oneTable) SignalTableFilterError();
    // An ON clause's part and a WHERE part stay apart: the one chooses the rows that join, the
    // other tests the joined rows. So do the parts of two clauses, however deep the ANDs that
    // join the clauses put them.
    const bool oneCondition = oneTable && (disjunction || WholeOfOneKind(node, node.JoinMark));
    if (oneCondition) {
      TSourceTable* table = !left.empty() ? left.front() : !right.empty() ? right.front() : nullptr;
      PlaceCondition(host, table != nullptr ? *table : *FirstSourceTable, node, firstPass);
    } else {
      PlaceConditionsIn(host, *node.Left, firstPass);
      PlaceConditionsIn(host, *node.Right, firstPass);
    }
    return;
  }
  PlaceCondition(host, TableOfCondition(node), node, firstPass);
}

TSourceTable& TDataQuery::TableOfCondition(const engine::TExpToken& condition) {
  TSourceTable* table = nullptr;
  if (condition.Class == engine::kClassFunction || condition.Class == engine::kClassPredicate) {
    // The first operand that reads a table: 5 BETWEEN t.a AND t.b is a condition on t.
    for (const engine::TExpTokenPtr& argument : condition.Arguments) {
      table = OnlyTableOf(argument.get());
      if (table != nullptr) break;
    }
  } else {
    table = OnlyTableOf(&condition);
  }
  // A condition without columns (WHERE FALSE) still decides: it goes to the driving table.
  return table != nullptr ? *table : *FirstSourceTable;
}

void TDataQuery::PlaceCondition(TFilterHost& host, TSourceTable& table,
                                const engine::TExpToken& condition, bool firstPass) {
  const auto install = [&] {
    host.InstallFilter(table, {engine::CopyExpressionTree(condition), false});
  };
  // A live result and a lone COUNT(*) read their table's filtered view; an ON clause's condition
  // on one table decides which rows take part in its join. Installed once, by the first pass
  // that runs.
  if (LiveResult || CountStarOnly || condition.JoinMark) {
    if (firstPass || LiveResult) install();
    return;
  }
  // A one-table SELECT's column = value on the leading field of an index (a prepared point
  // query): the few matching records come straight from an index range, not from a filter whose
  // bitmaps span the whole table. A wider condition still tests each of them.
  if (Kind == kStatementSelect && SourceTables.size() == 1) {
    if (!firstPass && table.IndexPointActive()) return;
    indexPointExact_ = false;
    if (firstPass && host.TakeIndexPoint(table, condition)) {
      // The records an index of an exact-typed column gives for column = value are that
      // condition's rows: the residual would only test them again.
      if (!indexPointExact_) AddToResidualCondition(condition);
      if (indexPointExact_ && &condition == Condition.get()) wholeWhereIndexPoint_ = &table;
      return;
    }
  }
  if (host.CanOptimize(table, condition)) {
    if (!firstPass) return;
    if (SeveralTables && SuppliesNullRows(table)) {
      AddToResidualCondition(condition);
    } else {
      install();
    }
    return;
  }
  if (firstPass) return;
  if (SourceTables.size() == 1 || IsJoinTarget(table)) {
    AddToResidualCondition(condition);
  } else {
    install();
  }
}

void TDataQuery::AddToResidualCondition(const engine::TExpToken& condition) {
  engine::TExpTokenPtr copy = engine::CopyExpressionTree(condition);
  ResidualConditionPresent = true;
  if (ResidualCondition == nullptr) {
    copy->Parent = nullptr;
    ResidualCondition = std::move(copy);
    return;
  }
  engine::TExpTokenPtr both = engine::NewExpToken();
  both->Class = engine::kClassBinary;
  both->Code = engine::kOpAnd;
  both->Text = "AND";
  both->EngineType = engine::kTypeBoolean;
  both->Left = std::move(ResidualCondition);
  both->Right = std::move(copy);
  both->Left->Parent = both.get();
  both->Right->Parent = both.get();
  ResidualCondition = std::move(both);
}

// Join order -----------------------------------------------------------------------------------

TTableJoin* TDataQuery::InnerJoinTo(const TSourceTable& table, TSourceTable*& source) const {
  for (const std::unique_ptr<TSourceTable>& candidate : SourceTables) {
    for (const std::unique_ptr<TTableJoin>& join : candidate->Joins) {
      if (join->JoinType == kJoinInner && &join->Target() == &table) {
        source = candidate.get();
        return join.get();
      }
    }
  }
  return nullptr;
}

bool TDataQuery::ShouldReorderJoins(TFilterHost& host, TSourceTable*& chosen) {
  if (NoJoinOptimize || SourceTables.size() < 2) return false;
  TSourceTable& driving = *SourceTables.front();
  const bool changesFirstTable = Kind == kStatementUpdate || Kind == kStatementDelete;
  // A candidate is reached from the driving table through inner joins only, so that it can
  // drive in its place; the table an UPDATE or DELETE changes keeps driving.
  const auto isCandidate = [&](const TSourceTable& table) {
    TSourceTable* source = nullptr;
    if (InnerJoinTo(table, source) == nullptr) return false;
    for (const TSourceTable* current = &table;; current = source) {
      if (changesFirstTable && current->Position == 1) return false;
      if (InnerJoinTo(*current, source) == nullptr) return current == &driving;
    }
  };
  TSourceTable* best = nullptr;
  uint32_t bestCount = 0;
  for (const std::unique_ptr<TSourceTable>& table : SourceTables) {
    if (!isCandidate(*table)) continue;
    const uint32_t count = host.FilteredRecordCount(*table);
    if (best == nullptr || count < bestCount) {
      best = table.get();
      bestCount = count;
    }
  }
  if (best == nullptr || bestCount >= host.FilteredRecordCount(driving)) return false;
  chosen = best;
  return true;
}

void TDataQuery::ReverseJoin(TSourceTable& parent, TTableJoin& join) {
  const auto owned = std::find_if(parent.Joins.begin(), parent.Joins.end(),
                                  [&join](const auto& held) { return held.get() == &join; });
  if (owned == parent.Joins.end()) SignalSqlError("Internal join optimization error");
  TSourceTable& table = join.Target();
  engine::TExpTokenPtr condition = std::move(join.Condition);
  const uint8_t joinType = join.JoinType;
  parent.Joins.erase(owned);
  if (condition != nullptr) SwapConditionSides(*condition);
  table.Joins.emplace_back(
      std::make_unique<TTableJoin>(table, parent, std::move(condition), joinType));
}

void TDataQuery::RootInnerJoinsAt(TSourceTable& table) {
  TSourceTable* parent = nullptr;
  TTableJoin* join = InnerJoinTo(table, parent);
  if (join == nullptr) return;
  RootInnerJoinsAt(*parent);
  ReverseJoin(*parent, *join);
}

void TDataQuery::OptimizeJoinOrder(TSourceTable& table) {
  TSourceTable* parent = nullptr;
  TTableJoin* join = InnerJoinTo(table, parent);
  if (join != nullptr) {
    OptimizeJoinOrder(*parent);
    const auto position = [this](const TSourceTable& wanted) {
      return std::find_if(SourceTables.begin(), SourceTables.end(),
                          [&wanted](const auto& held) { return held.get() == &wanted; });
    };
    if (position(*parent) == SourceTables.end() || position(table) == SourceTables.end()) {
      SignalSqlError("Internal join optimization error");
    }
    ReverseJoin(*parent, *join);
    if (parent->Joins.empty()) {
      std::iter_swap(position(*parent), position(table));
    } else {
      const auto at = position(table);
      std::unique_ptr<TSourceTable> moved = std::move(*at);
      SourceTables.erase(at);
      SourceTables.insert(position(*parent), std::move(moved));
    }
  }
  RenumberInListOrder();
}

}  // namespace tuvaro::sql
