/*
 * Searches, splits, reads and rewrites byte strings, and converts between date values and
 * fixed-width timestamps. Searches that ignore case all end in FindOffset, which works in 0-based
 * offsets and npos; ToPosition and OffsetOf translate to and from the 1-based positions that
 * callers see, so the two kinds must not be mixed. Number reading rests on ScanNumber and
 * StrToNumber, which the timestamp readers and MakeUniqueName reuse, so a change in leniency there
 * reaches dates and names too. The only state kept between calls is the random engine, which
 * RandomRange uses under its mutex.
 */
#include "core/text/text_utilities.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <mutex>
#include <optional>
#include <random>
#include <system_error>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/base/assertion.h"
#include "platform/ascii_case.h"
#include "platform/exception_log.h"
#include "platform/text_encoding.h"

namespace tuvaro::core {
namespace {

constexpr std::string_view kTodayText = "today";

// Whether `part` stands at `offset` of `text` without regard to case.
bool EqualsNoCaseAt(std::string_view text, size_t offset, std::string_view part) {
  // The offset must not exceed the size of the text, since substr raises std::out_of_range beyond
  // it; a part running past the end is compared with the shorter rest.
  return platform::EqualsNoCase(text.substr(offset, part.size()), part);
}

// Where `part` stands first in `text` at or after `from` without regard to case, or npos, found
// through its byte `anchor`, which has no case: a page holds many '<', so where the processor
// compares sixteen bytes at once, the places where '<' is followed by the next byte of "<META" in
// either case are found sixteen at a time and only those are compared; elsewhere, and near the
// end of the text, each occurrence of the anchor byte is.
size_t FindThroughAnchor(std::string_view text, std::string_view part, size_t anchor, size_t from) {
  // FindOffset has already turned away a part longer than the text; without that check this
  // subtraction would wrap round to a huge offset.
  const size_t last = text.size() - part.size();
  // From here on `at` follows the anchor byte, not the start of the match, so a start is `at`
  // minus `anchor`. It begins at `from + anchor` and only grows, which keeps that subtraction from
  // going below `from`.
  size_t at = from + anchor;
#if defined(__SSE2__)
  // The paired test needs a byte after the anchor; a part that ends with its anchor, such as "a<",
  // is left to the plain loop below.
  if (anchor + 1 < part.size()) {
    const char next = part[anchor + 1];
    const bool letter = platform::IsAsciiLetter(next);
    // Setting bit 5 folds exactly the letters to lower case among the bytes equal to `next`.
    const __m128i fold = _mm_set1_epi8(letter ? 0x20 : 0);
    const __m128i anchors = _mm_set1_epi8(part[anchor]);
    const __m128i nexts = _mm_set1_epi8(platform::AsciiLower(next));
    constexpr size_t kStep = sizeof(__m128i);
    // Each round loads sixteen bytes at `at` and sixteen more at `at + 1`, so seventeen must
    // remain. In a text of 20 bytes the last round may begin at offset 3; a bound without the 1
    // would read past the end.
    for (; at + 1 + kStep <= text.size(); at += kStep) {
      const auto* bytes = reinterpret_cast<const __m128i*>(text.data() + at);
      const __m128i first = _mm_cmpeq_epi8(_mm_loadu_si128(bytes), anchors);
      const __m128i second = _mm_cmpeq_epi8(
          _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at + 1)),
                       fold),
          nexts);
      // Bit k of `marks` stands for a candidate whose anchor is at `at + k`. The lowest set bit is
      // taken first and then cleared, so candidates come from left to right and the first match
      // returned is the leftmost one.
      for (auto marks = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(first, second)));
           marks != 0; marks &= marks - 1) {
        const size_t start = at + static_cast<size_t>(std::countr_zero(marks)) - anchor;
        // Later candidates start even further right, so the first one that no longer fits ends the
        // whole search.
        if (start > last) return std::string_view::npos;
        if (EqualsNoCaseAt(text, start, part)) return start;
      }
    }
  }
#endif
  // Goes on from where the sixteen-byte rounds stopped, or from the beginning if none ran, so no
  // offset is skipped. The test against `last` keeps the compared piece within the text.
  for (at = text.find(part[anchor], at); at != std::string_view::npos && at - anchor <= last;
       at = text.find(part[anchor], at + 1)) {
    if (EqualsNoCaseAt(text, at - anchor, part)) return at - anchor;
  }
  return std::string_view::npos;
}

// Offset of the first occurrence of `part` at or after `from`, or npos. `part` is not empty.
size_t FindOffset(std::string_view text, std::string_view part, size_t from, bool caseSensitive) {
  if (caseSensitive) return text.find(part, from);
  if (part.size() > text.size()) return std::string_view::npos;
  // A byte of `part` that has no other case (as '<' in "<META") leads the search, so that a long
  // page is not folded byte by byte between its candidates.
  const size_t anchor = static_cast<size_t>(
      std::find_if_not(part.begin(), part.end(), platform::IsAsciiLetter) - part.begin());
  // An anchor equal to the size means that the part consists of letters only; the loop below then
  // folds each byte and compares in full only where the first letter agrees.
  if (anchor < part.size()) return FindThroughAnchor(text, part, anchor, from);
  const char first = platform::AsciiLower(part.front());
  for (size_t offset = from; offset + part.size() <= text.size(); ++offset) {
    if (platform::AsciiLower(text[offset]) == first && EqualsNoCaseAt(text, offset, part))
      return offset;
  }
  return std::string_view::npos;
}

// Offset 0 becomes position 1, which leaves 0 free to mean "not found".
int ToPosition(size_t offset) {
  return offset == std::string_view::npos ? 0 : static_cast<int>(offset) + 1;
}

// Offset of the 1-based position `index`, positions below 1 counting as 1.
size_t OffsetOf(std::string_view s, int index) {
  // Holding the offset at the size lets callers pass it to substr without an exception: position
  // 10 of a text of 4 bytes gives offset 4 and thus an empty piece.
  return std::min(static_cast<size_t>(std::max(index, 1) - 1), s.size());
}

// Length of the longest leading decimal number of `text` from `start` (sign, digits with one
// point, an exponent with digits); "," counts as the point. 0 when no number begins there.
size_t ScanNumber(std::string_view text, size_t start) {
  size_t i = start;
  auto isDigit = [&](size_t at) { return at < text.size() && platform::IsAsciiDigit(text[at]); };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  for (; isDigit(i); ++i) ++digits;
  if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
    ++i;
    for (; isDigit(i); ++i) ++digits;
  }
  // A sign or a point alone is not a number, while digits on one side of the point are enough:
  // "-." gives 0, but ".5" and "5." each give 2.
  if (digits == 0) return 0;
  // The end is fixed before the exponent is tried and moves on only if the exponent has digits:
  // "2e5" gives 3, but "2e+" gives 1 and reads as 2.
  size_t end = i;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (isDigit(i)) {
      while (isDigit(i)) ++i;
      end = i;
    }
  }
  return end - start;
}

// Text without a number reads as 0, not as nullopt; only a value beyond a million either way is
// refused, which also keeps the cast to int defined. In the default rounding mode nearbyint takes
// halves to the even neighbour, so "2,5" gives 2, unlike ReadInteger.
std::optional<int> ReadWholeNumber(std::string_view text) {
  const double value = std::nearbyint(StrToNumber(text));
  if (value < -1e6 || value > 1e6) return std::nullopt;
  return static_cast<int>(value);
}

// Puts zeros before a value shorter than `width`, so 7 in width 2 becomes "07"; a longer value is
// written whole, not cut. Sixteen characters hold any 32-bit int with its sign.
void AppendPadded(std::string& out, int value, int width) {
  std::array<char, 16> digits{};
  const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  const auto length = static_cast<int>(end - digits.data());
  out.append(static_cast<size_t>(std::max(width - length, 0)), '0');
  out.append(digits.data(), end);
}

// The parts are compared as read, before anyone checks that they form a real date. An unreadable
// part is nullopt and so never equals a part that holds a number.
struct DateParts {
  std::optional<int> year, month, day;
  bool operator==(const DateParts&) const = default;
};

// MidStr gives empty pieces beyond the end and these read as 0, so a short text such as "202405"
// yields day 0 instead of an exception.
DateParts ReadDateParts(std::string_view dateText) {
  return {ReadWholeNumber(MidStr(dateText, 1, 4)), ReadWholeNumber(MidStr(dateText, 5, 2)),
          ReadWholeNumber(MidStr(dateText, 7, 2))};
}

// The presence test must come before the dereferences; whether the three numbers form a real date
// is left to TryEncodeDateTime.
std::optional<TDateTime> EncodeDate(const DateParts& date) {
  if (!date.year || !date.month || !date.day) return std::nullopt;
  return TryEncodeDateTime({*date.year, *date.month, *date.day});
}

DateParts Today() {
  const std::optional<TDateTimeParts> now = TryDecodeDateTime(Now());
  if (!now) return {0, 0, 0};
  return {now->year, now->month, now->day};
}

TDateTimeParts CurrentParts() { return TryDecodeDateTime(Now()).value_or(TDateTimeParts{}); }

TDateTimeParts PartsOf(TDateTime value) {
  return TryDecodeDateTime(value).value_or(TDateTimeParts{});
}

// Plain replacements of the Latin-1 letters U+00C0 to U+00FF; empty where a letter has none.
constexpr std::array<std::string_view, 64> kLatin1Replacements = {
    "A", "A", "A", "A", "Ae", "A", "AE", "C", "E", "E", "E", "E", "I",  "I", "I", "I",   // C0-CF
    "",  "N", "O", "O", "O",  "O", "Oe", "",  "",  "U", "U", "U", "Ue", "Y", "",  "ss",  // D0-DF
    "a", "a", "a", "a", "ae", "a", "",   "c", "e", "e", "e", "e", "i",  "i", "i", "i",   // E0-EF
    "",  "n", "o", "o", "o",  "o", "oe", "",  "",  "u", "u", "u", "ue", "y", "",  "y"};  // F0-FF

// The plain replacement of the two-byte character at `offset`, or empty.
std::string_view Latin1Replacement(std::string_view s, size_t offset) {
  // The caller must pass the offset of a complete two-byte sequence, as the next byte is read
  // unchecked. Lead 0xC3 covers exactly U+00C0 to U+00FF, and its second byte 0x80 to 0xBF gives
  // index 0 to 63: "ü" is C3 BC, index 60, "ue".
  if (static_cast<unsigned char>(s[offset]) != 0xC3) return {};
  return kLatin1Replacements[static_cast<unsigned char>(s[offset + 1]) - 0x80];
}

std::mutex& RandomMutex() {
  static std::mutex mutex;
  return mutex;
}

// Seeded once, at the first call. Initialization of the static is thread-safe but drawing from the
// engine is not, so RandomMutex must be held while it is used.
std::mt19937& RandomEngine() {
  static std::mt19937 engine{std::random_device{}()};
  return engine;
}

}  // namespace

std::string ReplaceText(std::string_view text, std::string_view oldText, std::string_view newText,
                        bool caseSensitive) {
  // An empty `oldText` has to leave here: it would match without moving `from`, and the loop below
  // would never end.
  if (text.empty() || oldText.empty()) return std::string(text);
  std::string result;
  size_t from = 0;
  for (size_t found = FindOffset(text, oldText, 0, caseSensitive); found != std::string_view::npos;
       found = FindOffset(text, oldText, from, caseSensitive)) {
    result.append(text, from, found - from);
    result.append(newText);
    // Continues behind the match in the source text, so matches do not overlap: replacing "aa" by
    // "b" in "aaa" gives "ba".
    from = found + oldText.size();
  }
  result.append(text, from);
  return result;
}

int FindPos(std::string_view text, std::string_view subText, bool caseSensitive) {
  return FindPosFrom(1, text, subText, caseSensitive);
}

int FindPosFrom(int start, std::string_view text, std::string_view subText, bool caseSensitive) {
  if (text.empty() || subText.empty()) return 0;
  const size_t from = static_cast<size_t>(std::max(start, 1) - 1);
  // Stops starts from which the part cannot fit: with 5 bytes of text and a part of 2, start 4 is
  // still searched and start 5 gives 0.
  if (from + subText.size() > text.size()) return 0;
  return ToPosition(FindOffset(text, subText, from, caseSensitive));
}

int LastCharPos(std::string_view text, char c, int from) {
  if (from < 0 || text.empty()) return 0;
  // Turns the position into an offset held within the text, so a `from` beyond the end acts like
  // 0. For "a.b.c" and from 3 the search runs back from offset 2 and finds the point at position
  // 2.
  const size_t last = from == 0 ? text.size() - 1 : std::min<size_t>(from, text.size()) - 1;
  return ToPosition(text.rfind(c, last));
}

int GetFieldCount(std::string_view text, std::string_view delimiter) {
  if (text.empty() || delimiter.empty()) return 0;
  int count = 1;
  // Resumes behind the whole delimiter, so two delimiters side by side count an empty field
  // between them: "a;;b" with ";" has 3 fields.
  for (size_t found = FindOffset(text, delimiter, 0, false); found != std::string_view::npos;
       found = FindOffset(text, delimiter, found + delimiter.size(), false)) {
    ++count;
  }
  return count;
}

std::string GetNthField(std::string_view text, std::string_view delimiter, int n) {
  if (n < 1 || text.empty()) return {};
  // Walks the delimiters; each search starts one byte after the start of the previous delimiter.
  int fieldStart = 1;
  // For field 2 of "x;y;z" the first delimiter is at 2, so fieldStart and searchFrom both become
  // 3; the next one is at 4 and MidStr copies 1 byte, "y". An empty delimiter is never found,
  // which makes the whole text field 1.
  int searchFrom = 1;
  for (int k = 1; k < n; ++k) {
    const int found = FindPosFrom(searchFrom, text, delimiter, false);
    if (found == 0) return {};
    fieldStart = found + static_cast<int>(delimiter.size());
    searchFrom = found + 1;
  }
  const int fieldEnd = FindPosFrom(searchFrom, text, delimiter, false);
  // No further delimiter means that this is the last field, which reaches to the end of the text.
  if (fieldEnd == 0) return CopyFrom(text, fieldStart);
  return MidStr(text, fieldStart, fieldEnd - fieldStart);
}

std::string RemoveLastField(std::string_view text, std::string_view delimiter) {
  size_t last = std::string_view::npos;
  if (!delimiter.empty()) {
    // Moves on by one byte only, so with a delimiter that can overlap itself the rightmost match
    // counts: "a;;;b" with ";;" leaves "a;".
    for (size_t found = FindOffset(text, delimiter, 0, false); found != std::string_view::npos;
         found = FindOffset(text, delimiter, found + 1, false)) {
      last = found;
    }
  }
  return std::string(last == std::string_view::npos ? text : text.substr(0, last));
}

double StrToNumber(std::string_view text) {
  const size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return 0;
  const size_t length = ScanNumber(text, start);
  if (length == 0) return 0;
  // from_chars takes no '+' and only '.'; a number this long is copied once, without the locale.
  std::string number(text.substr(start, length));
  // Only the plus has to go; a leading minus is understood by from_chars.
  if (number.front() == '+') number.erase(0, 1);
  std::replace(number.begin(), number.end(), ',', '.');
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // A number outside the range of a double, as "1e999", sets the error and is given as 0, not as
  // infinity.
  return error == std::errc{} ? value : 0;
}

int ReadInteger(std::string_view text) {
  // Rounds halves away from zero, so "2,5" gives 3 and "-2,5" gives -3. The limits are tested
  // while the value is still a double, because casting one that does not fit an int is undefined.
  const double number = std::round(StrToNumber(text));
  if (number >= INT_MAX) return INT_MAX;
  if (number <= INT_MIN) return INT_MIN;
  return static_cast<int>(number);
}

std::string DateTimeToTimestamp(TDateTime value, bool dateOnly) {
  // A "no date" value must not come back as the current moment.
  if (value == 0) return std::string(kNeverTimestamp);
  const std::optional<TDateTimeParts> parts = TryDecodeDateTime(value);
  if (!parts) throw std::out_of_range("Date value out of range for a timestamp");
  std::string timestamp;
  timestamp.reserve(kNeverTimestamp.size());
  // Padding gives every part a fixed width, so year 987 is written "0987"; TimestampToDateTime
  // cuts the parts out by their offsets and relies on this.
  AppendPadded(timestamp, parts->year, 4);
  AppendPadded(timestamp, parts->month, 2);
  AppendPadded(timestamp, parts->day, 2);
  if (dateOnly) {
    timestamp += "000000";
  } else {
    AppendPadded(timestamp, parts->hour, 2);
    AppendPadded(timestamp, parts->minute, 2);
    AppendPadded(timestamp, parts->second, 2);
  }
  return timestamp;
}

TDateTime TimestampToDateTime(std::string_view timestamp) {
  // The length is checked before any piece is cut, which keeps all the substr offsets below within
  // the text.
  Assert(timestamp.size() == kNeverTimestamp.size(),
         "Timestamp must have 14 characters: " + std::string(timestamp));
  const std::optional<int> parts[] = {
      ReadWholeNumber(timestamp.substr(0, 4)),  ReadWholeNumber(timestamp.substr(4, 2)),
      ReadWholeNumber(timestamp.substr(6, 2)),  ReadWholeNumber(timestamp.substr(8, 2)),
      ReadWholeNumber(timestamp.substr(10, 2)), ReadWholeNumber(timestamp.substr(12, 2))};
  for (const std::optional<int>& part : parts) {
    // Four characters can hold an exponent, as "9e99", and exceed the limit of ReadWholeNumber.
    // Parts without digits read as 0 instead, and it is then for TryEncodeDateTime to refuse them,
    // as it does month 0 of kNeverTimestamp.
    if (!part) return 0;
  }
  return TryEncodeDateTime({*parts[0], *parts[1], *parts[2], *parts[3], *parts[4], *parts[5]})
      .value_or(0);
}

std::string TimestampToDisplayDate(std::string_view dateText, bool shortForm, bool useToday) {
  const DateParts date = ReadDateParts(dateText);
  if (useToday && date == Today()) return std::string(kTodayText);
  const std::optional<TDateTime> value = EncodeDate(date);
  if (!value) return {};
  // The day can be dereferenced because EncodeDate gives a value only when all three parts are
  // present.
  return shortForm ? std::to_string(*date.day) : FormatLongDate(*value);
}

std::string LeftStr(std::string_view s, int n) {
  // A negative count must become 0 before the cast, or it would turn into a huge size and return
  // the whole text.
  return std::string(s.substr(0, static_cast<size_t>(std::max(n, 0))));
}

std::string RightStr(std::string_view s, int n) {
  // The count is held to the size first, since the subtraction below would otherwise wrap round.
  const size_t count = std::min(static_cast<size_t>(std::max(n, 0)), s.size());
  return std::string(s.substr(s.size() - count));
}

std::string MidStr(std::string_view s, int index, int count) {
  return std::string(s.substr(OffsetOf(s, index), static_cast<size_t>(std::max(count, 0))));
}

std::string CopyFrom(std::string_view s, int index) {
  return std::string(s.substr(OffsetOf(s, index)));
}

std::string JoinWithSeparator(std::string_view a, std::string_view separator, std::string_view b) {
  // Only an empty `a` drops the separator; an empty `b` keeps it, so "x", ", " and "" give "x, ".
  if (a.empty()) return std::string(b);
  std::string joined(a);
  joined += separator;
  joined += b;
  return joined;
}

std::string ExtractFirstLine(std::string& text) {
  const size_t lineEnd = text.find("\r\n");
  if (lineEnd == std::string::npos) return std::exchange(text, std::string());
  std::string line = text.substr(0, lineEnd);
  // Drops the CR LF as well as the line; a CR or LF standing alone does not end a line and stays
  // inside it.
  text.erase(0, lineEnd + 2);
  return line;
}

int IndexOfPrefix(const std::vector<std::string>& list, std::string_view prefix) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (std::string_view(list[i]).starts_with(prefix)) return static_cast<int>(i);
  }
  return -1;
}

std::string QuoteIfSpaces(std::string_view s) {
  if (s.find(' ') == std::string_view::npos) return std::string(s);
  return "\"" + std::string(s) + "\"";
}

std::string StripQuotes(std::string_view s) {
  if (s.empty() || (s.front() != '"' && s.front() != '\'')) return std::string(s);
  const char quote = s.front();
  s.remove_prefix(1);
  // The emptiness test covers a text that was a single quote mark. Only the same mark is taken
  // from the end, so a text opened by a double quote keeps a closing single one.
  if (!s.empty() && s.back() == quote) s.remove_suffix(1);
  return std::string(s);
}

std::string NormalizeWhitespace(std::string_view s) {
  std::string result;
  result.reserve(s.size());
  for (const char c : s) {
    const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (!blank) {
      result += c;
    } else if (result.empty() || result.back() != ' ') {
      // Reached only when the result does not already end in a blank, so a run of mixed blanks,
      // tabs and line ends leaves one.
      result += ' ';
    }
  }
  return result;
}

std::string ReplaceInvalidFileNameChars(std::string_view s, std::string_view replacement) {
  std::string result(s);
  for (const char invalid : std::string_view("\\/:*?\"<>|")) {
    // Each pass searches the result of the one before, so a character of `replacement` that comes
    // later in the list is itself replaced in its turn. The one-character view refers to the loop
    // variable and is used only during the call.
    result = ReplaceText(result, std::string_view(&invalid, 1), replacement, true);
  }
  return result;
}

std::string ReplaceAccentedChars(std::string_view s, std::string_view replacementForOthers,
                                 bool mapAccents) {
  std::string result;
  result.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const size_t length = platform::Utf8SequenceLength(s, i);
    if (length == 1) {
      result += s[i];
    } else if (const std::string_view plain =
                   length == 2 && mapAccents ? Latin1Replacement(s, i) : std::string_view();
               !plain.empty()) {
      result += plain;
    } else {
      // Also taken by a Latin-1 character whose table entry is empty, such as U+00D7, and by every
      // two-byte character when `mapAccents` is off.
      result += replacementForOthers;
    }
    // Moves at least one byte even for a length of 0, without which the loop would stand still.
    i += std::max<size_t>(length, 1);
  }
  return result;
}

std::string MakeUniqueName(const std::vector<std::string>& list, std::string_view name) {
  std::string base(name);
  const std::string lastWord = GetNthField(base, " ", GetFieldCount(base, " "));
  // StrToNumber decides what counts as a number, so a last word that merely begins with a positive
  // one is dropped as well: "Copy 3" and "Copy 3rd" both become "Copy", while "Copy 0" stays. A
  // name that is only "3" has no blank to cut at and stays whole.
  if (StrToNumber(lastWord) > 0) base = RemoveLastField(base, " ");
  for (int i = 1;; ++i) {
    const std::string candidate = i == 1 ? base : base + " " + std::to_string(i);
    // An empty base is passed over at i = 1 and goes on as " 2". The list is finite and each later
    // candidate differs, so a free one is found.
    if (!candidate.empty() && std::find(list.begin(), list.end(), candidate) == list.end()) {
      return candidate;
    }
  }
}

void GetTextBlock(std::string_view text, std::string_view startMarker, std::string_view endMarker,
                  std::string& block, int& startPos, int& endPos) {
  // The results are reset before the text is read, so every early return reports "none"; `text`
  // must therefore not be a view of `block`.
  block.clear();
  startPos = 0;
  endPos = 0;
  // Moves from start marker to start marker until an end marker comes before the next start. In
  // "[a[b]c]" the start at 1 is given up because the next start, 3, precedes the end at 5; from 3
  // no start follows, so the block is "b" with positions 3 and 5.
  int current = FindPos(text, startMarker, false);
  while (current > 0) {
    const int next = FindPosFrom(current + 1, text, startMarker, false);
    const int end = FindPosFrom(current + 1, text, endMarker, false);
    // Without an end marker after this start there is none after a later start either, so the
    // search can stop.
    if (end == 0) return;
    if (next == end) {
      FailAssertion("Error in GetTextBlock(), position = " + std::to_string(current) +
                    ", position2 = " + std::to_string(next) +
                    ", position3 = " + std::to_string(end));
    }
    if (next == 0 || end < next) {
      startPos = current;
      endPos = end;
      const int blockStart = current + static_cast<int>(startMarker.size());
      block = MidStr(text, blockStart, end - blockStart);
      return;
    }
    current = next;
  }
}

int RandomRange(int min, int max) {
  if (max < min) return max;
  // The width is worked out in long long, since max - min can exceed an int, as for INT_MIN to
  // INT_MAX.
  std::uniform_int_distribution<long long> distribution(0, static_cast<long long>(max) - min);
  // The distribution is local to the call, so only the draw from the shared engine needs the lock.
  std::lock_guard lock(RandomMutex());
  return static_cast<int>(min + distribution(RandomEngine()));
}

void ShuffleStrings(std::vector<std::string>& list) {
  const int count = static_cast<int>(list.size());
  // With a single item the inner loop could never draw a position other than `i` and would not
  // end.
  if (count < 2) return;
  for (int i = 1; i <= count; ++i) {
    int j = 0;
    do {
      j = RandomRange(1, count);
    } while (j == i);
    std::swap(list[i - 1], list[j - 1]);
  }
}

// Each of these reads the clock anew, so parts from separate calls can belong to different
// moments, for instance on either side of midnight.
int CurrentYear() { return CurrentParts().year; }
int CurrentMonth() { return CurrentParts().month; }
int CurrentDay() { return CurrentParts().day; }
int CurrentHour() { return CurrentParts().hour; }
int CurrentMinute() { return CurrentParts().minute; }
int CurrentSecond() { return CurrentParts().second; }

int YearOfDate(TDateTime value) { return PartsOf(value).year; }
int MonthOfDate(TDateTime value) { return PartsOf(value).month; }
int DayOfDate(TDateTime value) { return PartsOf(value).day; }

std::uint64_t GetTickCountNonZero() {
  std::uint64_t ticks = 0;
  for (int attempt = 0; attempt < 20 && ticks == 0; ++attempt) {
    // The cast cuts off fractions, so a reading below one millisecond counts as 0 and is asked
    // again. The clock is steady and its starting point unspecified: the values serve to measure
    // differences, not to tell the time of day.
    ticks = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now().time_since_epoch())
                                           .count());
  }
  return ticks;
}

void RaiseTraceException(std::string_view message) {
  try {
    // A real throw lets the log function run inside a handler, while the exception is the current
    // one.
    throw EControlC(std::string(message));
  } catch (const EControlC& trace) {
    platform::LogCaughtException(trace);
  }
}

}  // namespace tuvaro::core
