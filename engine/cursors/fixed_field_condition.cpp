/*
 * Turns a condition tree into a flat vector of steps, then evaluates those steps over up to 32
 * records at once, with one mask bit per record. Prepare walks the tree through Add, which stores
 * the operands' steps before the step that joins them and keeps a part it cannot decide from held
 * bytes as a Record step. Passing starts at root_ and gives each operand just the records still
 * open, so the caller's test runs as seldom as possible. Prepare must come first, and the tree and
 * the store must outlive the last Passing, because the steps and store_ point into them.
 */
#include "engine/cursors/fixed_field_condition.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "engine/base/field_types.h"
#include "engine/base/little_endian.h"
#include "engine/base/locale_compare.h"
#include "engine/expressions/expression_tree.h"
#include "engine/expressions/operand_types.h"
#include "engine/expressions/token_values.h"
#include "platform/ascii_case.h"

namespace tuvaro::engine {
namespace {

// The records among `records` (bit i: record `first` + i) for which `passes` holds.
template <class TPasses>
uint32_t PassingBits(uint32_t first, uint32_t records, const TPasses& passes) {
  uint32_t passing = 0;
  // Clearing the lowest set bit each round visits just the asked records: for 0b1010 the test sees
  // first + 1, then first + 3.
  for (uint32_t bits = records; bits != 0; bits &= bits - 1) {
    if (passes(first + static_cast<uint32_t>(std::countr_zero(bits)))) {
      // Isolates the lowest set bit, the one just tested: 0b1010 gives 0b0010.
      passing |= bits & (~bits + 1);
    }
  }
  return passing;
}

// Dates and times are left out because AddFixedComparison lets them meet only a constant of their
// own type.
bool IsWholeOrFloat(uint8_t type) {
  return type == kTypeSmallInt || type == kTypeWord || type == kTypeInteger ||
         type == kTypeLargeInt || type == kTypeFloat;
}

// The comparison `code` (kOpEqual..kOpLessEqual) of two values that have an order.
template <class T>
bool Satisfies(uint8_t code, T a, T b) {
  // The negated forms are right only for values with a total order, which is why floats go through
  // SatisfiesFloat. The default stands for kOpLessEqual, since AddComparison rejects codes outside
  // the range.
  switch (code) {
    case kOpEqual:
      return a == b;
    case kOpNotEqual:
      return !(a == b);
    case kOpGreater:
      return b < a;
    case kOpLess:
      return a < b;
    case kOpGreaterEqual:
      return !(a < b);
    default:
      return !(b < a);
  }
}

// A value that has no order (a NaN) is equal to nothing, neither less nor greater.
bool SatisfiesFloat(uint8_t code, double a, double b) {
  // Only a NaN differs from itself. Without this line NaN >= 5 would pass, because Satisfies
  // computes it as !(NaN < 5).
  if (a != a || b != b) return code == kOpNotEqual;
  return Satisfies(code, a, b);
}

// `value` points past the null flag, so it may be unaligned. Integers, dates and times take the
// four-byte default; a word is widened unsigned, so 65535 stays 65535.
int64_t HeldWhole(uint8_t type, const uint8_t* value) {
  switch (type) {
    case kTypeSmallInt:
      return LoadUnaligned<int16_t>(value);
    case kTypeWord:
      return LoadUnaligned<uint16_t>(value);
    case kTypeLargeInt:
      return LoadUnaligned<int64_t>(value);
    default:
      return LoadUnaligned<int32_t>(value);
  }
}

// `text` equals `literal` (upper-cased ASCII when `ignoreCase`) over the literal's length. A byte
// of a character beyond ASCII never equals an ASCII one, upper-cased or not, under language 0: its
// upper case keeps its byte length.
bool EqualAt(const char* text, std::string_view literal, bool ignoreCase) {
  // The caller must have checked that `text` has at least literal.size() bytes; neither branch
  // looks for the end of the text.
  if (!ignoreCase) return std::memcmp(text, literal.data(), literal.size()) == 0;
  for (std::size_t i = 0; i < literal.size(); ++i) {
    // Only the text is folded here, as the literal was upper-cased when its step was built.
    if (platform::AsciiUpper(text[i]) != literal[i]) return false;
  }
  return true;
}

bool Contains(std::string_view text, std::string_view literal, bool ignoreCase) {
  if (ignoreCase) return platform::ContainsAsciiNoCase(text, literal);
  return text.find(literal) != std::string_view::npos;
}

}  // namespace

void TFixedFieldCondition::Prepare(const TExpToken& condition, const TFixedFieldStore& store,
                                   uint16_t language, const TFieldOf& fieldOf) {
  steps_.clear();
  // Add reads the store, the language and the field lookup, so all three are set before the walk
  // starts.
  store_ = &store;
  language_ = language;
  fieldOf_ = &fieldOf;
  root_ = Add(condition);
  // The lookup belongs to the caller and may be gone after this call; evaluation needs only what
  // the steps already hold.
  fieldOf_ = nullptr;
}

uint32_t TFixedFieldCondition::Passing(uint32_t first, uint32_t records,
                                       const TRecordTest& test) const {
  // root_ is -1 until Prepare has run, which is no valid step index.
  return Evaluate(root_, first, records, test);
}

int32_t TFixedFieldCondition::Add(const TExpToken& node) {
  const auto start = static_cast<int32_t>(steps_.size());
  // The step is built in a local and appended last, because the recursive calls below grow steps_
  // and could move an element held by reference.
  TStep step;
  step.Node = &node;
  const uint8_t code = node.Code & kCodeMask;
  const bool andOr = node.Class == kClassBinary && (code == kOpAnd || code == kOpOr);
  const bool negation = node.Class == kClassUnary && code == kOpNot;
  if ((andOr && node.Left && node.Right) || (negation && node.Left)) {
    step.Left = Add(*node.Left);
    step.Right = andOr ? Add(*node.Right) : -1;
    // The absent right operand of a NOT counts as handed back, so its left operand alone decides.
    const auto handedBack = [this](int32_t child) {
      return child < 0 || steps_[child].Kind == TKind::Record;
    };
    // Parts that are all handed back are handed back as one: one walk of the tree per record.
    if (handedBack(step.Left) && handedBack(step.Right)) {
      // A handed-back child is always a single step, so this removes just the children's steps. In
      // A AND (B OR C) with only A decidable here, B and C become one Record step for the whole
      // OR, and the AND joins it with A.
      steps_.resize(start);
      step.Left = step.Right = -1;
    } else {
      step.Kind = negation ? TKind::Not : (code == kOpAnd ? TKind::And : TKind::Or);
    }
  } else if (node.Class == kClassBinary || node.Class == kClassStringCompare) {
    // A refused comparison may have filled part of the step. Setting the kind back is enough,
    // since a Record step is evaluated from Node and ReadsMemo alone.
    if (!AddComparison(node, step)) step.Kind = TKind::Record;
  } else if (node.Class == kClassPredicate && (code == kPredLike || code == kPredNotLike)) {
    if (!AddLike(node, step)) step.Kind = TKind::Record;
  } else if (const TFieldDescriptor* field = HeldColumn(&node);
             field != nullptr && field->Type == kTypeBoolean) {
    // A boolean column as a condition holds when it is TRUE.
    step.Kind = TKind::Boolean;
    // Stored as "held value = TRUE", so a NULL does not pass: under kOpEqual a NULL fails against
    // a value.
    step.Code = kOpEqual;
    step.Place = store_->FixedPlace(*field);
    step.Type = field->Type;
    step.Whole = 1;
  }
  if (step.Kind == TKind::Record) {
    // Looked up once here for the whole part, while fieldOf_ is still set, rather than for each
    // record.
    step.ReadsMemo = AnyNode(&node, [this](const TExpToken& token) {
      const TFieldDescriptor* field = token.Class == kClassColumn ? (*fieldOf_)(token) : nullptr;
      return field != nullptr && field->Type == kTypeBlob;
    });
  }
  steps_.push_back(std::move(step));
  return static_cast<int32_t>(steps_.size() - 1);
}

const TFieldDescriptor* TFixedFieldCondition::HeldColumn(const TExpToken* node) const {
  if (node == nullptr || node->Class != kClassColumn) return nullptr;
  const TFieldDescriptor* field = (*fieldOf_)(*node);
  // The node's type must match the field's, because the held bytes are later decoded by the
  // field's type.
  if (field == nullptr || !field->IsStored() || node->EngineType != field->Type) return nullptr;
  const bool held = IsStringOrMemo(field->Type, field->SubType) ? store_->TextIndex(*field) >= 0
                                                                : store_->FixedPlace(*field) >= 0;
  return held ? field : nullptr;
}

bool TFixedFieldCondition::AddComparison(const TExpToken& node, TStep& step) {
  const uint8_t code = node.Code & kCodeMask;
  const bool prepared = node.Class == kClassStringCompare;
  if (code < kOpEqual || code > kOpLessEqual) return false;
  // A prepared string comparison is decided here only as = or <>; an ordered one is handed back.
  if (prepared && code != kOpEqual && code != kOpNotEqual) return false;
  const TFieldDescriptor* field = HeldColumn(node.Left.get());
  const TExpToken* constant = node.Right.get();
  // Only a column on the left and a constant on the right is taken; the reverse order is handed
  // back.
  if (field == nullptr || constant == nullptr || constant->Class != kClassConstant) return false;
  step.Code = code;
  step.Type = field->Type;
  const bool text = IsStringOrMemo(field->Type, field->SubType);
  // Whole is provisional: AddFixedComparison may change it to Float or Boolean. A NULL test keeps
  // it for any fixed type, since EvaluateFixed then reads only the null flag.
  step.Kind = text ? TKind::Text : TKind::Whole;
  step.Place = text ? store_->TextIndex(*field) : store_->FixedPlace(*field);
  // The NULL literal: IS NULL and IS NOT NULL.
  if (constant->EngineType == 0) {
    // This comes before the language check, so NULL tests on texts are decided here under any
    // language.
    step.NullTest = true;
    return code == kOpEqual || code == kOpNotEqual;
  }
  if (constant->IsNull) return false;
  if (text) {
    step.IgnoreCase = prepared && node.CaseInsensitive;
    if (!AddTextComparison(*constant, prepared, step)) return false;
    if (!prepared || node.PartialLength == 0) return true;
    // A prefix comparison (LIKE 'abc%' as prepared): the text's first PartialLength bytes.
    step.Kind = TKind::Like;
    step.Shape = TLikeShape::Prefix;
    // If the literal's byte length differs from PartialLength, the search would cover other bytes
    // than the node asks for, so the node is handed back.
    return step.Literal.size() == static_cast<std::size_t>(node.PartialLength);
  }
  return !prepared && AddFixedComparison(*constant, *field, step);
}

bool TFixedFieldCondition::AddFixedComparison(const TExpToken& constant,
                                              const TFieldDescriptor& field, TStep& step) {
  const uint8_t type = constant.EngineType;
  if (IsWholeOrFloat(field.Type) && IsWholeOrFloat(type)) {
    // Numbers compare as floats when either side is one, else as whole numbers.
    const bool asFloat = field.Type == kTypeFloat || type == kTypeFloat;
    // An integer column holding 3 against the constant 2.5 is compared as 3.0 with 2.5. Two whole
    // types stay in 64-bit integers, because a double cannot hold every large integer exactly.
    step.Kind = asFloat ? TKind::Float : TKind::Whole;
    step.Float = FloatValue(constant);
    step.Whole = WholeValue(constant);
    return true;
  }
  // The kind stays Whole, as AddComparison set it. Timestamps match no branch here, so only their
  // NULL tests are decided from the held bytes.
  if (field.Type == type && (type == kTypeDate || type == kTypeTime)) {
    step.Whole = WholeValue(constant);
    return true;
  }
  if (field.Type == kTypeBoolean && type == kTypeBoolean) {
    step.Kind = TKind::Boolean;
    step.Whole = BooleanValue(constant) ? 1 : 0;
    return true;
  }
  return false;
}

bool TFixedFieldCondition::AddTextComparison(const TExpToken& constant, bool prepared,
                                             TStep& step) {
  // Other languages compare through a collator.
  if (language_ != 0 || !HoldsText(constant)) return false;
  const std::string_view literal = TextValue(constant);
  // Case folding here covers ASCII only, so a literal with other characters is handed back.
  if (step.IgnoreCase && !platform::IsAsciiText(literal)) return false;
  step.Literal.assign(literal);
  if (step.IgnoreCase) step.Literal = platform::AsciiUpperCase(step.Literal);
  // Ordered against a text, a NULL counts as the empty text (prepared comparisons are equalities).
  step.NullAsEmpty = !prepared;
  return true;
}

bool TFixedFieldCondition::AddLike(const TExpToken& node, TStep& step) {
  if (node.Arguments.size() != 2 || language_ != 0) return false;
  const TFieldDescriptor* field = HeldColumn(node.Arguments[0].get());
  const TExpToken* pattern = node.Arguments[1].get();
  if (field == nullptr || !IsStringOrMemo(field->Type, field->SubType) ||
      pattern->Class != kClassConstant || !HoldsText(*pattern) || pattern->IsNull) {
    return false;
  }
  std::string_view literal = TextValue(*pattern);
  // Under language 0 an ASCII character matches only itself (or its other case): a pattern of
  // them without '_' and with '%' only around one literal is a plain search.
  if (!platform::IsAsciiText(literal) || literal.find('_') != std::string_view::npos) return false;
  // A pattern of nothing but '%' gives npos, which min turns into the full length: '%%' has lead 2
  // and leaves an empty literal.
  const std::size_t lead = std::min(literal.find_first_not_of('%'), literal.size());
  literal.remove_prefix(lead);
  const std::size_t kept = literal.find_last_not_of('%');
  // For an empty literal `kept` is npos and kept + 1 wraps to 0, so `trail` is false. For 'abc%'
  // `kept` is 2, and 3 < 4 makes it true.
  const bool trail = kept + 1 < literal.size();
  literal = literal.substr(0, kept == std::string_view::npos ? 0 : kept + 1);
  // A '%' still left stands between literal characters, as in 'a%b', which no single search can
  // decide.
  if (literal.find('%') != std::string_view::npos) return false;
  // An empty pattern without any '%' does not come here: it becomes Whole with an empty literal
  // and matches only an empty text.
  if (literal.empty() && lead + static_cast<std::size_t>(trail) > 0) {
    step.Shape = TLikeShape::Any;
  } else if (lead > 0) {
    // '%abc%' becomes Word, '%abc' Suffix, 'abc%' Prefix and 'abc' Whole.
    step.Shape = trail ? TLikeShape::Word : TLikeShape::Suffix;
  } else {
    step.Shape = trail ? TLikeShape::Prefix : TLikeShape::Whole;
  }
  step.Kind = TKind::Like;
  step.Place = store_->TextIndex(*field);
  // A NULL text matches no pattern, so NOT LIKE holds for it: the rule of <> with NULL.
  step.Code = (node.Code & kCodeMask) == kPredLike ? kOpEqual : kOpNotEqual;
  step.IgnoreCase = node.CaseInsensitive;
  step.Literal.assign(literal);
  if (step.IgnoreCase) step.Literal = platform::AsciiUpperCase(step.Literal);
  return true;
}

uint32_t TFixedFieldCondition::Evaluate(int32_t index, uint32_t first, uint32_t records,
                                        const TRecordTest& test) const {
  // Ends the walk once the other operand has decided all records, so their handed-back parts are
  // not tested.
  if (records == 0) return 0;
  const TStep& step = steps_[index];
  switch (step.Kind) {
    // As the tree evaluator: the right operand first, the left one only where it does not decide.
    case TKind::And:
      // With records 0b1111 and a right operand passing 0b0110, the left one is asked about bits 1
      // and 2 only, and its result is already the AND.
      return Evaluate(step.Left, first, Evaluate(step.Right, first, records, test), test);
    case TKind::Or: {
      const uint32_t right = Evaluate(step.Right, first, records, test);
      // Records the right operand passed are settled: if it passes 0b0011 of 0b1111, the left one
      // sees only 0b1100.
      return right | Evaluate(step.Left, first, records & ~right, test);
    }
    case TKind::Not:
      // Conditions here are two-valued: NOT (x = 5) passes for a NULL x because x = 5 fails for
      // it. The mask removes bits outside `records` that the complement sets.
      return records & ~Evaluate(step.Left, first, records, test);
    case TKind::Text:
    case TKind::Like:
      return EvaluateText(step, first, records);
    case TKind::Record:
      return PassingBits(first, records,
                         [&](uint32_t record) { return test(*step.Node, record, step.ReadsMemo); });
    default:
      return EvaluateFixed(step, first, records);
  }
}

uint32_t TFixedFieldCondition::EvaluateFixed(const TStep& step, uint32_t first,
                                             uint32_t records) const {
  return PassingBits(first, records, [&](uint32_t record) {
    const uint8_t* held = store_->FixedBytes(record) + step.Place;
    // The first held byte is the null flag and the value starts one byte later.
    const bool isNull = held[0] == 0;
    if (step.NullTest || isNull) {
      // A NULL against a value: only <> holds.
      return step.NullTest ? isNull == (step.Code == kOpEqual) : step.Code == kOpNotEqual;
    }
    if (step.Kind == TKind::Boolean) {
      // A boolean is held in two bytes, and any nonzero value counts as TRUE.
      return Satisfies(step.Code, LoadUnaligned<uint16_t>(held + 1) != 0, step.Whole != 0);
    }
    if (step.Kind == TKind::Float) {
      // A whole-number column gets here when the constant is a float, so its value is widened to
      // match step.Float.
      const double value = step.Type == kTypeFloat
                               ? LoadUnaligned<double>(held + 1)
                               : static_cast<double>(HeldWhole(step.Type, held + 1));
      return SatisfiesFloat(step.Code, value, step.Float);
    }
    return Satisfies(step.Code, HeldWhole(step.Type, held + 1), step.Whole);
  });
}

uint32_t TFixedFieldCondition::EvaluateText(const TStep& step, uint32_t first,
                                            uint32_t records) const {
  return PassingBits(first, records, [&](uint32_t record) {
    const std::span<const uint8_t> held =
        store_->HeldText(record, static_cast<std::size_t>(step.Place));
    return TextPasses(step, held.data(), held.size());
  });
}

bool TFixedFieldCondition::TextPasses(const TStep& step, const uint8_t* held,
                                      std::size_t length) const {
  // The length is tested first, so the flag is not read from an empty span, which is how a NULL
  // text is held.
  const bool isNull = length == 0 || held[0] == 0;
  if (step.NullTest) return isNull == (step.Code == kOpEqual);
  const std::string_view literal = step.Literal;
  // NULL < 'a' goes on as '' < 'a' and passes, while NULL > 'a' fails. For =, <> and LIKE a NULL
  // stops here and only the kOpNotEqual form passes.
  if (isNull && !(step.NullAsEmpty && step.Code != kOpEqual && step.Code != kOpNotEqual)) {
    return step.Code == kOpNotEqual;
  }
  const std::string_view text =
      isNull ? std::string_view()
             : std::string_view(reinterpret_cast<const char*>(held) + 1, length - 1);
  if (step.Kind == TKind::Text) {
    // Comparing the three-way result with 0 lets Satisfies apply the operator: a negative result
    // passes < and <=.
    if (!step.IgnoreCase) return Satisfies(step.Code, CompareTextBytes(text, literal), 0);
    const bool equal = text.size() == literal.size() && EqualAt(text.data(), literal, true);
    // IgnoreCase is set for a Text step only by prepared comparisons, which are = or <>, so
    // equality is all that is needed.
    return equal == (step.Code == kOpEqual);
  }
  bool matches = false;
  switch (step.Shape) {
    case TLikeShape::Whole:
      matches = text.size() == literal.size() && EqualAt(text.data(), literal, step.IgnoreCase);
      break;
    case TLikeShape::Prefix:
      // The length test must come first, as EqualAt would otherwise read past the end of a shorter
      // text.
      matches = text.size() >= literal.size() && EqualAt(text.data(), literal, step.IgnoreCase);
      break;
    case TLikeShape::Suffix:
      // Compares the tail: for 'report' and the literal 'ort' it starts at byte 6 - 3 = 3.
      matches = text.size() >= literal.size() &&
                EqualAt(text.data() + text.size() - literal.size(), literal, step.IgnoreCase);
      break;
    case TLikeShape::Word:
      matches = Contains(text, literal, step.IgnoreCase);
      break;
    case TLikeShape::Any:
      matches = true;
      break;
  }
  // Under kOpNotEqual (NOT LIKE, or a prepared <> on a prefix) the result is inverted.
  return matches == (step.Code == kOpEqual);
}

}  // namespace tuvaro::engine
