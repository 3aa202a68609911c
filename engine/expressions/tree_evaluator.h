#pragma once

// The walk of one evaluation over a tree, shared by the evaluator's units
// (expression_evaluator.cpp for the node classes, function_evaluation.cpp for the functions).
// Callers use expression_evaluator.h.

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/expressions/exp_token.h"
#include "engine/expressions/expression_evaluator.h"

namespace tuvaro::engine {

// The calling thread's nodes for intermediate values, reused from record to record.
struct TScratchStack {
  std::vector<std::unique_ptr<TExpToken>> Nodes;
  std::size_t Top = 0;  // nodes below are taken by open frames
};
TScratchStack& ThreadScratchStack();

// A frame of `count` scratch nodes, given back when it ends. Frames nest in last-in, first-out
// order, so an evaluation that a host starts while answering takes nodes above those of the outer
// one.
class TScratchNodes {
 public:
  TScratchNodes(TScratchStack& stack, std::size_t count) : stack_(stack), first_(stack.Top) {
    if (stack.Nodes.size() < first_ + count) Grow(first_ + count);
    stack.Top = first_ + count;
  }
  ~TScratchNodes() { stack_.Top = first_; }
  TScratchNodes(const TScratchNodes&) = delete;
  TScratchNodes& operator=(const TScratchNodes&) = delete;

  TExpToken& operator[](std::size_t i) const { return *stack_.Nodes[first_ + i]; }

 private:
  void Grow(std::size_t size);

  TScratchStack& stack_;
  std::size_t first_;
};

// Sets `result` up as the value of `node`: the node's type, subtype, value size and decimals,
// its field number and source table (which the host and TEXTSEARCH read from a column's value),
// not NULL. The value bytes are left to the step that computes them.
inline void BeginResult(const TExpToken& node, TExpToken& result) {
  result.EngineType = node.EngineType;
  result.SubType = node.SubType;
  result.Decimals = node.Decimals;
  result.SetValueSize(node.ValueSize());
  result.IsNull = false;
  result.FieldNumber = node.FieldNumber;
  result.SourceTable = node.SourceTable;
}

class TTreeEvaluator {
 public:
  explicit TTreeEvaluator(const TEvaluationContext& context)
      : context_(context), scratch_(ThreadScratchStack()) {}

  // The value of `node` for the record: `node` itself when it is its own value (a constant; a
  // sub-select; a string taken for a column when there is no host), otherwise `result`, filled.
  const TExpToken& Evaluate(const TExpToken& node, TExpToken& result);

 private:
  // The operand or argument that the node's class requires; raises when a malformed tree lacks it.
  const TExpToken& Required(const TExpToken* child, const TExpToken& node) const {
    if (child == nullptr) SignalMissingOperand(node);
    return *child;
  }
  [[noreturn]] static void SignalMissingOperand(const TExpToken& node);
  const TExpToken& Argument(const TExpToken& node, std::size_t i) const;
  // Evaluates argument i into `scratch`.
  const TExpToken& EvaluateArgument(const TExpToken& node, std::size_t i, TExpToken& scratch);

  const TExpToken& EvaluateColumn(const TExpToken& node, TExpToken& result);
  void EvaluateUnary(const TExpToken& node, TExpToken& result);
  void EvaluateBinary(const TExpToken& node, TExpToken& result);
  void EvaluateAndOr(const TExpToken& node, TExpToken& result);
  void EvaluatePreparedComparison(const TExpToken& node, TExpToken& result);
  void EvaluatePredicate(const TExpToken& node, TExpToken& result);
  bool EvaluateLike(const TExpToken& node);
  bool EvaluateInList(const TExpToken& node, TExpToken& result);
  bool EvaluateBetween(const TExpToken& node, TExpToken& result);
  bool EvaluateInSubSelect(const TExpToken& node);

  // function_evaluation.cpp
  void EvaluateFunction(const TExpToken& node, TExpToken& result);
  void EvaluateCaseMapping(const TExpToken& node, TExpToken& result);
  void EvaluateSubstring(const TExpToken& node, TExpToken& result);
  void EvaluateReplace(const TExpToken& node, TExpToken& result);
  void EvaluateSearch(const TExpToken& node, TExpToken& result);
  void EvaluateTrim(const TExpToken& node, TExpToken& result);
  void EvaluateLength(const TExpToken& node, TExpToken& result);
  void EvaluateCast(const TExpToken& node, TExpToken& result);
  void EvaluateExtract(const TExpToken& node, TExpToken& result);
  void EvaluateChoice(const TExpToken& node, TExpToken& result);
  void EvaluateAbs(const TExpToken& node, TExpToken& result);
  void EvaluateRound(const TExpToken& node, TExpToken& result);
  void EvaluateTextIndexFunction(const TExpToken& node, TExpToken& result);
  void EvaluateLastAutoInc(const TExpToken& node, TExpToken& result);

  const TEvaluationContext& context_;
  TScratchStack& scratch_;
};

}  // namespace tuvaro::engine
