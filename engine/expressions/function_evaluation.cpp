// The functions of the expression language on the values of their arguments.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/base/field_types.h"
#include "engine/base/locale_compare.h"
#include "engine/base/string_routines.h"
#include "engine/base/utf8_text.h"
#include "engine/base/value_layout.h"
#include "engine/base/value_rounding.h"
#include "engine/expressions/operand_types.h"
#include "engine/expressions/token_values.h"
#include "engine/expressions/tree_evaluator.h"
#include "engine/expressions/value_conversion.h"

namespace tuvaro::engine {
namespace {

// The most decimals ROUND hands on for a BCD value: ROUND(x, 6) rounds it with 4.
constexpr uint8_t kMaxCurrencyDecimals = 4;

// A text result; an empty one is NULL.
void StoreTextOrNull(TExpToken& result, std::string_view text) {
  if (text.empty()) {
    StoreNull(result);
  } else {
    StoreText(result, text);
  }
}

// Up to `count` characters of `text` from the 1-based character position `start`.
std::string_view TextPiece(std::string_view text, int64_t start, int64_t count) {
  // Needs start >= 1 and count >= 0, since a negative number would become a huge one in the casts
  // below. A text never has more characters than bytes, so a start beyond its byte size can hold
  // nothing.
  if (start > static_cast<int64_t>(text.size())) return {};
  // Characters are turned into byte offsets. For "aéb" (4 bytes), start 2 and count 1, begin is 1,
  // the second advance ends at 3, and substr(1, 2) gives "é". A start may pass the test above and
  // still lie beyond the last character, so Utf8Advance has to stop at the end of the text.
  const std::size_t begin = Utf8Advance(text, 0, static_cast<std::size_t>(start - 1));
  return text.substr(begin, Utf8Advance(text, begin, static_cast<std::size_t>(count)) - begin);
}

// The value IF, IFNULL or COALESCE chose, in the node's type. A text keeps its whole length: the
// node's size is only that of its longest string argument, and a memo may be longer.
void TakeChosenValue(const TExpToken& chosen, TExpToken& result) {
  if (chosen.IsNull) {
    StoreNull(result);
  } else if (result.EngineType == kTypeString &&
             IsStringOrMemo(chosen.EngineType, chosen.SubType)) {
    StoreText(result, TextValue(chosen));
  } else {
    // The other choices are converted, so an integer chosen by an IF whose type is float is stored
    // as a float.
    ConvertTokenValue(result, chosen);
  }
}

// What EXTRACT reads from a date, time or timestamp: a date at 00:00, a time on 1899-12-30.
struct TDateTimeParts {
  int32_t DayNumber = kDayNumberOf18991230;
  int32_t MsOfDay = 0;
};

TDateTimeParts DateTimePartsOf(const TExpToken& value) {
  TDateTimeParts parts;
  switch (value.EngineType) {
    case kTypeDate:
      parts.DayNumber = LoadValue<int32_t>(value);
      break;
    case kTypeTime:
      parts.MsOfDay = LoadValue<int32_t>(value);
      break;
    case kTypeTimestamp:
      SplitTimestamp(LoadValue<double>(value), parts.DayNumber, parts.MsOfDay);
      break;
    // A value of another type keeps the defaults of both parts.
    default:
      break;
  }
  return parts;
}

int64_t ExtractPart(uint8_t code, uint8_t type, const TDateTimeParts& parts) {
  int year = 0, month = 0, day = 0;
  // For a time the date is not decoded, so year, month and day stay 0.
  if (type != kTypeTime) DecodeDate(parts.DayNumber, year, month, day);
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  DecodeTime(parts.MsOfDay, hour, minute, second, millisecond);
  switch (code) {
    case kFnExtractYear:
      return year;
    case kFnExtractMonth:
      return month;
    case kFnExtractWeek:
      return WeekOfYear(parts.DayNumber);
    case kFnExtractDay:
      return day;
    case kFnExtractDayOfWeek:
      return MondayBasedDayOfWeek(parts.DayNumber);
    case kFnExtractDayOfYear:
      return DayOfYear(parts.DayNumber);
    case kFnExtractHour:
      return hour;
    case kFnExtractMinute:
      return minute;
    // EvaluateFunction sends only codes from kFnExtractYear to kFnExtractSecond here. A code added
    // to that span without a case of its own would be answered with the second.
    default:
      return second;
  }
}

}  // namespace

// Picks the handler by the masked code; the handlers get the whole node and mask its code again
// where they tell functions apart. Those with arguments follow one order: evaluate the arguments
// into scratch nodes, call BeginResult, then store a value or NULL. The scratch nodes must live
// until the result is stored, because the argument values and the text views taken from them are
// still read then.
void TTreeEvaluator::EvaluateFunction(const TExpToken& node, TExpToken& result) {
  const uint8_t code = node.Code & kCodeMask;
  switch (code) {
    case kFnSum:
    case kFnRunSum:
    case kFnCount:
    case kFnMin:
    case kFnMax:
    case kFnAvg: {
      // The record's own value; the SQL engine accumulates it.
      TScratchNodes scratch(scratch_, 1);
      const TExpToken& value = EvaluateArgument(node, 0, scratch[0]);
      BeginResult(node, result);
      CopyValue(value, result);
      return;
    }
    case kFnUpper:
    case kFnLower:
      EvaluateCaseMapping(node, result);
      return;
    case kFnSubstring:
      EvaluateSubstring(node, result);
      return;
    case kFnReplace:
      EvaluateReplace(node, result);
      return;
    case kFnPos:
    case kFnOccurs:
      EvaluateSearch(node, result);
      return;
    case kFnTrimLeading:
    case kFnTrimTrailing:
    case kFnTrimBoth:
      EvaluateTrim(node, result);
      return;
    case kFnLength:
      EvaluateLength(node, result);
      return;
    case kFnCast:
      EvaluateCast(node, result);
      return;
    case kFnIf:
    case kFnIfNull:
    case kFnCoalesce:
      EvaluateChoice(node, result);
      return;
    case kFnAbs:
      EvaluateAbs(node, result);
      return;
    case kFnRound:
      EvaluateRound(node, result);
      return;
    case kFnTextSearch:
    case kFnTextOccurs:
      EvaluateTextIndexFunction(node, result);
      return;
    case kFnLastAutoInc:
    case kFnIdentCurrent:
      EvaluateLastAutoInc(node, result);
      return;
    default:
      // The EXTRACT codes are tested as one span, so they must stay consecutive, with no other
      // function numbered among them. A code that nothing here handles gives NULL, not an error.
      if (code >= kFnExtractYear && code <= kFnExtractSecond) {
        EvaluateExtract(node, result);
        return;
      }
      BeginResult(node, result);
      StoreNull(result);
      return;
  }
}

void TTreeEvaluator::EvaluateCaseMapping(const TExpToken& node, TExpToken& result) {
  TScratchNodes scratch(scratch_, 1);
  const TExpToken& value = EvaluateArgument(node, 0, scratch[0]);
  BeginResult(node, result);
  if (value.IsNull) {
    StoreNull(result);
    return;
  }
  const std::string_view text = TextValue(value);
  // The copy is mapped in place in a buffer of exactly the source's size, so the case mapping has
  // to keep the number of bytes.
  char* mapped = ReserveText(result, text.size());
  // An empty view may hold a null pointer, which memcpy must not be given even for 0 bytes.
  if (text.empty()) return;
  std::memcpy(mapped, text.data(), text.size());
  if ((node.Code & kCodeMask) == kFnUpper) {
    LocaleUpperCase(context_.Language, context_.Sort, mapped, text.size());
  } else {
    LocaleLowerCase(context_.Language, context_.Sort, mapped, text.size());
  }
}

void TTreeEvaluator::EvaluateSubstring(const TExpToken& node, TExpToken& result) {
  TScratchNodes scratch(scratch_, 2);
  const TExpToken& value = EvaluateArgument(node, 0, scratch[0]);
  // A start of 0 or below counts as 1 and does not shorten the piece: from -3 for 2 gives the
  // first two characters.
  const int64_t start = std::max<int64_t>(WholeValue(EvaluateArgument(node, 1, scratch[1])), 1);
  const std::string_view text = TextValue(value);
  // Without FOR the rest of the text: never more characters than it has bytes.
  int64_t count = static_cast<int64_t>(text.size());
  // scratch[1] can be used again because the start has already been read out of it as a number.
  // scratch[0] cannot, as `text` may still point into it.
  if (node.GetArgument(2) != nullptr) count = WholeValue(EvaluateArgument(node, 2, scratch[1]));
  BeginResult(node, result);
  if (value.IsNull) {
    StoreNull(result);
    return;
  }
  // A negative count becomes 0, which gives an empty piece and therefore NULL.
  StoreTextOrNull(result, TextPiece(text, start, std::max<int64_t>(count, 0)));
}

// The result is written straight into its node: one pass measures it, the second fills it.
void TTreeEvaluator::EvaluateReplace(const TExpToken& node, TExpToken& result) {
  // Each argument needs a scratch node of its own, since all three views are read again in the
  // second pass.
  TScratchNodes scratch(scratch_, 3);
  const std::string_view search = TextOrEmpty(EvaluateArgument(node, 0, scratch[0]));
  const std::string_view replacement = TextOrEmpty(EvaluateArgument(node, 1, scratch[1]));
  const std::string_view text = TextOrEmpty(EvaluateArgument(node, 2, scratch[2]));
  BeginResult(node, result);
  std::size_t length = 0;
  // Both passes must be given the same search, replacement and text, because the second writes
  // without checking against the measured length. Replacing "a" by "bcd" in "xay" measures 1 + 3 +
  // 1 = 5 bytes.
  ForEachReplacedPiece(search, replacement, text,
                       [&length](std::string_view piece) { length += piece.size(); });
  // Reached also when the replacing removes everything, as with "a" replaced by nothing in "aa":
  // the result is NULL, not an empty text.
  if (length == 0) {
    StoreNull(result);
    return;
  }
  char* out = ReserveText(result, length);
  ForEachReplacedPiece(search, replacement, text, [&out](std::string_view piece) {
    // An empty replacement may come as a piece without a data pointer, so it is skipped before
    // memcpy.
    if (piece.empty()) return;
    std::memcpy(out, piece.data(), piece.size());
    out += piece.size();
  });
}

// The search text is evaluated for every record, so that it may hold a column.
void TTreeEvaluator::EvaluateSearch(const TExpToken& node, TExpToken& result) {
  TScratchNodes scratch(scratch_, 2);
  // The text to search is argument 1 and the text looked for is argument 0. Only a NULL in the
  // former makes the result NULL.
  const TExpToken& value = EvaluateArgument(node, 1, scratch[0]);
  const std::string_view search = TextOrEmpty(EvaluateArgument(node, 0, scratch[1]));
  BeginResult(node, result);
  if (value.IsNull) {
    StoreNull(result);
    return;
  }
  const std::string_view text = TextValue(value);
  if ((node.Code & kCodeMask) == kFnOccurs) {
    StoreWholeValue(result, static_cast<int64_t>(SubstringOccurrences(search, text)));
    return;
  }
  // The position counts characters: those before the occurrence, plus one.
  const std::size_t found = SubstringPosition(search, text);
  // SubstringPosition gives a 1-based byte position, or 0 for no occurrence. Looking for "b" in
  // "éb" finds byte 3; the 2 bytes before it are one character, so the result is 2.
  StoreWholeValue(
      result, found == 0 ? 0 : static_cast<int64_t>(Utf8CharCount(text.substr(0, found - 1)) + 1));
}

void TTreeEvaluator::EvaluateTrim(const TExpToken& node, TExpToken& result) {
  TScratchNodes scratch(scratch_, 2);
  const TExpToken& value = EvaluateArgument(node, 1, scratch[0]);
  std::string_view character = TextOrEmpty(EvaluateArgument(node, 0, scratch[1]));
  // Only the first character given is trimmed, taken with all its bytes: "éx" trims "é" alone. The
  // test for an empty text keeps Utf8CharLength from reading at position 0 of nothing.
  if (!character.empty()) character = character.substr(0, Utf8CharLength(character, 0));
  BeginResult(node, result);
  if (value.IsNull) {
    StoreNull(result);
    return;
  }
  const std::string_view text = TextValue(value);
  switch (node.Code & kCodeMask) {
    case kFnTrimLeading:
      StoreTextOrNull(result, TrimLeadingChar(text, character));
      return;
    case kFnTrimTrailing:
      StoreTextOrNull(result, TrimTrailingChar(text, character));
      return;
    default:
      // Trims both ends. As in the other two cases a text made up of the trimmed character alone,
      // such as "xxx" with "x", ends as NULL.
      StoreTextOrNull(result, TrimChar(text, character));
      return;
  }
}

void TTreeEvaluator::EvaluateLength(const TExpToken& node, TExpToken& result) {
  TScratchNodes scratch(scratch_, 1);
  const TExpToken& value = EvaluateArgument(node, 0, scratch[0]);
  BeginResult(node, result);
  if (value.IsNull) {
    StoreNull(result);
  } else {
    // Counts characters, not bytes: "café" gives 4 though it takes 5 bytes in UTF-8. An empty text
    // that is not NULL gives 0.
    StoreWholeValue(result, static_cast<int64_t>(Utf8CharCount(TextValue(value))));
  }
}

void TTreeEvaluator::EvaluateCast(const TExpToken& node, TExpToken& result) {
  TScratchNodes scratch(scratch_, 1);
  const TExpToken& value = EvaluateArgument(node, 0, scratch[0]);
  BeginResult(node, result);
  if (value.IsNull) {
    StoreNull(result);
  } else {
    // The target type is the one the result took from the node in BeginResult, so that call has to
    // come before the conversion.
    ConvertTokenValue(result, value);
  }
}

void TTreeEvaluator::EvaluateExtract(const TExpToken& node, TExpToken& result) {
  TScratchNodes scratch(scratch_, 1);
  const TExpToken& value = EvaluateArgument(node, 0, scratch[0]);
  BeginResult(node, result);
  if (value.IsNull) {
    StoreNull(result);
    return;
  }
  // The type passed on is the argument's, not the node's, as it decides whether there is a date to
  // decode.
  StoreWholeValue(result,
                  ExtractPart(node.Code & kCodeMask, value.EngineType, DateTimePartsOf(value)));
}

// IF (a NULL condition chooses the ELSE value), IFNULL and COALESCE.
void TTreeEvaluator::EvaluateChoice(const TExpToken& node, TExpToken& result) {
  TScratchNodes scratch(scratch_, 2);
  const TExpToken* chosen = nullptr;
  switch (node.Code & kCodeMask) {
    case kFnIf: {
      // Argument 0 is the condition, 1 the THEN value and 2 the ELSE value. Only the chosen one is
      // evaluated. The condition has a scratch node apart from the choice, which must last until
      // it is stored.
      const bool condition = BooleanValue(EvaluateArgument(node, 0, scratch[0]));
      chosen = &EvaluateArgument(node, condition ? 1 : 2, scratch[1]);
      break;
    }
    case kFnIfNull: {
      const bool isNull = EvaluateArgument(node, 0, scratch[0]).IsNull;
      // IFNULL takes three arguments: the tested value, the value for NULL and the value
      // otherwise. The tested value itself is not the result unless it is also given as the third.
      chosen = &EvaluateArgument(node, isNull ? 1 : 2, scratch[1]);
      break;
    }
    default:
      // All arguments share scratch[1], which works because a NULL one is no longer needed and the
      // loop ends as soon as `chosen` is set, before the node could be overwritten. COALESCE(NULL,
      // 5, 7) stops at 5 and does not evaluate 7.
      for (std::size_t i = 0; i < node.Arguments.size() && chosen == nullptr; ++i) {
        const TExpToken& value = EvaluateArgument(node, i, scratch[1]);
        if (!value.IsNull) chosen = &value;
      }
      break;
  }
  BeginResult(node, result);
  // No choice was made: every argument of COALESCE was NULL, or it had none.
  if (chosen == nullptr) {
    StoreNull(result);
  } else {
    TakeChosenValue(*chosen, result);
  }
}

void TTreeEvaluator::EvaluateAbs(const TExpToken& node, TExpToken& result) {
  TScratchNodes scratch(scratch_, 1);
  const TExpToken& value = EvaluateArgument(node, 0, scratch[0]);
  BeginResult(node, result);
  if (value.IsNull) {
    StoreNull(result);
    return;
  }
  switch (value.EngineType) {
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeLargeInt: {
      // The smallest value of each width has no positive counterpart and stays as it is.
      const int64_t whole = WholeValue(value);
      // The sign is changed in unsigned arithmetic, which wraps: negating the smallest int64_t as
      // a signed number would be undefined behaviour.
      StoreWholeValue(result,
                      whole < 0 ? static_cast<int64_t>(0 - static_cast<uint64_t>(whole)) : whole);
      return;
    }
    case kTypeFloat:
      StoreValue(result, std::fabs(LoadValue<double>(value)));
      return;
    case kTypeBCD: {
      const TCurrency currency = CurrencyValue(value);
      // The amount is negated as an integer, by the same wrapping subtraction as the whole numbers
      // above.
      StoreCurrencyValue(result, currency < 0
                                     ? static_cast<TCurrency>(0 - static_cast<uint64_t>(currency))
                                     : currency);
      return;
    }
    default:
      CopyValue(value, result);
      return;
  }
}

void TTreeEvaluator::EvaluateRound(const TExpToken& node, TExpToken& result) {
  TScratchNodes scratch(scratch_, 2);
  const TExpToken& value = EvaluateArgument(node, 0, scratch[0]);
  // ROUND without a second argument rounds to no decimals.
  uint8_t places = 0;
  if (node.GetArgument(1) != nullptr) {
    places = static_cast<uint8_t>(WholeValue(EvaluateArgument(node, 1, scratch[1])));
  }
  BeginResult(node, result);
  if (value.IsNull) {
    StoreNull(result);
    return;
  }
  switch (value.EngineType) {
    case kTypeFloat:
      StoreValue(result, RoundFloatToDecimals(places, LoadValue<double>(value)));
      return;
    case kTypeBCD:
      StoreCurrencyValue(result, RoundCurrencyToDecimals(std::min(places, kMaxCurrencyDecimals),
                                                         CurrencyValue(value)));
      return;
    default:
      // Types other than float and BCD, whole numbers among them, pass through unchanged, whatever
      // number of places is given.
      CopyValue(value, result);
      return;
  }
}

void TTreeEvaluator::EvaluateTextIndexFunction(const TExpToken& node, TExpToken& result) {
  TScratchNodes scratch(scratch_, 2);
  const std::string_view search = TextOrEmpty(EvaluateArgument(node, 0, scratch[0]));
  // The column's value is kept beside its text because the host is handed both: the value tells it
  // which table's index parameters apply.
  const TExpToken& column = EvaluateArgument(node, 1, scratch[1]);
  const std::string_view text = TextOrEmpty(column);
  TEvaluationHost* host = context_.Host;
  BeginResult(node, result);
  if ((node.Code & kCodeMask) == kFnTextSearch) {
    // Without a host there is no index to ask, so TEXTSEARCH gives FALSE and TEXTOCCURS 0. Neither
    // stores a NULL here.
    StoreBoolean(result, host != nullptr && host->TextSearch(column, search, text));
  } else {
    StoreWholeValue(result, host != nullptr ? host->TextOccurs(column, search, text) : 0);
  }
}

// Only an SQL statement gives the function a source table; elsewhere (a filter) it is 0.
void TTreeEvaluator::EvaluateLastAutoInc(const TExpToken& node, TExpToken& result) {
  BeginResult(node, result);
  const bool known = node.SourceTable != nullptr && context_.Host != nullptr;
  // `known` also guards the call through Host. The host receives the whole node, so it can read
  // both the function's code and its source table.
  StoreWholeValue(result, known ? context_.Host->LastAutoIncValue(node) : 0);
}

}  // namespace tuvaro::engine
