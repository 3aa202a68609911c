#pragma once

// Operations on whole expression trees (see exp_token.h).

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "engine/expressions/exp_token.h"

namespace tuvaro::engine {

// A deep copy from the pool: every field, Left, Right and every argument (empty argument slots
// stay empty). The third child, which only argument normalisation sets, is not copied.
TExpTokenPtr CopyExpressionTree(const TExpToken& tree);
TExpTokenPtr CopyExpressionTreeOrNil(const TExpToken* tree);

// Returns every node of the tree to the pool; `tree` becomes empty.
void FreeExpressionTree(TExpTokenPtr& tree);

// True when both are null, or both roots are the same token (IsSameToken) with equal Left and
// Right subtrees and pairwise equal argument lists.
bool SameExpressionTrees(const TExpToken* a, const TExpToken* b);

// True when `test` holds for the node or for one below it, through Left, Right and the
// arguments. A sub-select's own query is not searched.
template <class TTest>
bool AnyNode(const TExpToken* tree, const TTest& test) {
  if (tree == nullptr) return false;
  if (test(*tree) || AnyNode(tree->Left.get(), test) || AnyNode(tree->Right.get(), test)) {
    return true;
  }
  return std::any_of(
      tree->Arguments.begin(), tree->Arguments.end(),
      [&test](const TExpTokenPtr& argument) { return AnyNode(argument.get(), test); });
}

// The first column node: the node itself for a column, else searched through Left (unary), Left
// then Right (binary), the arguments in order (functions, predicates); nullptr otherwise.
TExpToken* FindFirstColumnToken(TExpToken* tree);

// The code of an aggregate's name (SUM, RUNSUM, AVG, MIN, MAX, COUNT, any case), else 0.
uint8_t AggregateCode(std::string_view name);

// True for a binary node of =, <>, <, >, <= or >=.
bool IsComparison(const TExpToken& node);
// True for a binary node of AND or OR.
bool IsAndOr(const TExpToken& node);

// True for a function node of SUM, RUNSUM, COUNT, MIN, MAX or AVG.
bool IsAggregate(const TExpToken& node);
// True when the tree holds an aggregate: the node itself, or one below it through Left, Right
// and the arguments. A sub-select's own query is not searched.
bool ContainsAggregate(const TExpToken* tree);

// True when the tree refers to a column: a column node, or one below it through the operand of a
// unary node, either operand of a binary node, or the arguments of functions and predicates.
// Prepared string comparisons, constants and sub-selects give false.
bool ContainsColumnReference(const TExpToken* tree);

// True for an OR, and for NOT over something that is no OR expression (NOT's answer inverts its
// operand's).
bool IsOrExpression(const TExpToken* node);
// True for a NOT node, and for a binary node that stands below one (the answer of its parent).
bool IsNotExpression(const TExpToken* node);

// True for the one comparison that the full-text index answers as the search itself:
// TEXTSEARCH(...) = TRUE, the form the type checker gives a bare TEXTSEARCH. TEXTSEARCH compared
// in any other way (with FALSE, with <>, with a column) is evaluated record by record.
bool IsTextSearchCondition(const TExpToken& node);

}  // namespace tuvaro::engine
