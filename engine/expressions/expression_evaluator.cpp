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
#include "engine/expressions/token_values.h"
#include "engine/expressions/tree_evaluator.h"

namespace tuvaro::engine {
namespace {

constexpr uint8_t kCodeMask = 127;

struct TScratchStack {
  std::vector<std::unique_ptr<TExpToken>> Nodes;
  std::size_t Top = 0;
};

TScratchStack& ThreadScratch() {
  thread_local TScratchStack stack;
  return stack;
}

[[noreturn]] void SignalInternalError(std::string message) {
  SignalExpressionError(VDB_SQLPARSE, {}, {}, "Internal error: " + std::move(message));
}

bool IsText(const TExpToken& token) {
  return token.EngineType == kTypeString || token.EngineType == kTypeBlob;
}

// The "=" node that IN hands to the SQL engine: the value on the left, the sub-select (a column
// of its query's result) on the right.
TExpTokenPtr SubSelectCondition(const TExpToken& value, const TExpToken& subSelect) {
  TExpTokenPtr condition = NewExpToken();
  condition->Class = kClassBinary;
  condition->Code = kOpEqual;
  condition->Text = "=";
  condition->EngineType = kTypeBoolean;
  condition->SetValueSize(2);
  condition->Left = NewExpToken();
  condition->Left->Assign(value);
  condition->Left->Class = kClassConstant;
  condition->Right = NewExpToken();
  condition->Right->Assign(subSelect);
  condition->Right->Class = kClassColumn;
  condition->Left->Parent = condition.get();
  condition->Right->Parent = condition.get();
  return condition;
}

}  // namespace

TScratchNodes::TScratchNodes(std::size_t count) : first_(ThreadScratch().Top), count_(count) {
  TScratchStack& stack = ThreadScratch();
  while (stack.Nodes.size() < first_ + count_) stack.Nodes.push_back(std::make_unique<TExpToken>());
  stack.Top = first_ + count_;
}

TScratchNodes::~TScratchNodes() { ThreadScratch().Top = first_; }

TExpToken& TScratchNodes::operator[](std::size_t i) const {
  return *ThreadScratch().Nodes[first_ + i];
}

void BeginResult(const TExpToken& node, TExpToken& result) {
  result.Class = node.Class;
  result.Code = node.Code;
  result.FieldNumber = node.FieldNumber;
  result.EngineType = node.EngineType;
  result.SubType = node.SubType;
  result.Decimals = node.Decimals;
  result.SetValueSize(node.ValueSize());
  result.IsNull = false;
  result.IsParameter = false;
  result.SourceTable = node.SourceTable;
  result.SubQuery = node.SubQuery;
  result.PartialLength = node.PartialLength;
  result.CaseInsensitive = node.CaseInsensitive;
  result.ColumnFromString = node.ColumnFromString;
}

const TExpToken& TTreeEvaluator::Required(const TExpToken* child, const TExpToken& node) const {
  if (child == nullptr) SignalInternalError("Operand or argument of '" + node.Text + "' missing");
  return *child;
}

const TExpToken& TTreeEvaluator::Argument(const TExpToken& node, std::size_t i) const {
  return Required(node.GetArgument(i), node);
}

const TExpToken& TTreeEvaluator::EvaluateArgument(const TExpToken& node, std::size_t i,
                                                  TExpToken& scratch) {
  return Evaluate(Argument(node, i), scratch);
}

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
  BeginResult(node, result);
  context_.Host->GetColumnValue(context_.Record, node, result);
  if (result.IsNull) StoreNull(result);  // whatever the buffer held before, NULL is all zeros
  return result;
}

void TTreeEvaluator::EvaluateUnary(const TExpToken& node, TExpToken& result) {
  TScratchNodes scratch(1);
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
  TScratchNodes scratch(2);
  const TExpToken& left = Evaluate(Required(node.Left.get(), node), scratch[0]);
  const TExpToken& right = Evaluate(Required(node.Right.get(), node), scratch[1]);
  BeginResult(node, result);
  EvaluateBinaryOperator(code, left, right, context_.Language, context_.Sort, result);
}

// The right operand first: when it decides, the left one is not evaluated at all, so the cheaper
// or more selective test belongs on the right.
void TTreeEvaluator::EvaluateAndOr(const TExpToken& node, TExpToken& result) {
  const uint8_t code = node.Code & kCodeMask;
  TScratchNodes scratch(2);
  const TExpToken& right = Evaluate(Required(node.Right.get(), node), scratch[1]);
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
  TScratchNodes scratch(2);
  const TExpToken& left = Evaluate(Required(node.Left.get(), node), scratch[0]);
  const TExpToken& right = Evaluate(Required(node.Right.get(), node), scratch[1]);
  BeginResult(node, result);
  if (IsText(left)) {
    EvaluateStringComparison(node.Code, node.PartialLength, node.CaseInsensitive, context_.Language,
                             context_.Sort, result, right, left);
  } else {
    EvaluateBinaryOperator(node.Code, left, right, context_.Language, context_.Sort, result);
  }
}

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
      BeginResult(node, result);
      StoreNull(result);
      return;
  }
  const uint8_t code = node.Code & kCodeMask;
  const bool negated = code == kPredNotLike || code == kPredNotIn || code == kPredNotBetween ||
                       code == kPredNotInSubSelect;
  BeginResult(node, result);
  result.EngineType = kTypeBoolean;
  StoreBoolean(result, value != negated);
}

// A NULL text or pattern matches nothing (so NOT LIKE holds for it).
bool TTreeEvaluator::EvaluateLike(const TExpToken& node) {
  TScratchNodes scratch(2);
  const TExpToken& text = EvaluateArgument(node, 0, scratch[0]);
  const TExpToken& pattern = EvaluateArgument(node, 1, scratch[1]);
  if (text.IsNull || pattern.IsNull) return false;
  return MatchesLikePattern(context_.Language, context_.Sort, TextValue(text), TextValue(pattern),
                            node.CaseInsensitive);
}

// `result` takes each comparison before it takes the predicate's value.
bool TTreeEvaluator::EvaluateInList(const TExpToken& node, TExpToken& result) {
  TScratchNodes scratch(2);
  const TExpToken& value = EvaluateArgument(node, 0, scratch[0]);
  for (std::size_t i = 1; i < node.Arguments.size(); ++i) {
    const TExpToken& element = EvaluateArgument(node, i, scratch[1]);
    EvaluateBinaryOperator(kOpEqual, value, element, context_.Language, context_.Sort, result);
    if (BooleanValue(result)) return true;
  }
  return false;
}

bool TTreeEvaluator::EvaluateBetween(const TExpToken& node, TExpToken& result) {
  TScratchNodes scratch(2);
  const TExpToken& value = EvaluateArgument(node, 0, scratch[0]);
  const TExpToken& low = EvaluateArgument(node, 1, scratch[1]);
  EvaluateBinaryOperator(kOpGreaterEqual, value, low, context_.Language, context_.Sort, result);
  if (!BooleanValue(result)) return false;
  const TExpToken& high = EvaluateArgument(node, 2, scratch[1]);
  EvaluateBinaryOperator(kOpLessEqual, value, high, context_.Language, context_.Sort, result);
  return BooleanValue(result);
}

bool TTreeEvaluator::EvaluateInSubSelect(const TExpToken& node) {
  TScratchNodes scratch(1);
  const TExpToken& value = EvaluateArgument(node, 0, scratch[0]);
  const TExpToken& subSelect = Argument(node, 1);
  if (context_.Host == nullptr) return false;
  const TExpTokenPtr condition = SubSelectCondition(value, subSelect);
  return context_.Host->SubSelectHasMatch(*condition);
}

TExpTokenPtr EvaluateExpression(const TExpToken& node, const TEvaluationContext& context) {
  TExpTokenPtr result = NewExpToken();
  result->Assign(node);  // a node that is its own value stays this copy
  TTreeEvaluator(context).Evaluate(node, *result);
  result->Class = node.Class == kClassSubSelect ? kClassColumn : kClassConstant;
  return result;
}

bool EvaluateCondition(const TExpToken& node, const TEvaluationContext& context) {
  TScratchNodes scratch(1);
  return BooleanValue(TTreeEvaluator(context).Evaluate(node, scratch[0]));
}

}  // namespace tuvaro::engine
