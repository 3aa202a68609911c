/*
 * Turns an expression tree into one line of text, so that tests can compare a whole tree with a
 * string literal. PrintTree walks the tree recursively, taking operator and function names from
 * CodeName and leaf values from PrintConstant. The node's class decides where operands are looked
 * up: Left alone, Left and Right, or the Arguments list. Nothing is modified or kept between
 * calls, and the functions are inline so that several test sources can include them.
 */
#pragma once

// A compact prefix form of expression trees for assertions: columns by name (table.name when
// qualified), constants by value ('text', NULL, ?, TRUE, 12), operators and functions as
// "(name operand ...)", a missing argument as "_", a sub-select as "(SELECT)".

#include <cstdint>
#include <string>

#include "engine/base/field_types.h"
#include "engine/expressions/exp_token.h"

namespace tuvaro::engine::testing {

inline std::string CodeName(uint8_t code) {
  switch (code) {
    case kOpEqual:
      return "=";
    case kOpNotEqual:
      return "<>";
    case kOpGreater:
      return ">";
    case kOpLess:
      return "<";
    case kOpGreaterEqual:
      return ">=";
    case kOpLessEqual:
      return "<=";
    case kOpNot:
      return "NOT";
    case kOpAnd:
      return "AND";
    case kOpOr:
      return "OR";
    // Negation and subtraction share a sign, as do identity and addition below; the operand count
    // tells them apart, (- Qty) against (- Qty 1).
    case kOpNegate:
      return "-";
    case kOpIdentity:
      return "+";
    case kOpAdd:
      return "+";
    case kOpSubtract:
      return "-";
    case kOpMultiply:
      return "*";
    case kOpDivide:
      return "/";
    case kFnSum:
      return "SUM";
    case kFnRunSum:
      return "RUNSUM";
    case kFnCount:
      return "COUNT";
    case kFnMin:
      return "MIN";
    case kFnMax:
      return "MAX";
    case kFnAvg:
      return "AVG";
    case kPredLike:
      return "LIKE";
    case kPredIn:
      return "IN";
    case kPredInSubSelect:
      return "IN-SELECT";
    case kFnUpper:
      return "UPPER";
    case kFnLower:
      return "LOWER";
    case kPredBetween:
      return "BETWEEN";
    case kPredNotBetween:
      return "NOT-BETWEEN";
    case kPredNotLike:
      return "NOT-LIKE";
    case kPredNotIn:
      return "NOT-IN";
    case kPredNotInSubSelect:
      return "NOT-IN-SELECT";
    case kFnSubstring:
      return "SUBSTRING";
    case kFnReplace:
      return "REPLACE";
    case kFnPos:
      return "POS";
    case kFnOccurs:
      return "OCCURS";
    case kFnTrimLeading:
      return "TRIM-LEADING";
    case kFnTrimTrailing:
      return "TRIM-TRAILING";
    case kFnTrimBoth:
      return "TRIM-BOTH";
    case kFnLength:
      return "LENGTH";
    case kFnCast:
      return "CAST";
    case kFnExtractYear:
      return "EXTRACT-YEAR";
    case kFnExtractMonth:
      return "EXTRACT-MONTH";
    case kFnExtractWeek:
      return "EXTRACT-WEEK";
    case kFnExtractDay:
      return "EXTRACT-DAY";
    case kFnExtractDayOfWeek:
      return "EXTRACT-DAYOFWEEK";
    case kFnExtractDayOfYear:
      return "EXTRACT-DAYOFYEAR";
    case kFnExtractHour:
      return "EXTRACT-HOUR";
    case kFnExtractMinute:
      return "EXTRACT-MINUTE";
    case kFnExtractSecond:
      return "EXTRACT-SECOND";
    case kFnIf:
      return "IF";
    case kFnCoalesce:
      return "COALESCE";
    case kFnIfNull:
      return "IFNULL";
    case kFnAbs:
      return "ABS";
    case kFnRound:
      return "ROUND";
    case kFnTextSearch:
      return "TEXTSEARCH";
    case kFnTextOccurs:
      return "TEXTOCCURS";
    case kFnLastAutoInc:
      return "LASTAUTOINC";
    case kFnIdentCurrent:
      return "IDENT_CURRENT";
    default:
      // A code without a name still prints distinctly. The uint8_t is promoted to int, so code 200
      // gives #200 and not a character.
      return "#" + std::to_string(code);
  }
}

inline std::string PrintConstant(const TExpToken& node) {
  // Tested before the value, so a parameter prints the same whether or not a value has been bound
  // to it.
  if (node.IsParameter) return "?";
  if (node.EngineType == kTypeString) {
    // A string constant marked null prints as an empty text, so this has to come before the
    // general NULL test below.
    if (node.IsNull) return "''";
    // The value is read as a C string, so it must end in a zero byte, and anything after the first
    // one is not printed.
    return "'" + std::string(reinterpret_cast<const char*>(node.Value())) + "'";
  }
  if (node.IsNull) return "NULL";
  if (node.EngineType == kTypeBoolean) return node.Value()[0] != 0 ? "TRUE" : "FALSE";
  // Other types print the Text stored in the node, with no formatting of the value itself.
  return node.Text;
}

inline std::string PrintTree(const TExpToken* node) {
  // Covers a missing operand at any depth, so the callers below pass child pointers on unchecked.
  if (node == nullptr) return "_";
  switch (node->Class) {
    case kClassColumn:
      return node->TableName.empty() ? node->ColumnName : node->TableName + "." + node->ColumnName;
    case kClassConstant:
      return PrintConstant(*node);
    case kClassSubSelect:
      return "(SELECT)";
    case kClassUnary:
      return "(" + CodeName(node->Code) + " " + PrintTree(node->Left.get()) + ")";
    case kClassBinary:
      return "(" + CodeName(node->Code) + " " + PrintTree(node->Left.get()) + " " +
             PrintTree(node->Right.get()) + ")";
    default: {
      std::string text = "(" + CodeName(node->Code);
      // A null argument still prints its underscore, so the arguments after it keep their
      // positions in the output.
      for (const TExpTokenPtr& argument : node->Arguments) text += " " + PrintTree(argument.get());
      return text + ")";
    }
  }
}

// Lets a test pass the owning pointer directly; ownership stays with the caller, and an empty
// pointer prints as an underscore.
inline std::string PrintTree(const TExpTokenPtr& tree) { return PrintTree(tree.get()); }

}  // namespace tuvaro::engine::testing
