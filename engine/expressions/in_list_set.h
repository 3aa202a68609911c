#pragma once

// The constants of a prepared IN list held as a sorted set, so that a value is looked up by a
// binary search instead of being compared with every constant: a filter or a statement with a
// list of thousands of constants then costs a few comparisons a record, not thousands. The
// preparation builds the set once for its prepared tree (expression_preparation.h); copies of the
// tree share it, for it never changes after it is built. Any thread may read it.
//
// The set answers exactly as comparing the value with each constant by "=" does (the NULL rule
// included: a NULL value is in the list when the list holds a NULL). It keeps only constants of
// one kind whose order agrees with that comparison: whole numbers, floats, dates, times,
// timestamps, booleans, or texts under the language and sort order it was built with. A value it
// cannot judge so (of another kind, or under another language) is left to the comparison item
// by item.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expressions/exp_token.h"

namespace tuvaro::engine {

class TInListSet {
 public:
  enum class TAnswer : uint8_t { kNotFound, kFound, kUnknown };

  // The set of the IN node's list (arguments 1 .. n), or null when an element is not a constant
  // or the constants are not all of one kind the set keeps.
  static std::shared_ptr<const TInListSet> Build(const TExpToken& inNode, uint16_t language,
                                                 uint16_t sort);

  // Whether `value` equals a constant of the list by "=", or kUnknown when the set cannot tell
  // (then the caller compares item by item).
  TAnswer Find(const TExpToken& value, uint16_t language, uint16_t sort) const;

 private:
  enum class TKind : uint8_t { kNone, kWhole, kFloat, kDate, kTime, kTimestamp, kBoolean, kText };

  static TKind KindOf(uint8_t engineType);
  // Takes one element; false when its kind differs from the others'.
  bool Add(const TExpToken& constant);
  void Sort();
  bool ContainsWhole(int64_t value) const;
  bool ContainsFloat(double value) const;
  bool ContainsText(std::string_view text) const;
  int CompareTexts(std::string_view a, std::string_view b) const;

  TKind kind_ = TKind::kNone;
  bool holdsNull_ = false;  // a NULL constant: the one a NULL value equals
  uint16_t language_ = 0;
  uint16_t sort_ = 0;
  std::vector<int64_t> wholes_;  // whole numbers, dates, times, booleans
  std::vector<double> floats_;   // floats and timestamps; never a NaN, which equals nothing
  std::vector<std::string> texts_;
};

}  // namespace tuvaro::engine
