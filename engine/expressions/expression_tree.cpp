/*
 * Copies, frees, compares and searches expression trees, mostly by recursion that ends at a null
 * child. Copying and comparing go through Left, Right and Arguments whatever the node's class is.
 * The two column searches let the class choose which children to visit, so a class without a case
 * of its own ends the search there. The small predicates judge a node by its class and code
 * together, and IsNotExpression alone climbs, through Parent.
 */
#include "engine/expressions/expression_tree.h"

#include "engine/base/field_types.h"
#include "engine/base/locale_compare.h"
#include "engine/expressions/token_values.h"

namespace tuvaro::engine {

TExpTokenPtr CopyExpressionTree(const TExpToken& tree) {
  TExpTokenPtr copy = NewExpToken();
  copy->Assign(tree);
  copy->Left = CopyExpressionTreeOrNil(tree.Left.get());
  copy->Right = CopyExpressionTreeOrNil(tree.Right.get());
  // The slots are sized first and filled by index, so an empty slot stays in place and the
  // arguments after it keep the positions by which the evaluator reads them.
  copy->Arguments.resize(tree.Arguments.size());
  for (std::size_t i = 0; i < tree.Arguments.size(); ++i) {
    copy->Arguments[i] = CopyExpressionTreeOrNil(tree.Arguments[i].get());
  }
  return copy;
}

TExpTokenPtr CopyExpressionTreeOrNil(const TExpToken* tree) {
  return tree == nullptr ? TExpTokenPtr() : CopyExpressionTree(*tree);
}

void FreeExpressionTree(TExpTokenPtr& tree) { tree.reset(); }

bool SameExpressionTrees(const TExpToken* a, const TExpToken* b) {
  if (a == nullptr || b == nullptr) return a == b;
  // The argument counts must be compared before the loop below, which indexes b's arguments up to
  // a's count.
  if (!a->IsSameToken(*b) || !SameExpressionTrees(a->Left.get(), b->Left.get()) ||
      !SameExpressionTrees(a->Right.get(), b->Right.get()) ||
      a->Arguments.size() != b->Arguments.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a->Arguments.size(); ++i) {
    if (!SameExpressionTrees(a->Arguments[i].get(), b->Arguments[i].get())) return false;
  }
  return true;
}

TExpToken* FindFirstColumnToken(TExpToken* tree) {
  if (tree == nullptr) return nullptr;
  switch (tree->Class) {
    case kClassColumn:
      return tree;
    case kClassUnary:
      return FindFirstColumnToken(tree->Left.get());
    case kClassBinary:
      if (TExpToken* found = FindFirstColumnToken(tree->Left.get())) return found;
      return FindFirstColumnToken(tree->Right.get());
    case kClassFunction:
    case kClassPredicate:
      for (const TExpTokenPtr& argument : tree->Arguments) {
        if (TExpToken* found = FindFirstColumnToken(argument.get())) return found;
      }
      return nullptr;
    default:
      return nullptr;
  }
}

uint8_t AggregateCode(std::string_view name) {
  static constexpr struct {
    std::string_view Name;
    uint8_t Code;
  } kAggregates[] = {{"SUM", kFnSum}, {"RUNSUM", kFnRunSum}, {"AVG", kFnAvg},
                     {"MIN", kFnMin}, {"MAX", kFnMax},       {"COUNT", kFnCount}};
  for (const auto& aggregate : kAggregates) {
    // Language and sort order 0 are passed, not those of a statement, so a name's code does not
    // depend on them: "sum" gives kFnSum.
    if (LocaleCompareStrings(0, 0, name, aggregate.Name, 0, true) == 0) return aggregate.Code;
  }
  return 0;
}

bool IsComparison(const TExpToken& node) {
  // Relies on the comparison codes lying together from kOpEqual to kOpLessEqual; another operator
  // numbered inside that span would pass as a comparison.
  return node.Class == kClassBinary && node.Code >= kOpEqual && node.Code <= kOpLessEqual;
}

bool IsAndOr(const TExpToken& node) {
  return node.Class == kClassBinary && (node.Code == kOpAnd || node.Code == kOpOr);
}

bool IsAggregate(const TExpToken& node) {
  // kFnSum must stay the lowest aggregate code and kFnAvg the highest, with no other function
  // numbered between them.
  return node.Class == kClassFunction && node.Code >= kFnSum && node.Code <= kFnAvg;
}

bool ContainsAggregate(const TExpToken* tree) {
  return AnyNode(tree, [](const TExpToken& node) { return IsAggregate(node); });
}

bool ContainsColumnReference(const TExpToken* tree) {
  if (tree == nullptr) return false;
  switch (tree->Class) {
    case kClassColumn:
      return true;
    case kClassUnary:
      return ContainsColumnReference(tree->Left.get());
    case kClassBinary:
      return ContainsColumnReference(tree->Left.get()) ||
             ContainsColumnReference(tree->Right.get());
    case kClassFunction:
    case kClassPredicate:
      for (const TExpTokenPtr& argument : tree->Arguments) {
        if (ContainsColumnReference(argument.get())) return true;
      }
      return false;
    default:
      return false;
  }
}

bool IsOrExpression(const TExpToken* node) {
  if (node == nullptr) return false;
  // NOT (a AND b) gives true, as it equals NOT a OR NOT b; NOT (a OR b) gives false, and a second
  // NOT around that turns it back to true.
  if (node->Class == kClassUnary && node->Code == kOpNot) return !IsOrExpression(node->Left.get());
  return node->Class == kClassBinary && node->Code == kOpOr;
}

bool IsNotExpression(const TExpToken* node) {
  // Walks up through the binary nodes; a tree is never deeper than the parser allows.
  while (node != nullptr && node->Class == kClassBinary) node = node->Parent;
  // For a = 1 inside NOT (a = 1 OR b = 2) the walk climbs from = to OR to NOT and gives true. A
  // function or any other non-binary node on the way stops it with false.
  return node != nullptr && node->Class == kClassUnary && node->Code == kOpNot;
}

bool IsTextSearchCondition(const TExpToken& node) {
  const TExpToken* left = node.Left.get();
  const TExpToken* right = node.Right.get();
  // The null tests on left and right stand before the reads of their fields, as && stops at the
  // first false part.
  return node.Class == kClassBinary && node.Code == kOpEqual && left != nullptr &&
         left->Class == kClassFunction && left->Code == kFnTextSearch && right != nullptr &&
         right->Class == kClassConstant && right->EngineType == kTypeBoolean &&
         BooleanValue(*right);
}

}  // namespace tuvaro::engine
