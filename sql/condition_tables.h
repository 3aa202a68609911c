#pragma once

// Which source tables the parts of an SQL condition read, through the tables that analysis bound
// its column nodes to. Sub-select nodes stand for queries of their own and read none.

#include <cstdint>
#include <vector>

#include "engine/expressions/exp_token.h"

namespace tuvaro::sql {

class TSourceTable;

// The tables of the column nodes under `node`, each once, in the order they appear.
std::vector<TSourceTable*> TablesOf(const engine::TExpToken* node);
bool RefersToTable(const engine::TExpToken* node, const TSourceTable& table);
// The comparison that holds with its operands exchanged: "<" for ">", "<=" for ">="; "=" and
// "<>" stay.
uint8_t MirroredComparison(uint8_t code);
// True for NOT.
bool IsNot(const engine::TExpToken& node);

}  // namespace tuvaro::sql
