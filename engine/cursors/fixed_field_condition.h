#pragma once

// TFixedFieldCondition: a filter's condition evaluated over a TFixedFieldStore thirty-two records
// at a time, reading the held bytes in place. The simple tests a list filters with (a held field
// against a constant, NULL tests, LIKE on a held text with a literal prefix, suffix or word) are
// decided here with the same result as the tree evaluator; every other part of the condition is
// handed back to the caller record by record, for the records it still has to decide.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/cursors/fixed_field_store.h"
#include "engine/expressions/exp_token.h"
#include "engine/storage/field_descriptor.h"

namespace tuvaro::engine {

class TFixedFieldCondition {
 public:
  // The held field a column node reads, or null.
  using TFieldOf = std::function<const TFieldDescriptor*(const TExpToken&)>;
  // Whether held record `record` passes `part` (a node of the condition), evaluated by the tree
  // evaluator; `readsMemo`: `part` reads a memo, whose text the record image must give.
  using TRecordTest = std::function<bool(const TExpToken& part, uint32_t record, bool readsMemo)>;

  // Readies `condition` for `store` (which must stay as it is until the last Passing) under the
  // cursor's `language`.
  void Prepare(const TExpToken& condition, const TFixedFieldStore& store, uint16_t language,
               const TFieldOf& fieldOf);
  // Of the held records among `records` (bit i: record `first` + i), those that pass.
  uint32_t Passing(uint32_t first, uint32_t records, const TRecordTest& test) const;

 private:
  enum class TKind : uint8_t { And, Or, Not, Whole, Float, Boolean, Text, Like, Record };
  // How a Like step's text must hold its literal.
  enum class TLikeShape : uint8_t { Whole, Prefix, Suffix, Word, Any };
  struct TStep {
    TKind Kind = TKind::Record;
    // And, Or: both; Not: Left.
    int32_t Left = -1;
    int32_t Right = -1;
    // The comparison (kOpEqual..kOpLessEqual) of a held value with the constant; a NULL test
    // (IsNull) passes for a NULL under kOpEqual, for a value under kOpNotEqual.
    uint8_t Code = 0;
    bool NullTest = false;
    // A NULL held value passes an ordered comparison as the empty text (texts only).
    bool NullAsEmpty = false;
    // Whole, Float, Boolean: the field's type and place among the record's fixed bytes; Text,
    // Like: the index of the held text.
    uint8_t Type = 0;
    int32_t Place = 0;
    int64_t Whole = 0;
    double Float = 0;
    // Text, Like: the constant, upper-cased when `IgnoreCase` (then it is ASCII).
    std::string Literal;
    bool IgnoreCase = false;
    TLikeShape Shape = TLikeShape::Whole;
    // Record: the part handed back, and whether it reads a memo.
    const TExpToken* Node = nullptr;
    bool ReadsMemo = false;
  };

  int32_t Add(const TExpToken& node);
  bool AddComparison(const TExpToken& node, TStep& step);
  bool AddFixedComparison(const TExpToken& constant, const TFieldDescriptor& field, TStep& step);
  bool AddTextComparison(const TExpToken& constant, bool prepared, TStep& step);
  bool AddLike(const TExpToken& node, TStep& step);
  // The held field of a column node of the same type, or null.
  const TFieldDescriptor* HeldColumn(const TExpToken* node) const;

  uint32_t Evaluate(int32_t step, uint32_t first, uint32_t records, const TRecordTest& test) const;
  uint32_t EvaluateFixed(const TStep& step, uint32_t first, uint32_t records) const;
  uint32_t EvaluateText(const TStep& step, uint32_t first, uint32_t records) const;
  bool TextPasses(const TStep& step, const uint8_t* held, std::size_t length) const;

  std::vector<TStep> steps_;
  int32_t root_ = -1;
  const TFixedFieldStore* store_ = nullptr;
  uint16_t language_ = 0;
  const TFieldOf* fieldOf_ = nullptr;
};

}  // namespace tuvaro::engine
