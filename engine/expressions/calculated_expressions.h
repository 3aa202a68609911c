#pragma once

// The expressions of calculated fields. A field descriptor is a plain value that travels as a
// 768-byte image, so it names its expression by a 32-bit handle that means something only in
// this process. The owner of the tree (the statement that builds a result layout) registers it
// for as long as cursors may compute the field, and unregisters it before freeing the tree.

#include <cstdint>

#include "engine/expressions/exp_token.h"

namespace tuvaro::engine {

// A new handle (never 0) for `tree`, which must outlive its registration. Thread-safe.
uint32_t RegisterCalculatedExpression(const TExpToken& tree);
// Forgets the handle; nothing for one that is not registered. Thread-safe.
void UnregisterCalculatedExpression(uint32_t handle);
// The registered tree, or nullptr (0 and unknown handles). Thread-safe.
const TExpToken* FindCalculatedExpression(uint32_t handle);

}  // namespace tuvaro::engine
