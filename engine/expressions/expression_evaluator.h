#pragma once

// Evaluation of typed and prepared expression trees (type_checker.h, expression_preparation.h)
// for one record: table filters for every candidate record, the SQL engine for every row, and the
// preparation once for each constant part. Column values come from the host (evaluation_host.h);
// the language and sort order of the table govern every string comparison, LIKE, UPPER and LOWER.
//
// NULL travels as the tables of the operators say: a comparison with one NULL side is FALSE for
// "=" and the orderings and TRUE for "<>", two NULLs are equal; arithmetic with a NULL is NULL,
// except that "+" with a string counts a NULL string as empty; division by zero is NULL; a NULL
// boolean counts as FALSE. A NULL string satisfies none of <, <=, > and >=, as an index range
// leaves NULL keys out. Whole numbers wrap around in 16, 32 or 64 bits without an error.
//
// Intermediate values live in per-thread scratch nodes that are reused from record to record, so
// evaluating a record allocates nothing once the scratch has grown; evaluation may nest (a host
// may evaluate another tree while answering).

#include <cstdint>

#include "engine/expressions/evaluation_host.h"
#include "engine/expressions/exp_token.h"

namespace tuvaro::engine {

// What one evaluation reads besides the tree.
struct TEvaluationContext {
  const void* Record = nullptr;     // handed to the host's GetColumnValue, never read here
  TEvaluationHost* Host = nullptr;  // none: columns raise, except strings taken for columns
  uint16_t Language = 0;
  uint16_t Sort = 0;
};

// The value of `node` for the record: a new node from the pool that copies `node` (without its
// children and arguments), holds the value, and is a constant (class 4 for a sub-select, which
// still refers to its query). Raises EVDBEngineError 11949 "Internal error: Column '<name>'
// specified illegally" for a column when there is no host and the column was no string, and
// whatever the host raises.
TExpTokenPtr EvaluateExpression(const TExpToken& node, const TEvaluationContext& context);

// A filter's test of one record: TRUE when the boolean `node` gives TRUE (a NULL counts as
// FALSE). Raises as EvaluateExpression; allocates nothing once the scratch has grown.
bool EvaluateCondition(const TExpToken& node, const TEvaluationContext& context);

// NOT, unary minus and unary plus (code & 127 of 9, 15, 16) on `operand` into `result`, whose
// type is the operand's (boolean for NOT).
void EvaluateUnaryOperator(uint8_t code, const TExpToken& operand, TExpToken& result);

// The comparisons, AND, OR and arithmetic (codes 3..11, 17..20) on two values into `result`,
// whose type, subtype, size and decimals are first set from the two (SetBinaryResultType). A
// string result is sized from the values. `result` must be neither operand.
void EvaluateBinaryOperator(uint8_t code, const TExpToken& left, const TExpToken& right,
                            uint16_t language, uint16_t sort, TExpToken& result);

// "=" or "<>" (code 3 or 4) of two texts: ignoring case when asked, and comparing only the first
// `partialLength` bytes (taken as 16 bits) unless that is 0; NULL as for "=" and "<>".
void EvaluateStringComparison(uint8_t code, int32_t partialLength, bool caseInsensitive,
                              uint16_t language, uint16_t sort, TExpToken& result,
                              const TExpToken& right, const TExpToken& left);

}  // namespace tuvaro::engine
