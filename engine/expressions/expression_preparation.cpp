#include "engine/expressions/expression_preparation.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "engine/base/field_types.h"
#include "engine/base/utf8_text.h"
#include "engine/base/value_layout.h"
#include "engine/expressions/expression_tree.h"
#include "engine/expressions/in_list_set.h"
#include "engine/expressions/token_values.h"
#include "engine/expressions/value_conversion.h"

namespace tuvaro::engine {
namespace {

using TValueBuffer = std::array<uint8_t, kConvertBufferSize>;

void LinkChildren(TExpToken& node) {
  for (TExpToken* child : {node.Left.get(), node.Right.get(), node.Third.get()}) {
    if (child != nullptr) child->Parent = &node;
  }
  for (const TExpTokenPtr& argument : node.Arguments) {
    if (argument != nullptr) argument->Parent = &node;
  }
}

void LinkSubtree(TExpToken& node) {
  LinkChildren(node);
  for (TExpToken* child : {node.Left.get(), node.Right.get(), node.Third.get()}) {
    if (child != nullptr) LinkSubtree(*child);
  }
  for (const TExpTokenPtr& argument : node.Arguments) {
    if (argument != nullptr) LinkSubtree(*argument);
  }
}

// The node alone, without its children and arguments.
TExpTokenPtr Shell(const TExpToken& node) {
  TExpTokenPtr copy = NewExpToken();
  copy->Assign(node);
  return copy;
}

bool SameValue(uint8_t type, const uint8_t* a, const uint8_t* b) {
  switch (type) {
    case kTypeFloat:
    case kTypeTimestamp: {
      double x, y;
      std::memcpy(&x, a, sizeof x);
      std::memcpy(&y, b, sizeof y);
      return x == y;
    }
    case kTypeBCD: {
      TBcd x, y;
      std::memcpy(&x, a, sizeof x);
      std::memcpy(&y, b, sizeof y);
      return BCDToCurrency(x) == BCDToCurrency(y);
    }
    default:
      return std::memcmp(a, b, FieldDataSize(type, 0)) == 0;
  }
}

// Gives the folded constant the target's type when its value survives the round trip.
void ConvertToTargetType(TExpToken& constant, const TExpToken& target) {
  TValueBuffer converted{};
  TValueBuffer back{};
  if (constant.ValueCapacity() < kConvertBufferSize ||
      !ConvertConstantValue(constant, constant.Value(), target, converted.data()) ||
      !ConvertConstantValue(target, converted.data(), constant, back.data()) ||
      !SameValue(constant.EngineType, constant.Value(), back.data())) {
    return;
  }
  // The size of the target's type: a number or a date, whatever size a malformed tree claims.
  const uint8_t size = FieldDataSize(target.EngineType, 0);
  constant.EngineType = target.EngineType;
  constant.SubType = target.SubType;
  constant.Decimals = target.Decimals;
  constant.SetValueSize(size);
  if (size != 0) std::memcpy(constant.Value(), converted.data(), size);
}

// A one-% pattern such as 'Sm%': the length before the %, or 0 when the pattern is anything else.
// The prefix must be well-formed text, for LIKE compares characters where the prefix comparison
// compares bytes.
std::size_t LikePrefixLength(std::string_view pattern) {
  if (pattern.size() < 2 || pattern.back() != '%' ||
      pattern.find_first_of("%_") != pattern.size() - 1 ||
      !IsWellFormedUtf8(pattern.substr(0, pattern.size() - 1))) {
    return 0;
  }
  return pattern.size() - 1;
}

bool IsStringConstantOrParameter(const TExpToken* node) {
  return node != nullptr && node->Class == kClassConstant && node->EngineType == kTypeString;
}

class TPreparer {
 public:
  TPreparer(const TEvaluationContext& context, const TPreparationOptions& options)
      : context_(context), options_(options) {}

  TExpTokenPtr Prepare(const TExpToken& node);

 private:
  TExpTokenPtr PrepareChild(const TExpToken* child) {
    return child == nullptr ? TExpTokenPtr() : Prepare(*child);
  }
  // Prepared when it holds a column, else computed now against `target`.
  TExpTokenPtr PrepareOrFold(const TExpToken* operand, const TExpToken* target);
  void PrepareComparison(const TExpToken& node, TExpToken& copy);
  void MakeStringComparison(TExpToken& copy);
  void PrepareFunction(const TExpToken& node, TExpToken& copy);
  void PreparePredicate(const TExpToken& node, TExpToken& copy);
  void PrepareLike(const TExpToken& node, TExpToken& copy);

  const TEvaluationContext& context_;
  const TPreparationOptions& options_;
};

TExpTokenPtr TPreparer::Prepare(const TExpToken& node) {
  TExpTokenPtr copy;
  switch (node.Class) {
    case kClassUnary:
      copy = Shell(node);
      copy->Left = PrepareChild(node.Left.get());
      break;
    case kClassBinary:
      copy = Shell(node);
      if (IsComparison(node)) {
        PrepareComparison(node, *copy);
      } else {
        copy->Left = PrepareChild(node.Left.get());
        copy->Right = PrepareChild(node.Right.get());
      }
      break;
    case kClassFunction:
      copy = Shell(node);
      PrepareFunction(node, *copy);
      break;
    case kClassPredicate:
      copy = Shell(node);
      PreparePredicate(node, *copy);
      break;
    default:
      copy = CopyExpressionTree(node);  // prepared comparisons, columns, constants, sub-selects
      LinkSubtree(*copy);
      break;
  }
  LinkChildren(*copy);
  copy->Parent = nullptr;
  return copy;
}

TExpTokenPtr TPreparer::PrepareOrFold(const TExpToken* operand, const TExpToken* target) {
  if (operand == nullptr) return nullptr;
  if (ContainsColumnReference(operand)) return Prepare(*operand);
  return FoldConstantOperand(target != nullptr ? *target : *operand, *operand, context_);
}

// Only the right side is computed once; a constant on the left stays as written.
void TPreparer::PrepareComparison(const TExpToken& node, TExpToken& copy) {
  copy.Left = PrepareChild(node.Left.get());
  copy.Right = PrepareOrFold(node.Right.get(), node.Left.get());
  const uint8_t code = node.Code & kCodeMask;
  if ((code == kOpEqual || code == kOpNotEqual) && IsStringConstantOrParameter(copy.Right.get())) {
    MakeStringComparison(copy);
  }
}

// "=" or "<>" with a text: a prefix comparison for a text ending in "*" (unless partial compares
// are off), and a comparison ignoring case when that is asked.
void TPreparer::MakeStringComparison(TExpToken& copy) {
  TExpToken& pattern = *copy.Right;
  const std::string_view text = TextOrEmpty(pattern);
  const bool star = !text.empty() && text.back() == '*';
  if (!star && !options_.CaseInsensitive) return;
  copy.Class = kClassStringCompare;
  copy.CaseInsensitive = options_.CaseInsensitive;
  copy.PartialLength =
      star && !options_.NoPartialCompare ? static_cast<int32_t>(text.size() - 1) : 0;
  if (copy.PartialLength > 0) ReserveText(pattern, text.size() - 1);  // cuts the "*"
}

// Arguments without a column are computed once; their types do not change.
void TPreparer::PrepareFunction(const TExpToken& node, TExpToken& copy) {
  copy.Arguments.resize(node.Arguments.size());
  for (std::size_t i = 0; i < node.Arguments.size(); ++i) {
    copy.Arguments[i] = PrepareOrFold(node.Arguments[i].get(), node.Arguments[i].get());
  }
}

void TPreparer::PreparePredicate(const TExpToken& node, TExpToken& copy) {
  const uint8_t code = node.Code & kCodeMask;
  if (code == kPredLike || code == kPredNotLike) {
    PrepareLike(node, copy);
    return;
  }
  copy.Arguments.resize(node.Arguments.size());
  const TExpToken* value = node.GetArgument(0);
  if (!copy.Arguments.empty()) copy.Arguments[0] = PrepareChild(value);
  const bool subSelect = code == kPredInSubSelect || code == kPredNotInSubSelect;
  for (std::size_t i = 1; i < node.Arguments.size(); ++i) {
    const TExpToken* argument = node.Arguments[i].get();
    copy.Arguments[i] = subSelect ? PrepareChild(argument) : PrepareOrFold(argument, value);
  }
  // The list's constants are sorted once here, not compared one by one for every record.
  const bool inList = code == kPredIn || code == kPredNotIn;
  copy.InList = inList ? TInListSet::Build(copy, context_.Language, context_.Sort) : nullptr;
}

// Every LIKE ignores case exactly when the option asks for it, also when it becomes a prefix
// comparison, so that a filter finds the same records whatever form its pattern takes.
void TPreparer::PrepareLike(const TExpToken& node, TExpToken& copy) {
  copy.CaseInsensitive = options_.CaseInsensitive;
  TExpTokenPtr text = PrepareChild(node.GetArgument(0));
  TExpTokenPtr pattern = PrepareOrFold(node.GetArgument(1), node.GetArgument(0));
  const std::size_t prefix =
      IsStringConstantOrParameter(pattern.get()) ? LikePrefixLength(TextOrEmpty(*pattern)) : 0;
  if (prefix == 0) {
    copy.Arguments.resize(node.Arguments.size());
    if (!copy.Arguments.empty()) copy.Arguments[0] = std::move(text);
    if (copy.Arguments.size() > 1) copy.Arguments[1] = std::move(pattern);
    return;
  }
  ReserveText(*pattern, prefix);  // cuts the "%"
  copy.Class = kClassStringCompare;
  copy.Code = (node.Code & kCodeMask) == kPredLike ? kOpEqual : kOpNotEqual;
  copy.PartialLength = static_cast<int32_t>(prefix);
  copy.Arguments.clear();
  copy.Left = std::move(text);
  copy.Right = std::move(pattern);
}

}  // namespace

TExpTokenPtr PrepareExpressionTree(const TExpToken& tree, const TEvaluationContext& context,
                                   const TPreparationOptions& options) {
  return TPreparer(context, options).Prepare(tree);
}

TExpTokenPtr FoldConstantOperand(const TExpToken& target, const TExpToken& operand,
                                 const TEvaluationContext& context) {
  TExpTokenPtr constant = EvaluateExpression(operand, context);
  if (!constant->IsNull && constant->EngineType != kTypeString &&
      constant->EngineType != target.EngineType) {
    ConvertToTargetType(*constant, target);
  }
  return constant;
}

}  // namespace tuvaro::engine
