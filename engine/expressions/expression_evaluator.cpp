// The evaluator's walk over the node classes: constants, columns, operators, prepared string
// comparisons and the predicates. Functions are in function_evaluation.cpp, the operators on
// values in operator_evaluation.cpp.

#include "engine/expressions/expression_evaluator.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/field_types.h"
#include "engine/base/like_pattern.h"
#include "engine/expressions/expression_error.h"
#include "engine/expressions/in_list_set.h"
#include "engine/expressions/token_values.h"
#include "engine/expressions/tree_evaluator.h"

namespace tuvaro::engine {
namespace {

// Database and table stay empty, as the evaluation context names neither.
[[noreturn]] void SignalInternalError(std::string message) {
  SignalExpressionError(VDB_SQLPARSE, {}, {}, "Internal error: " + std::move(message));
}

// The "=" node that IN hands to the SQL engine: the value of `valueNode` on the left, the
// sub-select (a column of its query's result) on the right.
TExpTokenPtr SubSelectCondition(const TExpToken& valueNode, const TExpToken& value,
                                const TExpToken& subSelect) {
  TExpTokenPtr condition = NewExpToken();
  condition->Class = kClassBinary;
  condition->Code = kOpEqual;
  condition->Text = "=";
  condition->EngineType = kTypeBoolean;
  condition->SetValueSize(2);
  condition->Left = NewExpToken();
  // The whole node is copied first, so the host still sees the column name and other fields of the
  // original. The class and value set afterwards make it a constant, which Evaluate returns
  // without asking for the column again.
  condition->Left->Assign(valueNode);
  condition->Left->Class = kClassConstant;
  condition->Left->EngineType = value.EngineType;
  CopyValue(value, *condition->Left);
  condition->Right = NewExpToken();
  condition->Right->Assign(subSelect);
  // As a column, the right side is read through the host's GetColumnValue for each result row; the
  // SubQuery reference came along with Assign.
  condition->Right->Class = kClassColumn;
  // Assign copied the parents of the original nodes, so both are set again only after the copies.
  condition->Left->Parent = condition.get();
  condition->Right->Parent = condition.get();
  return condition;
}

}  // namespace

// One stack per thread, so evaluations on different threads never share a scratch node, while
// nested ones on the same thread do share the stack.
TScratchStack& ThreadScratchStack() {
  thread_local TScratchStack stack;
  return stack;
}

// The stack holds pointers, so when the vector reallocates the nodes stay where they are, and
// references held by outer evaluations remain valid.
void TScratchNodes::Grow(std::size_t size) {
  while (stack_.Nodes.size() < size) stack_.Nodes.push_back(std::make_unique<TExpToken>());
}

void TTreeEvaluator::SignalMissingOperand(const TExpToken& node) {
  SignalInternalError("Operand or argument of '" + node.Text + "' missing");
}

// GetArgument gives nullptr both for an index past the end and for an empty slot, so the two cases
// are handled alike.
const TExpToken& TTreeEvaluator::Argument(const TExpToken& node, std::size_t i) const {
  return Required(node.GetArgument(i), node);
}

const TExpToken& TTreeEvaluator::EvaluateArgument(const TExpToken& node, std::size_t i,
                                                  TExpToken& scratch) {
  return Evaluate(Argument(node, i), scratch);
}

// The value is in the returned reference, which is either `result` or `node` itself. For a
// constant operand the scratch node passed as `result` is not written and still holds an older
// value, so callers must read the reference and never the scratch node.
const TExpToken& TTreeEvaluator::Evaluate(const TExpToken& node, TExpToken& result) {
  switch (node.Class) {
    case kClassColumn:
      return EvaluateColumn(node, result);
    case kClassUnary:
      EvaluateUnary(node, result);
      return result;
    case kClassBinary:
      EvaluateBinary(node, result);
      return result;
    case kClassStringCompare:
      EvaluatePreparedComparison(node, result);
      return result;
    case kClassFunction:
      EvaluateFunction(node, result);
      return result;
    case kClassPredicate:
      EvaluatePredicate(node, result);
      return result;
    default:
      return node;  // constants, and sub-selects, which only IN reads
  }
}

const TExpToken& TTreeEvaluator::EvaluateColumn(const TExpToken& node, TExpToken& result) {
  if (context_.Host == nullptr) {
    if (node.ColumnFromString) return node;  // keeps the text it was written as
    SignalInternalError("Column '" + node.ColumnName + "' specified illegally");
  }
  // Must precede the host call: the host is promised a value that already has the column's type
  // and size, with IsNull clear.
  BeginResult(node, result);
  context_.Host->GetColumnValue(context_.Record, node, result);
  if (result.IsNull) StoreNull(result);  // whatever the buffer held before, NULL is all zeros
  return result;
}

void TTreeEvaluator::EvaluateUnary(const TExpToken& node, TExpToken& result) {
  TScratchNodes scratch(scratch_, 1);
  const TExpToken& operand = Evaluate(Required(node.Left.get(), node), scratch[0]);
  BeginResult(node, result);
  EvaluateUnaryOperator(node.Code, operand, result);
}

void TTreeEvaluator::EvaluateBinary(const TExpToken& node, TExpToken& result) {
  const uint8_t code = node.Code & kCodeMask;
  if (code == kOpAnd || code == kOpOr) {
    EvaluateAndOr(node, result);
    return;
  }
  // Each operand gets its own scratch node, so evaluating the right one cannot overwrite the left
  // value, and neither is `result`, as EvaluateBinaryOperator requires.
  TScratchNodes scratch(scratch_, 2);
  const TExpToken& left = Evaluate(Required(node.Left.get(), node), scratch[0]);
  const TExpToken& right = Evaluate(Required(node.Right.get(), node), scratch[1]);
  BeginResult(node, result);
  EvaluateBinaryOperator(code, left, right, context_.Language, context_.Sort, result);
}

// The right operand first: when it decides, the left one is not evaluated at all, so the cheaper
// or more selective test belongs on the right.
void TTreeEvaluator::EvaluateAndOr(const TExpToken& node, TExpToken& result) {
  const uint8_t code = node.Code & kCodeMask;
  TScratchNodes scratch(scratch_, 2);
  const TExpToken& right = Evaluate(Required(node.Right.get(), node), scratch[1]);
  // For OR the test is TRUE == true, so a TRUE right side decides; for AND it is FALSE == false,
  // so a FALSE right side decides. A NULL counts as FALSE and therefore decides AND but not OR.
  if (BooleanValue(right) == (code == kOpOr)) {
    BeginResult(node, result);
    CopyValue(right, result);
    return;
  }
  const TExpToken& left = Evaluate(Required(node.Left.get(), node), scratch[0]);
  BeginResult(node, result);
  EvaluateBinaryOperator(code, left, right, context_.Language, context_.Sort, result);
}

void TTreeEvaluator::EvaluatePreparedComparison(const TExpToken& node, TExpToken& result) {
  TScratchNodes scratch(scratch_, 2);
  const TExpToken& left = Evaluate(Required(node.Left.get(), node), scratch[0]);
  const TExpToken& right = Evaluate(Required(node.Right.get(), node), scratch[1]);
  BeginResult(node, result);
  if (HoldsText(left)) {
    // The texts are passed right before left, the reverse of EvaluateBinaryOperator.
    EvaluateStringComparison(node.Code, node.PartialLength, node.CaseInsensitive, context_.Language,
                             context_.Sort, result, right, left);
  } else {
    // PartialLength and CaseInsensitive have no effect on this path.
    EvaluateBinaryOperator(node.Code, left, right, context_.Language, context_.Sort, result);
  }
}

// The helpers answer the positive form and the NOT forms are turned round once at the end: NOT
// LIKE without a match gives false != true, which is TRUE. A helper must therefore not look at the
// negation itself.
void TTreeEvaluator::EvaluatePredicate(const TExpToken& node, TExpToken& result) {
  bool value = false;
  switch (node.Code & kCodeMask) {
    case kPredLike:
    case kPredNotLike:
      value = EvaluateLike(node);
      break;
    case kPredIn:
    case kPredNotIn:
      value = EvaluateInList(node, result);
      break;
    case kPredBetween:
    case kPredNotBetween:
      value = EvaluateBetween(node, result);
      break;
    case kPredInSubSelect:
    case kPredNotInSubSelect:
      value = EvaluateInSubSelect(node);
      break;
    default:
      // An unknown predicate code gives NULL and raises nothing.
      BeginResult(node, result);
      StoreNull(result);
      return;
  }
  const uint8_t code = node.Code & kCodeMask;
  const bool negated = code == kPredNotLike || code == kPredNotIn || code == kPredNotBetween ||
                       code == kPredNotInSubSelect;
  // Comes after the helpers because IN and BETWEEN use `result` for their comparisons, which leave
  // their own type and value in it.
  BeginResult(node, result);
  result.EngineType = kTypeBoolean;
  StoreBoolean(result, value != negated);
}

// A NULL text or pattern matches nothing (so NOT LIKE holds for it).
bool TTreeEvaluator::EvaluateLike(const TExpToken& node) {
  TScratchNodes scratch(scratch_, 2);
  const TExpToken& text = EvaluateArgument(node, 0, scratch[0]);
  const TExpToken& pattern = EvaluateArgument(node, 1, scratch[1]);
  if (text.IsNull || pattern.IsNull) return false;
  return MatchesLikePattern(context_.Language, context_.Sort, TextValue(text), TextValue(pattern),
                            node.CaseInsensitive);
}

// The prepared list's set answers when it can; otherwise each element is compared in turn, and
// `result` takes each comparison before it takes the predicate's value.
bool TTreeEvaluator::EvaluateInList(const TExpToken& node, TExpToken& result) {
  TScratchNodes scratch(scratch_, 2);
  const TExpToken& value = EvaluateArgument(node, 0, scratch[0]);
  if (node.InList != nullptr) {
    const TInListSet::TAnswer answer = node.InList->Find(value, context_.Language, context_.Sort);
    // A definite answer from the set ends the test without evaluating any element; only kUnknown
    // goes on to the loop.
    if (answer != TInListSet::TAnswer::kUnknown) return answer == TInListSet::TAnswer::kFound;
  }
  // Argument 0 is the tested value, so the elements start at 1. For 5 IN (1, 5, 9), i = 1 gives
  // FALSE and i = 2 gives TRUE, and 9 is never evaluated. The elements take turns in scratch[1],
  // while scratch[0] must keep the value.
  for (std::size_t i = 1; i < node.Arguments.size(); ++i) {
    const TExpToken& element = EvaluateArgument(node, i, scratch[1]);
    EvaluateBinaryOperator(kOpEqual, value, element, context_.Language, context_.Sort, result);
    if (BooleanValue(result)) return true;
  }
  return false;
}

bool TTreeEvaluator::EvaluateBetween(const TExpToken& node, TExpToken& result) {
  TScratchNodes scratch(scratch_, 2);
  const TExpToken& value = EvaluateArgument(node, 0, scratch[0]);
  const TExpToken& low = EvaluateArgument(node, 1, scratch[1]);
  EvaluateBinaryOperator(kOpGreaterEqual, value, low, context_.Language, context_.Sort, result);
  // Below the low bound the high one is not evaluated.
  if (!BooleanValue(result)) return false;
  // Reuses the low bound's scratch node, so `low` must not be read from here on. For 7 BETWEEN 1
  // AND 5, 7 >= 1 passes and 7 <= 5 fails, giving FALSE, and NOT BETWEEN gives TRUE.
  const TExpToken& high = EvaluateArgument(node, 2, scratch[1]);
  EvaluateBinaryOperator(kOpLessEqual, value, high, context_.Language, context_.Sort, result);
  return BooleanValue(result);
}

bool TTreeEvaluator::EvaluateInSubSelect(const TExpToken& node) {
  TScratchNodes scratch(scratch_, 1);
  const TExpToken& value = EvaluateArgument(node, 0, scratch[0]);
  const TExpToken& subSelect = Argument(node, 1);
  // Without a host IN is FALSE and NOT IN is TRUE. The left value is evaluated before this test,
  // so a column there that was not written as a string has already raised.
  if (context_.Host == nullptr) return false;
  // The condition returns to the pool when this function ends, so the host must not keep a
  // reference to it.
  const TExpTokenPtr condition = SubSelectCondition(Argument(node, 0), value, subSelect);
  return context_.Host->SubSelectHasMatch(*condition);
}

TExpTokenPtr EvaluateExpression(const TExpToken& node, const TEvaluationContext& context) {
  TExpTokenPtr result = NewExpToken();
  result->Assign(node);  // a node that is its own value stays this copy
  // The returned reference can be ignored: it is either *result or `node`, whose copy *result
  // already is.
  TTreeEvaluator(context).Evaluate(node, *result);
  // The copy has no children, so an operator's class must not remain: evaluating the result again
  // would look for operands it does not have.
  result->Class = node.Class == kClassSubSelect ? kClassColumn : kClassConstant;
  return result;
}

bool EvaluateCondition(const TExpToken& node, const TEvaluationContext& context) {
  TScratchNodes scratch(ThreadScratchStack(), 1);
  // Reads the returned reference, since a constant condition comes back as `node` and leaves the
  // scratch node unwritten. No pooled result node is needed, unlike in EvaluateExpression.
  return BooleanValue(TTreeEvaluator(context).Evaluate(node, scratch[0]));
}

}  // namespace tuvaro::engine
