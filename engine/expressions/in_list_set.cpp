#include "engine/expressions/in_list_set.h"

#include <algorithm>
#include <cmath>

#include "engine/base/field_types.h"
#include "engine/base/locale_compare.h"
#include "engine/expressions/operand_types.h"
#include "engine/expressions/token_values.h"

namespace tuvaro::engine {

std::shared_ptr<const TInListSet> TInListSet::Build(const TExpToken& inNode, uint16_t language,
                                                    uint16_t sort) {
  auto set = std::make_shared<TInListSet>();
  set->language_ = language;
  set->sort_ = sort;
  for (std::size_t i = 1; i < inNode.Arguments.size(); ++i) {
    const TExpToken* element = inNode.Arguments[i].get();
    if (element == nullptr || element->Class != kClassConstant || !set->Add(*element)) {
      return nullptr;
    }
  }
  set->Sort();
  return set;
}

// The kinds whose values "=" compares by one order: whole numbers (of any width) by their value,
// floats and timestamps as floats, dates and times by their stored number, booleans as TRUE or
// FALSE, texts under the language. Any other type (BCD, bytes) has no kind here.
TInListSet::TKind TInListSet::KindOf(uint8_t engineType) {
  if (IsWholeNumberType(engineType)) return TKind::kWhole;
  switch (engineType) {
    case kTypeFloat:
      return TKind::kFloat;
    case kTypeDate:
      return TKind::kDate;
    case kTypeTime:
      return TKind::kTime;
    case kTypeTimestamp:
      return TKind::kTimestamp;
    case kTypeBoolean:
      return TKind::kBoolean;
    case kTypeString:
    case kTypeBlob:
      return TKind::kText;
    default:
      return TKind::kNone;
  }
}

bool TInListSet::Add(const TExpToken& constant) {
  // An untyped NULL equals a NULL value as a typed NULL constant does.
  if (constant.IsNull || constant.EngineType == 0) {
    holdsNull_ = true;
    return true;
  }
  const TKind kind = KindOf(constant.EngineType);
  if (kind == TKind::kNone || (kind_ != TKind::kNone && kind != kind_)) return false;
  kind_ = kind;
  switch (kind) {
    case TKind::kWhole:
    case TKind::kDate:
    case TKind::kTime:
      wholes_.push_back(WholeValue(constant));
      break;
    case TKind::kBoolean:
      wholes_.push_back(BooleanValue(constant) ? 1 : 0);
      break;
    case TKind::kFloat:
    case TKind::kTimestamp: {
      const double value = LoadValue<double>(constant);
      if (!std::isnan(value)) floats_.push_back(value);
      break;
    }
    default:
      texts_.emplace_back(TextValue(constant));
      break;
  }
  return true;
}

void TInListSet::Sort() {
  std::sort(wholes_.begin(), wholes_.end());
  std::sort(floats_.begin(), floats_.end());
  std::sort(texts_.begin(), texts_.end(),
            [this](const std::string& a, const std::string& b) { return CompareTexts(a, b) < 0; });
}

TInListSet::TAnswer TInListSet::Find(const TExpToken& value, uint16_t language,
                                     uint16_t sort) const {
  const auto answer = [](bool found) { return found ? TAnswer::kFound : TAnswer::kNotFound; };
  if (value.IsNull) return answer(holdsNull_);
  const uint8_t type = value.EngineType;
  switch (kind_) {
    case TKind::kNone:
      return TAnswer::kNotFound;  // only NULLs in the list
    case TKind::kWhole:
      if (!IsWholeNumberType(type)) break;
      return answer(ContainsWhole(WholeValue(value)));
    case TKind::kDate:
    case TKind::kTime:
      if (type != (kind_ == TKind::kDate ? kTypeDate : kTypeTime)) break;
      return answer(ContainsWhole(WholeValue(value)));
    case TKind::kBoolean:
      if (type != kTypeBoolean) break;
      return answer(ContainsWhole(BooleanValue(value) ? 1 : 0));
    case TKind::kFloat:
      // A whole number against a float is compared as a float.
      if (type != kTypeFloat && !IsWholeNumberType(type)) break;
      return answer(ContainsFloat(FloatValue(value)));
    case TKind::kTimestamp:
      if (type != kTypeTimestamp) break;
      return answer(ContainsFloat(LoadValue<double>(value)));
    case TKind::kText:
      if (!HoldsText(value) || language != language_ || sort != sort_) break;
      return answer(ContainsText(TextValue(value)));
  }
  return TAnswer::kUnknown;
}

bool TInListSet::ContainsWhole(int64_t value) const {
  return std::binary_search(wholes_.begin(), wholes_.end(), value);
}

// A NaN equals nothing: no comparison with it holds, so the search finds no element.
bool TInListSet::ContainsFloat(double value) const {
  const auto found = std::lower_bound(floats_.begin(), floats_.end(), value);
  return found != floats_.end() && *found == value;
}

bool TInListSet::ContainsText(std::string_view text) const {
  const auto found = std::lower_bound(texts_.begin(), texts_.end(), text,
                                      [this](const std::string& element, std::string_view probe) {
                                        return CompareTexts(element, probe) < 0;
                                      });
  return found != texts_.end() && CompareTexts(*found, text) == 0;
}

int TInListSet::CompareTexts(std::string_view a, std::string_view b) const {
  return LocaleCompareStrings(language_, sort_, a, b, 0, false);
}

}  // namespace tuvaro::engine
