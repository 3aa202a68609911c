#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/date_time.h"

// The shared text, number and date routines of the link-partner core.
//
// Conventions: text is a byte string (UTF-8); positions count bytes from 1 and 0 means "not found".
// Searching "without regard to case" folds ASCII letters only. Every routine here is re-entrant
// and may be used on any thread; programming errors raise EAssertionFailed (core/base/assertion.h).
// The sequential field reader lives in core/text/nth_field.h, the message box in
// core/base/message_box.h.
namespace tuvaro::core {

// The timestamp that means "never": it is not a date and reads as the date value 0.
inline constexpr std::string_view kNeverTimestamp = "00000000000000";

// --- Search and replace

// Every occurrence of `oldText` in `text`, found left to right without overlaps, replaced by
// `newText` (the inserted text is not searched again). An empty `text` or `oldText` returns `text`.
// Message texts fill their placeholders with ReplaceText(message, "%0", value, false).
std::string ReplaceText(std::string_view text, std::string_view oldText, std::string_view newText,
                        bool caseSensitive);

// Position of the first occurrence of `subText`; 0 when absent or when either text is empty.
int FindPos(std::string_view text, std::string_view subText, bool caseSensitive);

// As FindPos, searching from position `start` (values below 1 count as 1); the result is a
// position in the whole text. 0 when `subText` cannot begin at or after `start`.
int FindPosFrom(int start, std::string_view text, std::string_view subText, bool caseSensitive);

// Position of the last byte `c` at or before `from` (the last byte when `from` is 0); 0 when
// absent.
int LastCharPos(std::string_view text, char c, int from);

// --- Delimited fields (delimiters are matched without regard to case)

// Number of fields: 0 when either text is empty, else 1 + the number of (non-overlapping)
// delimiters.
int GetFieldCount(std::string_view text, std::string_view delimiter);

// Field `n` (from 1); empty when there are fewer than `n` fields, when the field is empty or when
// `n` < 1.
std::string GetNthField(std::string_view text, std::string_view delimiter, int n);

// The text before the last delimiter; the whole text when the delimiter does not occur.
std::string RemoveLastField(std::string_view text, std::string_view delimiter);

// --- Numbers

// The lenient number reader for everything typed or read from option and project files: "," reads
// as "." (so "1,5" is 1.5 and "1,234.5" is 1.234), leading blanks are skipped, the longest leading
// decimal number (sign, digits, point, exponent) is taken and the rest ignored. Text that does not
// begin with a number, or a number beyond the range of a double, gives 0. Never raises and never
// depends on the user's locale. Callers that need an integer round the result.
double StrToNumber(std::string_view text);

// StrToNumber rounded to the nearest integer and held within the range of int.
int ReadInteger(std::string_view text);

// --- Timestamps (YYYYMMDDHHNNSS, local time)

// The 14-digit timestamp of `value`; with `dateOnly` the time is written as "000000". The value 0
// ("no date") gives kNeverTimestamp so that "never" survives a round trip; pass Now() to stamp the
// current moment. Raises std::out_of_range for values outside the years 1..9999.
std::string DateTimeToTimestamp(TDateTime value, bool dateOnly);

// The moment a 14-character timestamp names. 0 for kNeverTimestamp, an impossible date or an
// unreadable part; raises EAssertionFailed when the text is not 14 characters long.
TDateTime TimestampToDateTime(std::string_view timestamp);

// The date of the first 8 characters of `dateText` (YYYYMMDD) for display: "today" when `useToday`
// is set and it is today's date, else the day of the month ("5") with `shortForm`, else the long
// form of FormatLongDate. Empty for an impossible date; never raises.
std::string TimestampToDisplayDate(std::string_view dateText, bool shortForm, bool useToday);

// --- Pieces of text

// The first `n` bytes (all of `s` when shorter; empty for n < 1).
std::string LeftStr(std::string_view s, int n);
// The last `n` bytes (all of `s` when shorter; empty for n < 1).
std::string RightStr(std::string_view s, int n);
// `count` bytes from position `index` (positions below 1 count as 1).
std::string MidStr(std::string_view s, int index, int count);
// Everything from position `index` to the end (positions below 1 count as 1).
std::string CopyFrom(std::string_view s, int index);

// a + separator + b when `a` is not empty, else b.
std::string JoinWithSeparator(std::string_view a, std::string_view separator, std::string_view b);

// Returns the text before the first CR LF and leaves in `text` what follows that CR LF; without a
// CR LF returns the whole text and leaves `text` empty.
std::string ExtractFirstLine(std::string& text);

// Index (from 0) of the first item that begins with `prefix` (case-sensitive); -1 when none.
int IndexOfPrefix(const std::vector<std::string>& list, std::string_view prefix);

// `s` in double quotes when it contains a blank, else `s`.
std::string QuoteIfSpaces(std::string_view s);

// Without a leading double (or single) quote, and without the same quote at the end if present.
std::string StripQuotes(std::string_view s);

// Tabs, LFs and CRs become blanks, then every run of blanks becomes one blank. Leading and
// trailing blanks stay.
std::string NormalizeWhitespace(std::string_view s);

// Each of \ / : * ? " < > | replaced by `replacement`, one character after the other in this
// order.
std::string ReplaceInvalidFileNameChars(std::string_view s, std::string_view replacement);

// With `mapAccents`, the accented Latin-1 letters become plain ones ("ü" -> "ue", "é" -> "e",
// "ß" -> "ss", ...); then each remaining non-ASCII character (a whole UTF-8 sequence, or a single
// byte that is not valid UTF-8) becomes `replacementForOthers`.
std::string ReplaceAccentedChars(std::string_view s, std::string_view replacementForOthers,
                                 bool mapAccents);

// A name not in `list` (case-sensitive): `name` without a trailing " <number>", then that name,
// or that name + " 2", " 3", ... The result is never empty.
std::string MakeUniqueName(const std::vector<std::string>& list, std::string_view name);

// Finds the innermost block that closes first: the first end marker and the start marker nearest
// before it (markers matched without regard to case). Sets `block` to the text between them and
// `startPos`/`endPos` to the 1-based positions of the two markers; an empty block and positions 0
// when there is none. Raises EAssertionFailed when the markers meet at one position.
void GetTextBlock(std::string_view text, std::string_view startMarker, std::string_view endMarker,
                  std::string& block, int& startPos, int& endPos);

// --- Random numbers, clocks, tracing

// A uniformly drawn integer in min..max; max when max < min. Uses one process-wide generator,
// guarded so that threads may share it.
int RandomRange(int min, int max);

// Mixes the order of the list: each position in turn is exchanged with another random position.
// Lists of fewer than 2 items are left alone (and a list of 2 always ends in its first order).
void ShuffleStrings(std::vector<std::string>& list);

// Parts of the current local date and time.
int CurrentYear();
int CurrentMonth();
int CurrentDay();
int CurrentHour();
int CurrentMinute();
int CurrentSecond();

// Parts of a date value; 0 for values outside the years 1..9999.
int YearOfDate(TDateTime value);
int MonthOfDate(TDateTime value);
int DayOfDate(TDateTime value);

// Milliseconds of a monotonic clock, never 0 (asked again up to 20 times while it reads 0).
std::uint64_t GetTickCountNonZero();

// The exception that marks a trace step in the exception log.
class EControlC : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raises EControlC with `message` and catches it at once, handing it to the exception log
// (platform/exception_log.h); the caller continues normally. Never raises.
void RaiseTraceException(std::string_view message);

}  // namespace tuvaro::core
