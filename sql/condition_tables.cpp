/*
 * Finds the source tables an expression tree reads and offers small helpers for comparison and NOT
 * nodes. Tables are compared by address through the column nodes' SourceTable, so columns must be
 * bound first; an unbound column counts as no table.
 */
#include "sql/condition_tables.h"

#include <algorithm>

#include "engine/expressions/expression_tree.h"
#include "sql/source_table.h"

namespace tuvaro::sql {
namespace {

void CollectTables(const engine::TExpToken* node, std::vector<TSourceTable*>& tables) {
  if (node == nullptr) return;
  if (node->Class == engine::kClassColumn) {
    if (node->SourceTable != nullptr &&
        std::find(tables.begin(), tables.end(), node->SourceTable) == tables.end()) {
      tables.push_back(node->SourceTable);
    }
    return;
  }
  // Left, right, then arguments: this order decides the order of the tables that TablesOf returns.
  CollectTables(node->Left.get(), tables);
  CollectTables(node->Right.get(), tables);
  for (const engine::TExpTokenPtr& argument : node->Arguments) {
    CollectTables(argument.get(), tables);
  }
}

}  // namespace

std::vector<TSourceTable*> TablesOf(const engine::TExpToken* node) {
  std::vector<TSourceTable*> tables;
  CollectTables(node, tables);
  return tables;
}

bool RefersToTable(const engine::TExpToken* node, const TSourceTable& table) {
  return engine::AnyNode(node, [&table](const engine::TExpToken& token) {
    return token.Class == engine::kClassColumn && token.SourceTable == &table;
  });
}

// Used when operands change sides: 5 < x becomes x > 5. This is not negation, which would turn <
// into >=.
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

bool IsNot(const engine::TExpToken& node) {
  return node.Class == engine::kClassUnary && node.Code == engine::kOpNot;
}

}  // namespace tuvaro::sql
