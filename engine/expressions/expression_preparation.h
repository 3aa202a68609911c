#pragma once

// Preparation of a typed tree (type_checker.h) for evaluation record by record: an evaluation
// copy in which every part without a column is computed once and string equality with a pattern
// becomes a prepared string comparison (class 3), a prefix comparison where the pattern allows.

#include "engine/expressions/exp_token.h"
#include "engine/expressions/expression_evaluator.h"

namespace tuvaro::engine {

// The filter options of the dataset components; the SQL engine leaves both false.
struct TPreparationOptions {
  bool NoPartialCompare = false;  // a text ending in "*" is compared whole, not as a prefix
  bool CaseInsensitive = false;   // "=" and "<>" with a text, and every LIKE, ignore case
};

// A prepared copy of `tree` built from pool nodes; the tree itself is not changed, so a failed
// preparation leaves it usable. The copy is a tree of its own: its root has no parent and every
// other node's Parent is its node in the copy. `context` is the evaluation context that constant
// parts are computed with (the same host, language and sort as the records later; no record).
// Raises what evaluating a constant part raises.
TExpTokenPtr PrepareExpressionTree(const TExpToken& tree, const TEvaluationContext& context,
                                   const TPreparationOptions& options);

// `operand` (holding no column) computed now, as a new constant. A value that is neither NULL
// nor a string and whose type differs from `target`'s takes the target's type, subtype, size and
// decimals, but only when it survives the conversion: converted back it must give the same value.
// Otherwise it keeps its own type, so that Qty > 1.5 on an integer column keeps its meaning.
TExpTokenPtr FoldConstantOperand(const TExpToken& target, const TExpToken& operand,
                                 const TEvaluationContext& context);

}  // namespace tuvaro::engine
