#include "engine/expressions/argument_normalization.h"

#include "engine/expressions/expression_tree.h"

namespace tuvaro::engine {
namespace {

// Where a function's or predicate's arguments go.
enum class TArgumentShape {
  kKeep,          // the argument list stays (the plain form cannot carry it)
  kOne,           // Left
  kTwo,           // Left, Right
  kTwoReversed,   // the text (argument 1) Left, the search or character (argument 0) Right
  kThreeChained,  // Left, Right, Right's Right
  kReplace,       // subject (2) Left, search (0) Right, replacement (1) Right's Right
  kCondition,     // Left, Right, Third
  kList,          // Left, then a chain of Right links
};

TArgumentShape FunctionShape(uint8_t code) {
  if ((code >= kFnSum && code <= kFnAvg) || (code >= kFnExtractYear && code <= kFnExtractSecond)) {
    return TArgumentShape::kOne;
  }
  switch (code) {
    case kFnUpper:
    case kFnLower:
    case kFnLength:
    case kFnAbs:
      return TArgumentShape::kOne;
    case kFnSubstring:
    case kFnCast:
      return TArgumentShape::kThreeChained;
    case kFnReplace:
      return TArgumentShape::kReplace;
    case kFnPos:
    case kFnOccurs:
    case kFnTrimLeading:
    case kFnTrimTrailing:
    case kFnTrimBoth:
      return TArgumentShape::kTwoReversed;
    case kFnIf:
      return TArgumentShape::kCondition;
    case kFnRound:
      return TArgumentShape::kTwo;
    default:
      return TArgumentShape::kKeep;
  }
}

TArgumentShape PredicateShape(uint8_t code) {
  switch (code) {
    case kPredLike:
    case kPredNotLike:
    case kPredInSubSelect:
    case kPredNotInSubSelect:
      return TArgumentShape::kTwo;
    case kPredIn:
    case kPredNotIn:
      return TArgumentShape::kList;
    case kPredBetween:
    case kPredNotBetween:
      return TArgumentShape::kThreeChained;
    default:
      return TArgumentShape::kKeep;
  }
}

// Hangs `next` in the Right link of `holder`; false when there is no holder or its Right link is
// taken.
bool Chain(TExpToken* holder, TExpTokenPtr next) {
  if (next == nullptr) return true;
  if (holder == nullptr || holder->Right != nullptr) return false;
  holder->Right = std::move(next);
  return true;
}

class TArgumentMover {
 public:
  explicit TArgumentMover(TExpToken& node) : node_(node) {}

  // Argument i, taken out of the list.
  TExpTokenPtr Take(std::size_t i) {
    if (i >= node_.Arguments.size()) return nullptr;
    ++taken_;
    return std::move(node_.Arguments[i]);
  }

  bool Move(TArgumentShape shape) {
    switch (shape) {
      case TArgumentShape::kKeep:
        return node_.Arguments.empty();
      case TArgumentShape::kOne:
        node_.Left = Take(0);
        break;
      case TArgumentShape::kTwo:
        node_.Left = Take(0);
        node_.Right = Take(1);
        break;
      case TArgumentShape::kTwoReversed:
        node_.Left = Take(1);
        node_.Right = Take(0);
        break;
      case TArgumentShape::kThreeChained:
        node_.Left = Take(0);
        node_.Right = Take(1);
        if (!Chain(node_.Right.get(), Take(2))) return false;
        break;
      case TArgumentShape::kReplace:
        node_.Left = Take(2);
        node_.Right = Take(0);
        if (!Chain(node_.Right.get(), Take(1))) return false;
        break;
      case TArgumentShape::kCondition:
        node_.Left = Take(0);
        node_.Right = Take(1);
        node_.Third = Take(2);
        break;
      case TArgumentShape::kList:
        if (!MoveList()) return false;
        break;
    }
    // An argument beyond the shape would be dropped.
    if (taken_ != node_.Arguments.size()) return false;
    node_.Arguments.clear();
    return true;
  }

 private:
  // An element with a Right child of its own would read as a further element.
  bool MoveList() {
    node_.Left = Take(0);
    TExpToken* last = nullptr;
    for (std::size_t i = 1; i < node_.Arguments.size(); ++i) {
      TExpTokenPtr element = Take(i);
      if (element == nullptr || element->Right != nullptr) return false;
      TExpToken* next = element.get();
      if (last == nullptr) {
        node_.Right = std::move(element);
      } else if (!Chain(last, std::move(element))) {
        return false;
      }
      last = next;
    }
    return true;
  }

  TExpToken& node_;
  std::size_t taken_ = 0;
};

bool Normalize(TExpTokenPtr& node);

bool NormalizeNode(TExpToken& node) {
  switch (node.Class) {
    case kClassUnary:
      return Normalize(node.Left);
    case kClassBinary:
    case kClassStringCompare:
      return Normalize(node.Left) && Normalize(node.Right);
    case kClassFunction:
    case kClassPredicate: {
      for (TExpTokenPtr& argument : node.Arguments) {
        if (!Normalize(argument)) return false;
      }
      const uint8_t code = node.Code & kCodeMask;
      return TArgumentMover(node).Move(node.Class == kClassFunction ? FunctionShape(code)
                                                                    : PredicateShape(code));
    }
    default:
      return true;
  }
}

bool Normalize(TExpTokenPtr& node) { return node == nullptr || NormalizeNode(*node); }

}  // namespace

bool NormalizeFunctionArguments(TExpTokenPtr& tree) {
  if (tree == nullptr) return true;
  TExpTokenPtr copy = CopyExpressionTree(*tree);
  if (!NormalizeNode(*copy)) return false;
  tree = std::move(copy);
  return true;
}

}  // namespace tuvaro::engine
