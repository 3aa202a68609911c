#pragma once

// Which operand types each operator of the expression language accepts and what it gives: the
// tables shared by the type checker and the evaluator. Operator codes are taken with their top bit
// masked off (code & 127); codes above 20 are accepted by no operator table. Type 0 is an untyped
// NULL; types 13 to 17 are accepted by no operator.

#include <cstdint>

#include "engine/base/field_types.h"
#include "engine/expressions/exp_token.h"

namespace tuvaro::engine {

// Groups of engine types named by the operator tables (inline: the evaluator asks them for every
// value).
inline bool IsWholeNumberType(uint8_t type) {  // smallint, integer, word, largeint
  return type == kTypeSmallInt || type == kTypeInteger || type == kTypeWord ||
         type == kTypeLargeInt;
}
inline bool IsNumericType(uint8_t type) {  // smallint, integer, float, BCD, word, largeint
  return IsWholeNumberType(type) || type == kTypeFloat || type == kTypeBCD;
}
inline bool IsDateTimeType(uint8_t type) {  // date, time, timestamp
  return type == kTypeDate || type == kTypeTime || type == kTypeTimestamp;
}
inline bool IsStringOrMemo(uint8_t type, uint8_t subType) {  // string, or a memo BLOB
  return type == kTypeString || (type == kTypeBlob && subType == kSubTypeMemo);
}

// NOT: boolean. Unary minus: NULL, date, smallint, integer, float, BCD, time, timestamp,
// largeint. Unary plus: those and word.
bool IsUnaryOperandAllowed(uint8_t code, uint8_t type);
// Boolean for NOT, else the operand's type.
uint8_t UnaryResultType(uint8_t code, uint8_t type);
// 0 for NOT, else the operand's subtype.
uint8_t UnaryResultSubtype(uint8_t code, uint8_t subType);

// True when the binary operator accepts the two operand types. A left NULL (type 0) is never
// accepted; a right NULL wherever the left type is accepted at all.
bool IsOperandTypeAllowed(uint8_t code, uint8_t leftType, uint8_t leftSubType, uint8_t rightType,
                          uint8_t rightSubType);
// Boolean for comparisons, AND and OR; for arithmetic the type of the result (0 when the right
// side is NULL, or for a pair the operator does not accept).
uint8_t BinaryResultType(uint8_t code, uint8_t leftType, uint8_t leftSubType, uint8_t rightType,
                         uint8_t rightSubType);
// 22 (memo) for a "+" that gives a memo, else 0.
uint8_t BinaryResultSubtype(uint8_t code, uint8_t leftType, uint8_t leftSubType, uint8_t rightType,
                            uint8_t rightSubType);
// Sets the binary node's type, subtype, value size and decimals from its two operands.
void SetBinaryResultType(TExpToken& node, const TExpToken& left, const TExpToken& right);

// True when CAST may convert a value of `sourceType` (0 = NULL) to `targetType`.
bool IsCastAllowed(uint8_t targetType, uint8_t sourceType);

}  // namespace tuvaro::engine
