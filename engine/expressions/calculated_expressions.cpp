/*
 * Keeps a process-wide table from handles to expression trees under one mutex. Registering picks
 * the next free handle, which finding turns back into the tree until it is unregistered.
 */
#include "engine/expressions/calculated_expressions.h"

#include <mutex>
#include <unordered_map>

namespace tuvaro::engine {
namespace {

struct TExpressionTable {
  std::mutex mutex;
  std::unordered_map<uint32_t, const TExpToken*> trees;
  uint32_t lastHandle = 0;
};

TExpressionTable& Table() {
  static TExpressionTable table;
  return table;
}

}  // namespace

uint32_t RegisterCalculatedExpression(const TExpToken& tree) {
  TExpressionTable& table = Table();
  const std::lock_guard<std::mutex> lock(table.mutex);
  // Handles wrap after 2^32 registrations; 0 and handles still in use are passed over.
  do {
    ++table.lastHandle;
  } while (table.lastHandle == 0 || table.trees.count(table.lastHandle) != 0);
  // Only the address is kept; the table neither copies nor frees the tree.
  table.trees.emplace(table.lastHandle, &tree);
  return table.lastHandle;
}

void UnregisterCalculatedExpression(uint32_t handle) {
  TExpressionTable& table = Table();
  const std::lock_guard<std::mutex> lock(table.mutex);
  table.trees.erase(handle);
}

const TExpToken* FindCalculatedExpression(uint32_t handle) {
  TExpressionTable& table = Table();
  const std::lock_guard<std::mutex> lock(table.mutex);
  // The lock covers the lookup alone: the caller reads the tree after it is released, so the tree
  // must not be freed meanwhile.
  const auto found = table.trees.find(handle);
  return found == table.trees.end() ? nullptr : found->second;
}

}  // namespace tuvaro::engine
