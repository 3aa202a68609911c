/*
 * Checks an expression tree bottom-up before it is evaluated and writes into each operator,
 * function and predicate node the type, subtype, value size and decimals of its result. Check
 * links a node to its parent and hands it to the routine for its class, which first checks the
 * children and then compares their types. The pass also changes the tree: string constants may
 * become columns and go back, strings beside dates become date values, and a boolean standing
 * alone becomes a comparison with True. Columns and sub-selects are looked up through an optional
 * resolver in the settings, and the first mismatch ends the check by raising an error built from
 * those settings.
 */
#include "engine/expressions/type_checker.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/field_types.h"
#include "engine/base/utf8_text.h"
#include "engine/base/value_layout.h"
#include "engine/base/value_text.h"
#include "engine/expressions/expression_error.h"
#include "engine/expressions/expression_tree.h"
#include "engine/expressions/operand_types.h"
#include "engine/expressions/token_values.h"

namespace tuvaro::engine {
namespace {

// Bounds the declared length of string, BYTES and VARBYTES casts. For strings it counts the text
// without the terminating byte, so the largest string value size from a declared length is 251.
constexpr int32_t kMaxTextLength = 250;
constexpr int32_t kMaxBcdScale = 4;
constexpr int32_t kMaxRoundPlaces = 32;
// BLOB(n, t) has the subtype 21 + t.
constexpr uint8_t kBlobSubTypeBase = 21;

// Parameters share the constant class and are excluded here, so a parameter is not tried as a
// column name, read as a date or accepted as a trim character. A NULL string constant does pass,
// so callers that read the bytes test IsNull themselves.
bool IsStringLiteral(const TExpToken& node) {
  return node.Class == kClassConstant && node.EngineType == kTypeString && !node.IsParameter;
}

// A NULL parameter does not count, since its value may differ from one run to the next.
bool IsNullLiteral(const TExpToken& node) {
  return node.Class == kClassConstant && node.IsNull && !node.IsParameter;
}

// An integer constant's value; false for anything else.
bool IntegerConstant(const TExpToken* node, int32_t& value) {
  // A null pointer is accepted and gives false, so callers can pass an optional argument straight
  // from GetArgument. On false, `value` keeps what it held.
  if (node == nullptr || node->Class != kClassConstant || node->EngineType != kTypeInteger ||
      node->IsNull || node->IsParameter) {
    return false;
  }
  // Copied bytewise because the value buffer promises no alignment for an int32_t.
  std::memcpy(&value, node->Value(), sizeof value);
  return true;
}

// How messages name an operand.
std::string_view KindOf(const TExpToken& node) {
  switch (node.Class) {
    case kClassUnary:
    case kClassBinary:
      return "expression";
    case kClassColumn:
      return "column";
    case kClassConstant:
      return "constant";
    case kClassFunction:
      return "function";
    // Predicates and sub-selects have no word of their own, so a message names them by their text
    // alone.
    default:
      return "";
  }
}

std::string_view AggregateName(uint8_t code) {
  switch (code) {
    case kFnSum:
      return "SUM";
    case kFnRunSum:
      return "RUNSUM";
    case kFnMin:
      return "MIN";
    case kFnMax:
      return "MAX";
    // Only kFnAvg is left here: CheckFunction sends just the five aggregate codes to
    // CheckAggregate.
    default:
      return "AVG";
  }
}

// Expects a code already reduced with kCodeMask. The list form and the sub-select form of IN share
// a name, as the user wrote the same operator for both.
std::string_view PredicateName(uint8_t code) {
  switch (code) {
    case kPredLike:
      return "LIKE";
    case kPredNotLike:
      return "NOT LIKE";
    case kPredBetween:
      return "BETWEEN";
    case kPredNotBetween:
      return "NOT BETWEEN";
    case kPredNotIn:
    case kPredNotInSubSelect:
      return "NOT IN";
    default:
      return "IN";
  }
}

void SetType(TExpToken& node, uint8_t type, uint8_t subType, uint32_t size, uint8_t decimals) {
  node.EngineType = type;
  node.SubType = subType;
  node.SetValueSize(size);
  node.Decimals = decimals;
}

// The result is exactly as wide and as precise as the argument: SUM over a BCD with 2 decimals is
// a BCD with 2 decimals.
void TakeTypeOf(TExpToken& node, const TExpToken& model) {
  SetType(node, model.EngineType, model.SubType, model.ValueSize(), model.Decimals);
}

// A string constant that the resolver took for a column becomes the constant again.
void RevertToConstant(TExpToken& node) {
  // Undoes TryStringAsColumn, and so is valid only for a node with ColumnFromString set, whose
  // Saved fields were filled there.
  node.Class = kClassConstant;
  node.ColumnName.clear();
  node.FieldNumber = 0;
  node.ColumnFromString = false;
  SetType(node, node.SavedType, node.SavedSubType, node.SavedSize, node.SavedDecimals);
}

// `node` becomes "copy-of-node = True", in place, so that its parent's link stays valid.
void MakeBooleanComparison(TExpToken& node) {
  // The children are moved, not copied, so pointers to them stay valid. References to `node` also
  // stay valid, but afterwards they name the comparison; callers therefore do this as their last
  // step on the node.
  TExpTokenPtr operand = NewExpToken();
  operand->Assign(node);
  operand->Left = std::move(node.Left);
  operand->Right = std::move(node.Right);
  operand->Third = std::move(node.Third);
  operand->Arguments = std::move(node.Arguments);
  // The moved children still point at `node`, which is about to become the comparison, one level
  // too high. ApplyBareBooleanRule and others that read Parent need the true one.
  for (TExpToken* child : {operand->Left.get(), operand->Right.get(), operand->Third.get()}) {
    if (child != nullptr) child->Parent = operand.get();
  }
  for (const TExpTokenPtr& argument : operand->Arguments) {
    if (argument != nullptr) argument->Parent = operand.get();
  }

  // A boolean value takes two bytes, with 1 for True. The size is set before the bytes are copied
  // so that the buffer is large enough.
  TExpTokenPtr truth = NewExpToken();
  truth->Class = kClassConstant;
  truth->Text = "True";
  const uint16_t value = 1;
  SetType(*truth, kTypeBoolean, 0, sizeof value, 0);
  std::memcpy(truth->Value(), &value, sizeof value);

  // Reset would lose the link to the parent, so it is kept aside and put back.
  TExpToken* parent = node.Parent;
  // The comparison stands where the operand stood: it still comes from the same clause, so the
  // planner keeps an ON clause's OR whole instead of placing its sides as separate filters.
  const bool joinMark = node.JoinMark;
  node.Reset();
  node.Class = kClassBinary;
  node.Code = kOpEqual;
  node.Text = "=";
  SetType(node, kTypeBoolean, 0, 2, 0);
  node.Parent = parent;
  node.JoinMark = joinMark;
  operand->Parent = &node;
  truth->Parent = &node;
  node.Left = std::move(operand);
  node.Right = std::move(truth);
}

// Holds nothing but a reference to the settings, which must outlive the checker. All results go
// into the nodes, so a second checker with other settings can take over a subtree at any point.
class TTypeChecker {
 public:
  explicit TTypeChecker(const TTypeCheckSettings& settings) : settings_(settings) {}

  void Check(TExpToken* parent, TExpToken& node);
  void CheckCast(TExpToken& node);

 private:
  // Does not return, so the code after a failed test can rely on the condition: operands are
  // dereferenced right after their null checks.
  [[noreturn]] void Fail(std::string message) const {
    SignalExpressionError(settings_.ErrorCode, settings_.DatabaseName, settings_.TableName,
                          std::move(message));
  }
  // `text` + " in " + the context: the form of nearly every message.
  [[noreturn]] void FailIn(std::string_view text) const {
    Fail(std::string(text) + " in " + std::string(settings_.ContextName));
  }

  TExpToken& Argument(const TExpToken& node, std::size_t i) const;
  // Checks argument i with the same settings, or with string columns allowed or not.
  TExpToken& Typed(TExpToken& node, std::size_t i);
  TExpToken& TypedWithStringColumns(TExpToken& node, std::size_t i, bool allow);

  void TryStringAsColumn(TExpToken& node);
  void ApplyBareBooleanRule(TExpToken& node);
  void CheckUnary(TExpToken& node);
  void CheckBinary(TExpToken& node);
  void RevertStringColumns(TExpToken& node);
  void ConvertDateTimeConstant(const TExpToken& model, TExpToken& constant);
  void CheckColumn(TExpToken& node);
  void CheckSubSelect(TExpToken& node);
  void CheckFunction(TExpToken& node);
  void CheckAggregate(TExpToken& node);
  void CheckStringFunction(TExpToken& node);
  void CheckSearchFunction(TExpToken& node);
  void CheckTrim(TExpToken& node);
  void CheckCastFunction(TExpToken& node);
  void CheckRound(TExpToken& node);
  void CheckTextIndexFunction(TExpToken& node);
  void CheckTableNameFunction(TExpToken& node);
  void CheckFunctionArgumentTypes(TExpToken& node, std::string_view name, std::size_t first);
  void CheckPredicate(TExpToken& node);
  void CheckLengthArgument(const TExpToken* argument, int32_t& length);

  const TTypeCheckSettings& settings_;
};

// Positions count from 0 in the code and from 1 in the message: a missing GetArgument(2) is
// reported as argument 3.
TExpToken& TTypeChecker::Argument(const TExpToken& node, std::size_t i) const {
  TExpToken* argument = node.GetArgument(i);
  // Trees from the grammar always carry their arguments; a tree built otherwise may not.
  if (argument == nullptr) {
    FailIn("Argument " + std::to_string(i + 1) + " of '" + node.Text + "' is missing");
  }
  return *argument;
}

// The argument may be rewritten in place during its check, so the returned reference shows its
// final class and type. Callers must test those and not what they read before.
TExpToken& TTypeChecker::Typed(TExpToken& node, std::size_t i) {
  TExpToken& argument = Argument(node, i);
  Check(&node, argument);
  return argument;
}

TExpToken& TTypeChecker::TypedWithStringColumns(TExpToken& node, std::size_t i, bool allow) {
  // The changed copy serves the whole subtree, not just the argument itself, because the nested
  // checker passes its own settings down. A nested IF or IFNULL can switch string columns on again
  // for its value arguments. The copy lives until the nested check has ended, as the checker only
  // refers to it.
  TTypeCheckSettings settings = settings_;
  settings.AllowStringColumns = allow;
  TExpToken& argument = Argument(node, i);
  TTypeChecker(settings).Check(&node, argument);
  return argument;
}

// The parent is set first because the bare-boolean rule reads it. TryStringAsColumn comes before
// the switch because it can turn a constant into a column, which must then go through CheckColumn.
void TTypeChecker::Check(TExpToken* parent, TExpToken& node) {
  node.Parent = parent;
  TryStringAsColumn(node);
  switch (node.Class) {
    case kClassUnary:
      CheckUnary(node);
      break;
    case kClassBinary:
      CheckBinary(node);
      break;
    case kClassColumn:
      CheckColumn(node);
      break;
    case kClassSubSelect:
      CheckSubSelect(node);
      break;
    case kClassFunction:
      CheckFunction(node);
      break;
    case kClassPredicate:
      CheckPredicate(node);
      break;
    default:
      break;  // constants need nothing further
  }
}

void TTypeChecker::TryStringAsColumn(TExpToken& node) {
  if (!settings_.AllowStringColumns || !IsStringLiteral(node)) return;
  // The resolver reads the name from the node, so the text is put there for the attempt and
  // cleared again when it names no column. An empty text and '*' are never tried; a '*' taken as a
  // column would pass CheckColumn unresolved.
  node.ColumnName = TextValue(node);
  if (node.ColumnName.empty() || node.ColumnName == "*") {
    node.ColumnName.clear();
    return;
  }
  // Saved before the resolver gets the node, so that RevertToConstant can restore the constant's
  // own type, whatever resolving did to it.
  node.SavedType = node.EngineType;
  node.SavedSubType = node.SubType;
  node.SavedSize = node.ValueSize();
  node.SavedDecimals = node.Decimals;
  if (settings_.Resolver != nullptr && settings_.Resolver->ResolveColumn(node)) {
    node.Class = kClassColumn;
    node.ColumnFromString = true;
    return;
  }
  node.ColumnName.clear();
}

// Wraps a boolean that is itself a condition: at the root, under NOT, or beside AND or OR. `Active
// AND Qty > 5` becomes `(Active = True) AND Qty > 5`. A boolean below a comparison or in a
// function argument is left alone. The wrapped operand is not checked again, so it cannot be
// wrapped twice.
void TTypeChecker::ApplyBareBooleanRule(TExpToken& node) {
  if (!settings_.ConvertBareBooleans || node.EngineType != kTypeBoolean) return;
  const TExpToken* parent = node.Parent;
  // The code is masked before it is compared, as it is throughout this unit; without a parent, 0
  // stands in and is not looked at.
  const uint8_t parentCode = parent == nullptr ? 0 : parent->Code & kCodeMask;
  const bool standsAlone =
      parent == nullptr || (parent->Class == kClassUnary && parentCode == kOpNot) ||
      (parent->Class == kClassBinary && (parentCode == kOpAnd || parentCode == kOpOr));
  if (standsAlone) MakeBooleanComparison(node);
}

void TTypeChecker::CheckUnary(TExpToken& node) {
  if (node.Left == nullptr) FailIn("Operand of '" + node.Text + "' is missing");
  TExpToken& operand = *node.Left;
  Check(&node, operand);
  if (!IsUnaryOperandAllowed(node.Code, operand.EngineType)) {
    FailIn("Type mismatch between '" + node.Text + "' operator and '" + operand.Text + "'");
  }
  // The operator tables give the type and subtype, while size and decimals come from the operand
  // unchanged.
  SetType(node, UnaryResultType(node.Code, operand.EngineType),
          UnaryResultSubtype(node.Code, operand.SubType), operand.ValueSize(), operand.Decimals);
}

void TTypeChecker::CheckBinary(TExpToken& node) {
  if (node.Left == nullptr || node.Right == nullptr) {
    FailIn("Operand of '" + node.Text + "' is missing");
  }
  TExpToken& left = *node.Left;
  TExpToken& right = *node.Right;
  // Both sides must be checked before RevertStringColumns runs, since it looks for the columns
  // that these checks made out of strings.
  Check(&node, left);
  Check(&node, right);
  // Has to come before the date conversion: a string that was taken for a column is not a literal
  // until it is reverted, and only a literal is converted.
  RevertStringColumns(node);
  if (left.Class == kClassConstant || right.Class == kClassConstant) {
    // At most one of the two calls converts. With a date on the left and a string on the right,
    // the first makes the right side a date, and the second then finds no string literal on the
    // left.
    ConvertDateTimeConstant(left, right);
    ConvertDateTimeConstant(right, left);
  }
  if (!IsOperandTypeAllowed(node.Code, left.EngineType, left.SubType, right.EngineType,
                            right.SubType)) {
    FailIn("Type mismatch between " + std::string(KindOf(left)) + " '" + left.Text + "' and " +
           std::string(KindOf(right)) + " '" + right.Text + "'");
  }
  SetBinaryResultType(node, left, right);
}

// Two sides that both hold columns: a string taken for a column on one of them was meant as a
// text ('Name' = 'Smith' compares the column Name with the text Smith).
void TTypeChecker::RevertStringColumns(TExpToken& node) {
  const uint8_t code = node.Code & kCodeMask;
  // Relies on the comparison operators having consecutive codes from kOpEqual to kOpLessEqual. A
  // new operator placed between them would be treated as a comparison here.
  const bool comparesOrJoins = (code >= kOpEqual && code <= kOpLessEqual) || code == kOpAdd;
  if (!comparesOrJoins || node.JoinMark) return;
  const auto columnOrFunction = [](const TExpToken& side) {
    return side.Class == kClassColumn || side.Class == kClassFunction;
  };
  // Only the top node of each side counts. In `'Name' = Total + 1` the right side is a binary
  // expression, so 'Name' stays a column.
  if (!columnOrFunction(*node.Left) || !columnOrFunction(*node.Right)) return;
  TExpToken* left = FindFirstColumnToken(node.Left.get());
  TExpToken* right = FindFirstColumnToken(node.Right.get());
  if (left == nullptr || right == nullptr) return;
  // The right side is preferred and only one side is reverted. If 'Name' and 'City' both name
  // columns, `'Name' = 'City'` compares the column Name with the text City; when only the left one
  // came from a string, that one becomes text.
  if (right->ColumnFromString) {
    RevertToConstant(*right);
  } else if (left->ColumnFromString) {
    RevertToConstant(*left);
  }
}

// A string constant compared with a date, time or timestamp is read as a value of that type. Only
// a constant is read: a string column's value is not known while checking.
void TTypeChecker::ConvertDateTimeConstant(const TExpToken& model, TExpToken& constant) {
  if (!IsDateTimeType(model.EngineType) || !IsStringLiteral(constant)) return;
  // A timestamp is held as an eight-byte double, a date or a time as a four-byte integer.
  const uint32_t size = model.EngineType == kTypeTimestamp ? sizeof(double) : sizeof(int32_t);
  if (!constant.IsNull) {
    // Converted into a local buffer, large enough for either size, because the text being read
    // lives in the same value bytes that the result will overwrite.
    uint8_t value[sizeof(double)] = {};
    if (!TextToDateTimeValue(TextValue(constant), model.EngineType, value)) {
      FailIn("Date, time, or timestamp expression expected, instead found '" + constant.Text + "'");
    }
    constant.SetValueSize(size);
    std::memcpy(constant.Value(), value, size);
  }
  // An empty string is NULL, which stays NULL in the new type.
  SetType(constant, model.EngineType, constant.SubType, size, model.Decimals);
}

void TTypeChecker::CheckColumn(TExpToken& node) {
  // The order matters: a column made from a string has been resolved already, and '*' names no
  // single column, so neither reaches the resolver. Without a resolver the name is accepted and
  // the node keeps the type it came with.
  const bool resolved = node.ColumnFromString || node.ColumnName == "*" ||
                        settings_.Resolver == nullptr || settings_.Resolver->ResolveColumn(node);
  if (!resolved) {
    FailIn("Invalid column name '" + node.ColumnName + "' or table correlation name '" +
           node.TableName + "' specified");
  }
  ApplyBareBooleanRule(node);
}

void TTypeChecker::CheckSubSelect(TExpToken& node) {
  if (settings_.Resolver == nullptr) return;
  // Any count but 1 is refused, 0 included. The column is resolved only after that, when there is
  // exactly one to take.
  if (settings_.Resolver->SubSelectColumnCount(node) != 1) {
    FailIn("More than 1 column for sub-select  specified");
  }
  if (!settings_.Resolver->ResolveSubSelectColumn(node)) {
    FailIn("Invalid column name '" + node.ColumnName + "' or table correlation name '" +
           node.TableName + "' specified");
  }
}

void TTypeChecker::CheckFunction(TExpToken& node) {
  const uint8_t code = node.Code & kCodeMask;
  // Cleared for every function, so that a branch which sets no decimals, such as a cast to BCD
  // without a scale, ends with 0.
  node.Decimals = 0;
  switch (code) {
    case kFnSum:
    case kFnRunSum:
    case kFnMin:
    case kFnMax:
    case kFnAvg:
      CheckAggregate(node);
      return;
    // The argument is checked for its own errors, but its type does not matter, and '*' passes
    // CheckColumn. The count is a four-byte integer.
    case kFnCount:
      Typed(node, 0);
      SetType(node, kTypeInteger, 0, 4, 0);
      return;
    case kFnUpper:
    case kFnLower:
    case kFnSubstring:
    case kFnReplace:
    case kFnLength:
      CheckStringFunction(node);
      return;
    case kFnPos:
    case kFnOccurs:
      CheckSearchFunction(node);
      return;
    case kFnTrimLeading:
    case kFnTrimTrailing:
    case kFnTrimBoth:
      CheckTrim(node);
      return;
    case kFnCast:
      CheckCastFunction(node);
      return;
    case kFnIf:
      if (Typed(node, 0).EngineType != kTypeBoolean) {
        FailIn("First expression argument of IF function must be a boolean type");
      }
      [[fallthrough]];
    case kFnIfNull:
      // IF has checked its condition already, and a second check could find the node rewritten.
      // The first argument of IFNULL may have any type, as it is only tested for NULL.
      if (code == kFnIfNull) Typed(node, 0);
      // String columns are switched on here whatever the outer settings say, so `IF(Paid, 'Name',
      // 'City')` can yield the columns of those names.
      TypedWithStringColumns(node, 1, true);
      TypedWithStringColumns(node, 2, true);
      CheckFunctionArgumentTypes(node, code == kFnIf ? "IF" : "IFNULL", 1);
      return;
    case kFnCoalesce:
      // At least one round is made, so that a COALESCE without arguments fails in Argument instead
      // of passing unchecked.
      for (std::size_t i = 0; i < std::max<std::size_t>(node.Arguments.size(), 1); ++i) {
        TypedWithStringColumns(node, i, false);
      }
      CheckFunctionArgumentTypes(node, "COALESCE", 0);
      return;
    case kFnAbs: {
      const TExpToken& value = Typed(node, 0);
      if (!IsNumericType(value.EngineType)) {
        FailIn(
            "Expression argument of ABS function must be an integer, floating-point, or BCD "
            "type");
      }
      TakeTypeOf(node, value);
      return;
    }
    case kFnRound:
      CheckRound(node);
      return;
    case kFnTextSearch:
    case kFnTextOccurs:
      CheckTextIndexFunction(node);
      return;
    case kFnLastAutoInc:
    case kFnIdentCurrent:
      CheckTableNameFunction(node);
      return;
    default:
      // The EXTRACT functions have consecutive codes from year to second. A code outside them
      // keeps the type it came with.
      if (code >= kFnExtractYear && code <= kFnExtractSecond) {
        if (!IsDateTimeType(Typed(node, 0).EngineType)) {
          FailIn("FROM argument of EXTRACT function must be a date, time, or timestamp");
        }
        SetType(node, kTypeInteger, 0, 4, 0);
      }
      return;
  }
}

void TTypeChecker::CheckAggregate(TExpToken& node) {
  const TExpToken& value = Typed(node, 0);
  if (!IsNumericType(value.EngineType) && !IsDateTimeType(value.EngineType)) {
    FailIn(std::string(AggregateName(node.Code & kCodeMask)) +
           " aggregate function must contain a numeric, date, time, or timestamp expression");
  }
  TakeTypeOf(node, value);
}

// UPPER, LOWER, SUBSTRING, REPLACE and LENGTH: a string or memo subject and, for some, further
// arguments.
void TTypeChecker::CheckStringFunction(TExpToken& node) {
  const uint8_t code = node.Code & kCodeMask;
  // REPLACE carries its subject last, after the search and replacement strings; the others have it
  // first.
  const std::size_t subjectIndex = code == kFnReplace ? 2 : 0;
  const TExpToken& subject = Typed(node, subjectIndex);
  if (!IsStringOrMemo(subject.EngineType, subject.SubType)) {
    // Each FailIn raises and does not return, so no case runs on into the next.
    switch (code) {
      case kFnUpper:
        FailIn("Type mismatch between UPPER function and function argument");
      case kFnLower:
        FailIn("Type mismatch between LOWER function and function argument");
      case kFnSubstring:
        FailIn("Expression argument of SUBSTRING function must be a string or memo");
      case kFnReplace:
        FailIn("IN argument of REPLACE function must be a string or memo");
      default:
        FailIn("Type mismatch between LENGTH function and function argument");
    }
  }
  // String columns are off for the positions: a quoted name stays a string and is refused, even if
  // an integer column has that name. FOR may be left out, FROM may not.
  if (code == kFnSubstring) {
    if (TypedWithStringColumns(node, 1, false).EngineType != kTypeInteger) {
      FailIn("FROM argument of SUBSTRING function must be an integer value");
    }
    if (node.GetArgument(2) != nullptr &&
        TypedWithStringColumns(node, 2, false).EngineType != kTypeInteger) {
      FailIn("FOR argument of SUBSTRING function must be an integer value");
    }
  } else if (code == kFnReplace) {
    // A memo will not do here, only a plain string, although the subject may be either.
    if (TypedWithStringColumns(node, 0, false).EngineType != kTypeString) {
      FailIn("Type mismatch between REPLACE function and search string argument");
    }
    if (TypedWithStringColumns(node, 1, false).EngineType != kTypeString) {
      FailIn("Type mismatch between REPLACE function and replacement string argument");
    }
  }
  if (code == kFnLength) {
    SetType(node, kTypeInteger, 0, 4, 0);
  } else {
    // The size is the subject's, whatever the other arguments say: a SUBSTRING of two characters
    // from a value of size 31 still has size 31.
    SetType(node, subject.EngineType, subject.SubType, subject.ValueSize(), 0);
  }
}

void TTypeChecker::CheckSearchFunction(TExpToken& node) {
  const std::string name = (node.Code & kCodeMask) == kFnPos ? "POS" : "OCCURS";
  // The text to search is argument 1 and follows the current settings, so it may be a quoted
  // column name. The string looked for is argument 0 and is always text when quoted.
  const TExpToken& text = Typed(node, 1);
  if (!IsStringOrMemo(text.EngineType, text.SubType)) {
    FailIn("Type mismatch between " + name + " function and IN argument");
  }
  if (TypedWithStringColumns(node, 0, false).EngineType != kTypeString) {
    FailIn("Type mismatch between " + name + " function and search string argument");
  }
  SetType(node, kTypeInteger, 0, 4, 0);
}

// The trim character is read with Argument and not with Typed, so it is never tried as a column,
// even when a column has that one-letter name.
void TTypeChecker::CheckTrim(TExpToken& node) {
  const TExpToken& text = Typed(node, 1);
  if (!IsStringOrMemo(text.EngineType, text.SubType)) {
    FailIn("FROM argument of TRIM function must be a string or memo");
  }
  // One character, which in UTF-8 may take more than one byte.
  const TExpToken& character = Argument(node, 0);
  const bool single = [&character] {
    // The value size includes a terminating byte: 'x' has size 2, and a two-byte character has
    // size 3 and gives 2 == 2 below. 'ab' also has size 3 but its first character is 1 byte long,
    // so it fails. A size under 2 holds no character.
    if (!IsStringLiteral(character) || character.IsNull || character.ValueSize() < 2) {
      return false;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(character.Value()),
                                 character.ValueSize() - 1);
    return Utf8CharLength(bytes, 0) == bytes.size();
  }();
  if (!single) {
    FailIn("Trim character argument of TRIM function must be a single character constant");
  }
  SetType(node, text.EngineType, text.SubType, text.ValueSize(), 0);
}

void TTypeChecker::CheckCastFunction(TExpToken& node) {
  const TExpToken& value = Typed(node, 0);
  // A NULL without a type can be cast to anything, so the table of allowed casts is not asked.
  if (IsNullLiteral(value) && value.EngineType == 0) {
    CheckCast(node);
    return;
  }
  // The node's own type is the target named after AS; it is there before the check and only its
  // size and details are filled in.
  if (!IsCastAllowed(node.EngineType, value.EngineType)) {
    FailIn("Type mismatch between " + std::string(KindOf(value)) + " '" + value.Text +
           "' and AS argument");
  }
  // The target's size must be set before the bare-boolean rule, which may move the whole cast into
  // the left side of a comparison.
  CheckCast(node);
  ApplyBareBooleanRule(node);
}

void TTypeChecker::CheckRound(TExpToken& node) {
  const TExpToken& value = Typed(node, 0);
  if (value.EngineType != kTypeFloat && value.EngineType != kTypeBCD) {
    FailIn("Expression argument of ROUND function must be a floating-point or BCD type");
  }
  if (const TExpToken* places = node.GetArgument(1); places != nullptr) {
    int32_t count = 0;
    if (!IntegerConstant(places, count)) {
      FailIn("Decimal places argument of ROUND function must be an integer constant");
    }
    // The range is tested here because the count must be a constant, so the evaluation never meets
    // one outside 0 to 32.
    if (count < 0 || count > kMaxRoundPlaces) {
      FailIn(
          "Decimal places argument of ROUND function must be an integer constant between 0 and "
          "32");
    }
  }
  node.EngineType = value.EngineType;
  node.SetValueSize(value.ValueSize());
  // The decimals are the value's, not the requested places: rounding a BCD with 4 decimals to 1
  // place still gives a result typed with 4.
  node.Decimals = value.Decimals;
}

void TTypeChecker::CheckTextIndexFunction(TExpToken& node) {
  const bool search = (node.Code & kCodeMask) == kFnTextSearch;
  const std::string name = search ? "TEXTSEARCH" : "TEXTOCCURS";
  // With string columns off, a quoted search text that happens to name a column stays a constant;
  // an unquoted column is refused by the class test below.
  const TExpToken& text = TypedWithStringColumns(node, 0, false);
  if (!IsStringOrMemo(text.EngineType, text.SubType)) {
    FailIn("Type mismatch between " + name + " function and search text function argument");
  }
  if (text.Class != kClassConstant) {
    FailIn(name + " search text function argument must be a string constant");
  }
  // Follows the current settings, so a quoted name is accepted as the column where those allow
  // string columns.
  const TExpToken& column = Typed(node, 1);
  if (column.Class != kClassColumn) {
    FailIn(name + " function column argument must be a valid column name");
  }
  if (!IsStringOrMemo(column.EngineType, column.SubType)) {
    FailIn("Type mismatch between " + name + " function and column function argument");
  }
  if (search) {
    SetType(node, kTypeBoolean, 0, 2, 0);
    // Comes after SetType because the rule looks at the node's type and may then turn the node
    // into a comparison.
    ApplyBareBooleanRule(node);
  } else {
    SetType(node, kTypeInteger, 0, 4, 0);
  }
}

void TTypeChecker::CheckTableNameFunction(TExpToken& node) {
  const std::string name =
      (node.Code & kCodeMask) == kFnLastAutoInc ? "LASTAUTOINC" : "IDENT_CURRENT";
  const TExpToken& table = TypedWithStringColumns(node, 0, false);
  if (table.EngineType != kTypeString) {
    FailIn("Type mismatch between " + name + " function and table name function argument");
  }
  if (table.Class != kClassConstant) {
    FailIn(name + " table name function argument must be a string constant");
  }
  // The table name is passed on only after it has proved to be a string constant, because its text
  // is read here, while checking. Without a resolver nothing is registered.
  if (settings_.Resolver != nullptr) {
    settings_.Resolver->AddFunctionSourceTable(node, TextValue(table));
  }
  SetType(node, kTypeInteger, 0, 4, 0);
}

// IF, IFNULL and COALESCE: the value arguments from `first` on must be comparable, and the node
// takes their type. A NULL without a type fits any other value, so it is left out of both the
// comparison and the choice of type.
void TTypeChecker::CheckFunctionArgumentTypes(TExpToken& node, std::string_view name,
                                              std::size_t first) {
  std::vector<const TExpToken*> values;
  bool anyNonNull = false;
  for (std::size_t i = first; i < node.Arguments.size(); ++i) {
    const TExpToken& argument = Argument(node, i);
    // The two tests differ. A NULL with a type joins the comparison but does not count as
    // non-NULL, while a parameter counts as non-NULL even when it has no type yet.
    anyNonNull = anyNonNull || !IsNullLiteral(argument);
    if (argument.EngineType != 0) values.push_back(&argument);
  }
  if (!anyNonNull) {
    Fail("At least one of the " + std::string(name) + " expression arguments in " +
         std::string(settings_.ContextName) + " must be a non-NULL value");
  }
  // Neighbours are compared, not every pair: for three values, the first with the second and the
  // second with the third.
  for (std::size_t i = 1; i < values.size(); ++i) {
    const TExpToken& a = *values[i - 1];
    const TExpToken& b = *values[i];
    if (!IsOperandTypeAllowed(kOpEqual, a.EngineType, a.SubType, b.EngineType, b.SubType)) {
      FailIn("Type mismatch between " + std::string(name) + " expression arguments");
    }
  }
  // There may be no typed value at all, for instance with only untyped parameters; the node then
  // takes the untyped state of the first value argument.
  const TExpToken& model = values.empty() ? Argument(node, first) : *values.front();
  node.EngineType = model.EngineType;
  node.SubType = model.SubType;
  const bool anyBlob = std::any_of(values.begin(), values.end(), [](const TExpToken* value) {
    return value->EngineType == kTypeBlob;
  });
  if (model.EngineType != kTypeString || anyBlob) {
    node.SetValueSize(model.ValueSize());
    node.Decimals = model.Decimals;
  } else {
    uint32_t size = 0;
    uint8_t decimals = 0;
    // The result must hold whichever string is chosen, so the widest one sets the size: 'ab' and
    // 'abcdef' have sizes 3 and 7, which gives 7.
    for (const TExpToken* value : values) {
      size = std::max(size, value->ValueSize());
      decimals = std::max(decimals, value->Decimals);
    }
    node.SetValueSize(size);
    node.Decimals = decimals;
  }
  ApplyBareBooleanRule(node);
}

void TTypeChecker::CheckPredicate(TExpToken& node) {
  const uint8_t code = node.Code & kCodeMask;
  const std::string name(PredicateName(code));
  const auto mismatch = [this, &name](const TExpToken& argument) {
    FailIn("Type mismatch between " + name + " operator and expression '" + argument.Text + "'");
  };
  const TExpToken& value = Typed(node, 0);
  if (code == kPredLike || code == kPredNotLike) {
    if (!IsStringOrMemo(value.EngineType, value.SubType)) mismatch(value);
    const TExpToken& pattern = TypedWithStringColumns(node, 1, false);
    if (pattern.EngineType != kTypeString) mismatch(pattern);
  } else {
    // List items and BETWEEN bounds are checked with string columns off, so `Name IN ('City')`
    // compares with the text City even when there is a column City. A sub-select keeps the current
    // settings.
    const bool subSelect = code == kPredInSubSelect || code == kPredNotInSubSelect;
    // Asks for at least one argument after the value, so an empty list is reported as a missing
    // argument 2.
    const std::size_t count = std::max<std::size_t>(node.Arguments.size(), 2);
    for (std::size_t i = 1; i < count; ++i) {
      TExpToken& other = subSelect ? Typed(node, i) : TypedWithStringColumns(node, i, false);
      // Done before the types are compared, or a quoted date in the list would fail as a string
      // against a date column. Each item is converted on its own, after the type of the tested
      // value.
      if (!subSelect) ConvertDateTimeConstant(value, other);
      if (!IsOperandTypeAllowed(kOpEqual, value.EngineType, value.SubType, other.EngineType,
                                other.SubType)) {
        mismatch(other);
      }
    }
  }
  // The bare-boolean rule is not applied: a predicate is a condition already and needs no
  // comparison with True.
  SetType(node, kTypeBoolean, 0, 2, 0);
}

void TTypeChecker::CheckLengthArgument(const TExpToken* argument, int32_t& length) {
  if (!IntegerConstant(argument, length)) FailIn("Length argument must be an integer");
}

// Expects the target type in node.EngineType and completes it with size, subtype or decimals.
// Argument 0 is the value being cast; arguments 1 and 2 belong to the type, as in BLOB(n, t), and
// may be absent for most types.
void TTypeChecker::CheckCast(TExpToken& node) {
  const TExpToken* source = node.GetArgument(0);
  const TExpToken* first = node.GetArgument(1);
  const TExpToken* second = node.GetArgument(2);
  // Used where a cast gives no length. A node without a source value gets 10.
  const uint32_t sourceSize = source != nullptr ? source->ValueSize() : 10;
  constexpr std::string_view kLengthRange =
      "Length argument must be an integer greater than 0 and less than or equal to 250";
  switch (node.EngineType) {
    case kTypeString: {
      if (first == nullptr) {
        node.SetValueSize(sourceSize);
        return;
      }
      int32_t length = 0;
      CheckLengthArgument(first, length);
      if (length < 1 || length > kMaxTextLength) FailIn(kLengthRange);
      // One byte more than the declared length, for the terminator: a length of 20 gives a value
      // size of 21.
      node.SetValueSize(length + 1);
      return;
    }
    case kTypeDate:
    case kTypeInteger:
    case kTypeTime:
      node.SetValueSize(4);
      return;
    case kTypeBoolean:
    case kTypeSmallInt:
    case kTypeWord:
      node.SetValueSize(2);
      return;
    case kTypeFloat:
    case kTypeTimestamp:
    case kTypeLargeInt:
      node.SetValueSize(8);
      return;
    case kTypeBlob: {
      if (source != nullptr) node.SetValueSize(source->ValueSize());
      // A subtype that is already set needs no type arguments. This also lets a node that was
      // checked before pass again unchanged.
      if (node.SubType != 0) return;
      int32_t value = 0;
      // The first argument only has to be an integer; its value is overwritten by the second,
      // which picks the subtype. BLOB(100, 1) ends with value 1 and subtype 21 + 1 = 22.
      if (!IntegerConstant(first, value)) FailIn("First BLOB type argument must be an integer");
      if (!IntegerConstant(second, value)) FailIn("BLOB type argument must be an integer");
      if (value != 1 && value != 2 && value != 3 && value != 5 && value != 7) {
        FailIn("BLOB type argument must be an integer with a value of 1,2,3,5, or 7");
      }
      node.SubType = static_cast<uint8_t>(kBlobSubTypeBase + value);
      return;
    }
    case kTypeBCD: {
      node.SetValueSize(sizeof(TBcd));
      // Without a scale the decimals stay as the caller left them.
      if (first == nullptr || second == nullptr) return;
      int32_t scale = 0;
      if (!IntegerConstant(second, scale)) FailIn("Scale argument must be an integer");
      // The whole value is tested: a scale of 260 is not 4.
      if (scale < 0 || scale > kMaxBcdScale) {
        Fail(
            "Scale argument must be an integer less than or equal to 4 but greater than or equal "
            "to 0 for the BCD data type " +
            std::string(settings_.ContextName));
      }
      node.Decimals = static_cast<uint8_t>(scale);
      return;
    }
    case kTypeBytes:
    case kTypeVarBytes: {
      // The unsigned size is capped before the conversion so that it cannot turn negative. The
      // range test then covers an inherited size too: a source of 300 bytes with no declared
      // length is refused. Unlike strings, these types get no extra byte.
      int32_t size = static_cast<int32_t>(std::min<uint32_t>(sourceSize, INT32_MAX));
      if (first != nullptr) CheckLengthArgument(first, size);
      if (size < 1 || size > kMaxTextLength) FailIn(kLengthRange);
      node.SetValueSize(size);
      return;
    }
    default:
      return;
  }
}

}  // namespace

// `parent` matters for the result: with null the node counts as the root, and a bare boolean
// column may be turned into a comparison; with a comparison or function as parent it stays as it
// is.
void CheckExpressionTypes(const TTypeCheckSettings& settings, TExpToken* parent, TExpToken& node) {
  TTypeChecker(settings).Check(parent, node);
}

// Checks the type arguments alone, for a node whose target type is set. The value being cast is
// not checked, so no resolver is needed, and the four settings filled in here are the ones that
// the error messages use.
void CheckCastArguments(uint16_t errorCode, std::string_view databaseName,
                        std::string_view tableName, TExpToken& node, std::string_view contextName) {
  TTypeCheckSettings settings;
  settings.ErrorCode = errorCode;
  settings.DatabaseName = databaseName;
  settings.TableName = tableName;
  settings.ContextName = contextName;
  TTypeChecker(settings).CheckCast(node);
}

}  // namespace tuvaro::engine
