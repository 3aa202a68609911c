/*
 * Checks the text helpers mostly by tables of input and expected result: replacing, searching,
 * cutting fields, lenient number reading, timestamps, unique names, marked blocks and random
 * order. Text positions count from one, and a search gives zero when nothing is found. The
 * timestamp tests share one fixed moment and build on the day counts of the date functions. Two
 * tests alter state of the whole process, one the locale and time zone, the other the exception
 * log hook, and both reset it before they end, since later tests run in the same process.
 */
#include "core/text/text_utilities.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/base/assertion.h"
#include "platform/ascii_case.h"
#include "platform/exception_log.h"
#include "support/temporary_folder.h"

namespace tuvaro::core {
namespace {

TEST(ReplaceTextTest, ReplacesEveryOccurrenceWithoutRescanning) {
  struct Case {
    std::string text, oldText, newText;
    bool caseSensitive;
    std::string expected;
  };
  const Case cases[] = {
      {"File %0 not found", "%0", "a.txt", false, "File a.txt not found"},
      {"%0 and %1, again %0", "%0", "x", false, "x and %1, again x"},
      {"aaa", "aa", "b", true, "ba"},  // no overlaps
      {"ab", "a", "aa", true, "aab"},  // inserted text is not searched again
      {"Hello HELLO hello", "hello", "-", false, "- - -"},
      {"Hello HELLO hello", "hello", "-", true, "Hello HELLO -"},
      {"", "a", "b", false, ""},
      {"no match", "xyz", "b", false, "no match"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplaceText(c.text, c.oldText, c.newText, c.caseSensitive), c.expected) << c.text;
  }
}

TEST(FindPosTest, CountsFromOneAndReturnsZeroWhenAbsent) {
  EXPECT_EQ(FindPos("abcabc", "c", true), 3);
  EXPECT_EQ(FindPos("abcABC", "ABC", true), 4);
  EXPECT_EQ(FindPos("abcABC", "ABC", false), 1);
  EXPECT_EQ(FindPos("abc", "d", false), 0);
  EXPECT_EQ(FindPos("", "a", false), 0);
  // An empty part counts as absent, unlike in std::string::find, which finds it at the start.
  EXPECT_EQ(FindPos("abc", "", false), 0);
  EXPECT_EQ(FindPos("ab", "abc", false), 0);
}

TEST(FindPosTest, FromStartGivesPositionInWholeText) {
  // The 'a' at 1 lies before the start and is passed over; the next is reported as 4, counted from
  // the beginning of the text, not from the start position.
  EXPECT_EQ(FindPosFrom(2, "abcabc", "a", true), 4);
  EXPECT_EQ(FindPosFrom(4, "abcabc", "ABC", false), 4);
  EXPECT_EQ(FindPosFrom(5, "abcabc", "abc", false), 0);  // cannot begin that late
  EXPECT_EQ(FindPosFrom(99, "abc", "c", false), 0);
}

// Case-blind searches for a part holding a byte without case (as "<META" or "HTTP-EQUIV=") jump
// between that byte's occurrences: the part must still be found where it starts before, at or
// after the jump point, never past the text's end, and not where only the anchor byte matches.
TEST(FindPosTest, CaseBlindSearchWithAnAnchorByteFindsTheFirstWholeMatch) {
  struct Case {
    std::string text, part;
    int start, expected;
  };
  const Case cases[] = {
      {"<p><Meta name=x>", "<META", 1, 4},
      {"<meta<META", "<META", 2, 6},
      {"x http-equiv=a", "HTTP-EQUIV=", 1, 3},
      {"<titl</title>", "</TITLE", 1, 6},
      {"ab<c", "<CD", 1, 0},          // the anchor is found, the part would run past the end
      {"a=b name=c", "NAME=", 1, 5},  // an earlier '=' is no match
      {"<a <A", "<A", 2, 4},
      {"content=", "CONTENT=", 1, 1},  // the anchor is the last byte
      {"x<", "<", 3, 0},
  };
  for (const Case& c : cases) {
    // A match begins at the anchor's place less its offset in the part. For "NAME=" the '=' at 9
    // gives 9 - 4 = 5, while the '=' at 2 would give -2, before the text.
    EXPECT_EQ(FindPosFrom(c.start, c.text, c.part, false), c.expected) << c.text << " " << c.part;
  }
}

// The search looks at sixteen places at once for the anchor followed by the next byte of the part
// in either case: a whole match must be found at every place of such a block and at the text's
// end, among near matches ("<m", "<MET") that share those two bytes and must not count.
TEST(FindPosTest, CaseBlindSearchFindsTheFirstMatchAtEveryPlaceAmongNearMatches) {
  // A plain reference to compare with: lower both texts, then search. It turns the one-based start
  // into an offset and the found offset back into a position; a start past the end finds nothing
  // and gives 0.
  const auto foldedFind = [](std::string_view text, std::string_view part, int start) {
    const size_t found = platform::AsciiLowerCase(text).find(platform::AsciiLowerCase(part),
                                                             static_cast<size_t>(start - 1));
    return found == std::string::npos ? 0 : static_cast<int>(found) + 1;
  };
  const std::string nearMatches = "<m<<M<me<MET<mEt/<Mx";
  for (const std::string part : {"<META", "</TITLE", "<A"}) {
    // Forty lengths of filler move the match through more than two blocks of sixteen, so it falls
    // on each place of a block and across block borders.
    for (size_t at = 0; at < 40; ++at) {
      std::string text;
      while (text.size() < at) text += nearMatches[text.size() % nearMatches.size()];
      // An even length ends the text with the part itself; an odd one adds a mixed-case run
      // holding all three parts, so the other two act as near matches.
      text += at % 2 == 0 ? part : "<mEtA </tItLe <a";
      for (const int start : {1, 2, 17}) {
        EXPECT_EQ(FindPosFrom(start, text, part, false), foldedFind(text, part, start))
            << part << " after " << at << " bytes from " << start;
        // With filler behind it the match no longer ends the text, so blocks reaching beyond it
        // are searched too.
        EXPECT_EQ(FindPosFrom(start, text + nearMatches, part, false),
                  foldedFind(text + nearMatches, part, start))
            << part << " after " << at << " bytes from " << start;
      }
    }
  }
}

TEST(LastCharPosTest, SearchesBackwardsFromAPosition) {
  // A position of 0 means the search begins at the end of the text. From 3, the 'b', the '/' at 4
  // is out of reach and the one at 2 is found.
  EXPECT_EQ(LastCharPos("a/b/c", '/', 0), 4);
  EXPECT_EQ(LastCharPos("a/b/c", '/', 3), 2);
  EXPECT_EQ(LastCharPos("a/b/c", '/', 1), 0);
  EXPECT_EQ(LastCharPos("abc", '/', 0), 0);
  EXPECT_EQ(LastCharPos("", '/', 0), 0);
}

TEST(DelimitedFieldsTest, CountsFields) {
  struct Case {
    std::string text, delimiter;
    int expected;
  };
  const Case cases[] = {
      {"", ";", 0},
      {"a", ";", 1},
      {"a;;b", ";", 3},
      {"a;", ";", 2},
      {"a", "", 0},
      {"a<>b<>c", "<>", 3},
      {"aANDbandc", "and", 3},
      {"a;;;b", ";;", 2},  // non-overlapping occurrences
  };
  for (const Case& c : cases) {
    // A text without the delimiter is one field, but an empty text has none, and neither does an
    // empty delimiter. In "a;;;b" the first ";;" is used up, leaving "a" and ";b", hence 2.
    EXPECT_EQ(GetFieldCount(c.text, c.delimiter), c.expected) << c.text << " / " << c.delimiter;
  }
}

TEST(DelimitedFieldsTest, ReturnsNthField) {
  struct Case {
    std::string text, delimiter;
    int n;
    std::string expected;
  };
  const Case cases[] = {
      {"a;;b", ";", 1, "a"},        {"a;;b", ";", 2, ""},         {"a;;b", ";", 3, "b"},
      {"a;b", ";", 3, ""},          {"a;b", ";", 0, ""},          {"a;b", ";", -1, ""},
      {"a;b;", ";", 3, ""},         {"one", ";", 1, "one"},       {"", ";", 1, ""},
      {"xANDyandz", "and", 2, "y"}, {"xANDyandz", "and", 3, "z"}, {"key~2", "~", 2, "2"},
  };
  for (const Case& c : cases) {
    // An n below 1 or past the last field gives the same empty text as a field that is empty, so a
    // caller who must tell them apart needs GetFieldCount.
    EXPECT_EQ(GetNthField(c.text, c.delimiter, c.n), c.expected) << c.text << " #" << c.n;
  }
}

TEST(DelimitedFieldsTest, RemovesLastField) {
  EXPECT_EQ(RemoveLastField("My Site 2", " "), "My Site");
  // Without a delimiter the whole text stays, although it is itself the last field.
  EXPECT_EQ(RemoveLastField("Site", " "), "Site");
  EXPECT_EQ(RemoveLastField("a<>b<>c", "<>"), "a<>b");
  EXPECT_EQ(RemoveLastField("", " "), "");
}

TEST(StrToNumberTest, ReadsLeniently) {
  struct Case {
    std::string text;
    double expected;
  };
  const Case cases[] = {
      {"12abc", 12}, {"1,5", 1.5},     {"1,234.5", 1.234}, {"abc", 0},    {"  7", 7},
      {"", 0},       {"-3.25", -3.25}, {"+4", 4},          {"1e3", 1000}, {"2.5E-1x", 0.25},
      {"1e", 1},     {"7  ", 7},       {".5", 0.5},        {"5.", 5},     {".", 0},
      {"-", 0},      {"- 5", 0},       {"1.2.3", 1.2},     {"1e999", 0},  {"\t5", 0},
      {"00042", 42},
  };
  for (const Case& c : cases) {
    // The longest leading number counts and the rest is ignored. A comma serves as decimal point,
    // so "1,234.5" gives 1.234 and stops at the second separator. "1e" falls back to 1 because its
    // exponent has no digits, and "1e999" gives 0 instead of infinity. Leading spaces are skipped,
    // a leading tab is not.
    EXPECT_DOUBLE_EQ(StrToNumber(c.text), c.expected) << '"' << c.text << '"';
  }
}

// The default minute and second have one digit each, so a timestamp that lacks zero padding shows
// up.
TDateTime MarchFifth2004(int hour = 14, int minute = 7, int second = 9) {
  return TryEncodeDateTime({2004, 3, 5, hour, minute, second}).value();
}

TEST(TimestampTest, WritesFourteenDigits) {
  EXPECT_EQ(DateTimeToTimestamp(MarchFifth2004(), false), "20040305140709");
  // The flag keeps the date and writes the time as zeros; the length stays fourteen.
  EXPECT_EQ(DateTimeToTimestamp(MarchFifth2004(), true), "20040305000000");
  EXPECT_EQ(DateTimeToTimestamp(TryEncodeDateTime({1, 1, 1}).value(), false), "00010101000000");
  // A count this far beyond year 9999 has no four-digit year, so it throws where FormatLongDate
  // would give an empty text.
  EXPECT_THROW(DateTimeToTimestamp(1e9, false), std::out_of_range);
}

TEST(TimestampTest, NeverStaysNever) {
  // Never is stored as day count 0, which is also midnight of 30 December 1899, so that one moment
  // cannot be told from never.
  EXPECT_EQ(TimestampToDateTime(kNeverTimestamp), 0);
  EXPECT_EQ(DateTimeToTimestamp(TimestampToDateTime(kNeverTimestamp), false), kNeverTimestamp);
  EXPECT_EQ(DateTimeToTimestamp(0, true), kNeverTimestamp);
}

TEST(TimestampTest, ReadsTheMomentBack) {
  EXPECT_DOUBLE_EQ(TimestampToDateTime("20040305140709"), MarchFifth2004());
  // The year 1800 has a negative day count, whose time still runs forward from midnight; a mistake
  // in the sign would move the time or the day.
  EXPECT_EQ(DateTimeToTimestamp(TimestampToDateTime("18000101235959"), false), "18000101235959");
  EXPECT_EQ(DateTimeToTimestamp(TimestampToDateTime("99991231235959"), false), "99991231235959");
}

TEST(TimestampTest, ImpossibleOrUnreadableGivesZero) {
  // Each text has the right length, so only its content is at fault: 30 February, month 13, hour
  // 25, letters in the month, letters in the year, minute 60. Such content gives 0, while a wrong
  // length raises an assertion.
  for (const char* text : {"20040230120000", "20041305120000", "20040305250000", "2004ab05120000",
                           "abcd0305120000", "20040305126000"}) {
    EXPECT_EQ(TimestampToDateTime(text), 0) << text;
  }
}

TEST(TimestampTest, WrongLengthIsAProgrammingError) {
  EXPECT_THROW(TimestampToDateTime("2004030514070"), EAssertionFailed);
  EXPECT_THROW(TimestampToDateTime(""), EAssertionFailed);
}

// Builds a German locale into a private folder so that the test needs no system change.
bool SwitchToGermanLocale(const std::filesystem::path& folder) {
  // Returns false when the tool is missing, the build fails or the C library refuses the locale.
  // The caller then continues under the locale in force.
  if (!std::filesystem::exists("/usr/bin/localedef")) return false;
  const std::string command =
      "/usr/bin/localedef -i de_DE -f UTF-8 '" + folder.string() + "/de_DE.UTF-8' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return false;
  // Both variables must be set before setlocale, which with an empty name takes the locale from
  // LC_ALL; LOCPATH makes glibc look in the private folder.
  setenv("LOCPATH", folder.c_str(), 1);
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  return std::setlocale(LC_ALL, "") != nullptr;
}

TEST(TimestampTest, IndependentOfTimeZoneAndLocale) {
  // Declared first and so removed last, after the locale built inside it is no longer in use.
  const test_support::TemporaryFolder folder;
  const bool german = SwitchToGermanLocale(folder.Path());
  // This zone is fourteen hours ahead of UTC, so a conversion that went through local time would
  // shift the hour and even the day. The C library takes up the new TZ with tzset.
  setenv("TZ", "Pacific/Kiritimati", 1);
  tzset();

  EXPECT_EQ(DateTimeToTimestamp(MarchFifth2004(), false), "20040305140709");
  EXPECT_DOUBLE_EQ(TimestampToDateTime("20040305140709"), MarchFifth2004());
  EXPECT_DOUBLE_EQ(StrToNumber("1,234.5"), 1.234);
  EXPECT_DOUBLE_EQ(StrToNumber("2.5"), 2.5);
  if (german) {
    // Proves that the comma locale was really in force during the checks above; number reading
    // that followed the locale would have read "2.5" as 2.
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
  }

  // Names "C" outright, as LC_ALL is still set at this point and an empty name would choose German
  // again.
  std::setlocale(LC_ALL, "C");
  unsetenv("LC_ALL");
  unsetenv("LOCPATH");
  unsetenv("TZ");
  tzset();
  // Skipping leaves the test at once, so it comes after the checks and the cleanup; it only
  // reports that the German part was not covered.
  if (!german) GTEST_SKIP() << "no German locale could be built; checked under the C locale";
}

TEST(TimestampToDisplayDateTest, ShowsTodayOrTheDate) {
  const std::string today = DateTimeToTimestamp(Now(), false);
  // The second argument asks for the day number alone, the third for the word "today" when the
  // date is the current one. For another date with both set, the day number is given.
  EXPECT_EQ(TimestampToDisplayDate(today, false, true), "today");
  EXPECT_EQ(TimestampToDisplayDate(today, true, false), std::to_string(CurrentDay()));
  EXPECT_EQ(TimestampToDisplayDate("20040305140709", true, true), "5");
  // Eight digits are enough, as only the date is shown. Texts that are too short, impossible or
  // never give an empty text, not the assertion of TimestampToDateTime.
  EXPECT_EQ(TimestampToDisplayDate("20040305", false, false), "Friday, March 5, 2004");
  EXPECT_EQ(TimestampToDisplayDate("20040230", true, false), "");
  EXPECT_EQ(TimestampToDisplayDate(kNeverTimestamp, false, true), "");
  EXPECT_EQ(TimestampToDisplayDate("2004", true, false), "");
}

TEST(PiecesOfTextTest, CutsByPosition) {
  EXPECT_EQ(LeftStr("abcdef", 2), "ab");
  EXPECT_EQ(LeftStr("ab", 5), "ab");
  EXPECT_EQ(LeftStr("ab", -1), "");
  EXPECT_EQ(RightStr("abcdef", 2), "ef");
  EXPECT_EQ(RightStr("ab", 5), "ab");
  EXPECT_EQ(MidStr("abcdef", 2, 3), "bcd");
  // A count reaching past the end is cut to what is there; a start past the end or a negative
  // count gives an empty text.
  EXPECT_EQ(MidStr("abcdef", 5, 9), "ef");
  EXPECT_EQ(MidStr("abcdef", 9, 1), "");
  EXPECT_EQ(CopyFrom("abcdef", 3), "cdef");
  EXPECT_EQ(CopyFrom("abcdef", 7), "");
}

TEST(PiecesOfTextTest, JoinsQuotesAndStrips) {
  EXPECT_EQ(JoinWithSeparator("a", ", ", "b"), "a, b");
  EXPECT_EQ(JoinWithSeparator("", ", ", "b"), "b");
  EXPECT_EQ(QuoteIfSpaces("my file"), "\"my file\"");
  EXPECT_EQ(QuoteIfSpaces("file"), "file");
  EXPECT_EQ(StripQuotes("\"abc\""), "abc");
  EXPECT_EQ(StripQuotes("'abc'"), "abc");
  // The opening quote decides: it is removed even without a partner, a closing one goes only if it
  // is of the same kind, and a text without an opening quote keeps its last one. A single quote
  // character is not taken for both ends.
  EXPECT_EQ(StripQuotes("\"abc"), "abc");
  EXPECT_EQ(StripQuotes("\"abc'"), "abc'");
  EXPECT_EQ(StripQuotes("\""), "");
  EXPECT_EQ(StripQuotes("abc\""), "abc\"");
  EXPECT_EQ(StripQuotes(""), "");
}

TEST(PiecesOfTextTest, ExtractsFirstLine) {
  std::string text = "ab\r\nc";
  // Cuts the line and its "\r\n" from the caller's text and returns the line. A lone '\n' ends no
  // line. Without "\r\n" the whole text is returned and the caller's is left empty, so a loop can
  // run until it is empty.
  EXPECT_EQ(ExtractFirstLine(text), "ab");
  EXPECT_EQ(text, "c");
  text = "ab\r\n";
  EXPECT_EQ(ExtractFirstLine(text), "ab");
  EXPECT_EQ(text, "");
  text = "a\nb";
  EXPECT_EQ(ExtractFirstLine(text), "a\nb");
  EXPECT_EQ(text, "");
}

TEST(PiecesOfTextTest, FindsPrefixInList) {
  const std::vector<std::string> list = {"alpha", "beta", "Gamma", "betamax"};
  // The index counts from zero, with -1 for none, unlike the text positions. The first hit wins,
  // so "beta" comes before "betamax"; case matters, and an empty prefix fits the first item.
  EXPECT_EQ(IndexOfPrefix(list, "bet"), 1);
  EXPECT_EQ(IndexOfPrefix(list, "gam"), -1);
  EXPECT_EQ(IndexOfPrefix(list, ""), 0);
  EXPECT_EQ(IndexOfPrefix({}, "a"), -1);
}

TEST(PiecesOfTextTest, NormalizesWhitespace) {
  // Each run of whitespace shrinks to one space, also at the ends, which are not trimmed.
  EXPECT_EQ(NormalizeWhitespace("a\t\tb  c "), "a b c ");
  EXPECT_EQ(NormalizeWhitespace(" \r\n x"), " x");
}

TEST(PiecesOfTextTest, ReplacesInvalidFileNameCharsInOrder) {
  EXPECT_EQ(ReplaceInvalidFileNameChars("a\\b/c:d*e?f\"g<h>i|j", ""), "abcdefghij");
  EXPECT_EQ(ReplaceInvalidFileNameChars("a:b", "_"), "a_b");
  // Each character is replaced in turn, so a replacement holding a later one is replaced again.
  EXPECT_EQ(ReplaceInvalidFileNameChars("a\\b", "?"), "a?b");
  // The backslash has its turn before '?', so one put in for '?' is not replaced again.
  EXPECT_EQ(ReplaceInvalidFileNameChars("a?b", "\\"), "a\\b");
}

TEST(PiecesOfTextTest, ReplacesAccentedChars) {
  struct Case {
    std::string text, others;
    bool mapAccents;
    std::string expected;
  };
  const Case cases[] = {
      {"Müller", "_", true, "Mueller"},
      {"Müller", "_", false, "M_ller"},
      {"Ærø Straße", "-", true, "AEr- Strasse"},
      {"ÀÁÂÃÄÅÇÈÉÊËÌÍÎÏÑÒÓÔÕÖÙÚÛÜÝ", "", true, "AAAAAeACEEEEIIIINOOOOOeUUUUeY"},
      {"áàâãäåçèéêëìíîïñòóôõöùúûüýÿß", "", true, "aaaaaeaceeeeiiiinoooooeuuuueyyss"},
      {"æØðÞ×€", "?", true, "??????"},  // not in the table: one replacement per character
      {"a\xE9z", "?", true, "a?z"},     // a lone Latin-1 byte is not UTF-8
      {"plain ASCII ~", "?", true, "plain ASCII ~"},
  };
  for (const Case& c : cases) {
    // Replacement goes by character, not by byte: the two bytes of 'ü' give one "_". The table has
    // gaps that depend on case, as "Æ" becomes "AE" while "æ" is replaced. With empty others, a
    // letter missing from the table would simply vanish from the result.
    EXPECT_EQ(ReplaceAccentedChars(c.text, c.others, c.mapAccents), c.expected) << c.text;
  }
}

TEST(MakeUniqueNameTest, NumbersCopies) {
  const std::vector<std::string> list = {"Site", "Site 2"};
  // The number starts at 2 and rises until the name is free; "Site 2" is taken, so 3 follows.
  EXPECT_EQ(MakeUniqueName(list, "Site"), "Site 3");
  EXPECT_EQ(MakeUniqueName(list, "Site 2"), "Site 3");
  // This name is not in the list, yet its last word begins with a number and is read as 2, so it
  // is numbered like "Site 2".
  EXPECT_EQ(MakeUniqueName(list, "Site 2go"), "Site 3");
  // Case matters in the comparison, so "site" is free beside "Site".
  EXPECT_EQ(MakeUniqueName(list, "site"), "site");
  EXPECT_EQ(MakeUniqueName(list, "Other 0"), "Other 0");
  // An empty name is numbered even when the list is empty.
  EXPECT_EQ(MakeUniqueName({}, ""), " 2");
}

TEST(GetTextBlockTest, FindsInnermostBlockThatClosesFirst) {
  struct Case {
    std::string text, start, end;
    std::string block;
    int startPos, endPos;
  };
  const Case cases[] = {
      {"a [R] b [R] c [E] d [E]", "[R]", "[E]", " c ", 9, 15},
      {"x[r]body[e]", "[R]", "[E]", "body", 2, 9},
      {"[R]a[E][R]b[E]", "[R]", "[E]", "a", 1, 5},
      {"no markers", "[R]", "[E]", "", 0, 0},
      {"[R] open only", "[R]", "[E]", "", 0, 0},
      {"[E] close only", "[R]", "[E]", "", 0, 0},
      {"[R][E]", "[R]", "[E]", "", 1, 4},
  };
  for (const Case& c : cases) {
    // Stale values show that all three results are written even when nothing is found.
    std::string block = "stale";
    int startPos = -1;
    int endPos = -1;
    // The first end marker that follows a start marker closes the block, and the nearest start
    // before it opens it. In the first case the starts are at 3 and 9 and the end at 15, so the
    // block is characters 12 to 14. Both positions point at the first character of their marker.
    // An empty block is told from a missing one by positions other than 0.
    GetTextBlock(c.text, c.start, c.end, block, startPos, endPos);
    EXPECT_EQ(block, c.block) << c.text;
    EXPECT_EQ(startPos, c.startPos) << c.text;
    EXPECT_EQ(endPos, c.endPos) << c.text;
  }
}

TEST(GetTextBlockTest, MarkersMeetingIsAProgrammingError) {
  std::string block;
  int startPos = 0;
  int endPos = 0;
  try {
    // The start marker is also the beginning of the end marker, so at position 4 both match at the
    // same place and no block can lie between them.
    GetTextBlock("<a <ab", "<a", "<ab", block, startPos, endPos);
    FAIL() << "no assertion";
  } catch (const EAssertionFailed& error) {
    // Only the first 59 characters are compared, which leaves the rest of the message free to
    // change.
    EXPECT_STREQ(std::string(error.what()).substr(0, 59).c_str(),
                 "Error in GetTextBlock(), position = 1, position2 = 4, posit");
  }
}

TEST(RandomTest, StaysInRange) {
  std::set<int> seen;
  for (int i = 0; i < 500; ++i) {
    const int value = RandomRange(3, 6);
    ASSERT_GE(value, 3);
    ASSERT_LE(value, 6);
    seen.insert(value);
  }
  // Both bounds can be drawn. The chance that 500 draws miss one of four values is about 1 in 10
  // to the 62nd, so this does not fail by luck.
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_EQ(RandomRange(5, 5), 5);
  // With the bounds reversed the second one is returned.
  EXPECT_EQ(RandomRange(9, 2), 2);
}

TEST(RandomTest, ShuffleKeepsItemsAndLeavesPairsAlone) {
  std::vector<std::string> pair = {"a", "b"};
  ShuffleStrings(pair);
  EXPECT_EQ(pair, (std::vector<std::string>{"a", "b"}));

  std::vector<std::string> list = {"1", "2", "3", "4", "5", "6"};
  ShuffleStrings(list);
  // A multiset ignores order but counts repeats, so a lost or doubled item shows. The order itself
  // is not checked, as a shuffle may leave it unchanged.
  std::multiset<std::string> items(list.begin(), list.end());
  EXPECT_EQ(items, (std::multiset<std::string>{"1", "2", "3", "4", "5", "6"}));

  std::vector<std::string> empty;
  ShuffleStrings(empty);
  EXPECT_TRUE(empty.empty());
}

// A generator torn by threads drawing at once gives numbers outside the range asked for, and a
// shuffle built on them loses or repeats items.
TEST(RandomTest, ThreadsShareTheGenerator) {
  constexpr int kThreads = 4;
  // The vectors keep their size from here on, so the references the threads take to their own
  // elements stay valid, and the generator is the only thing the threads share.
  std::vector<std::vector<std::string>> lists(kThreads, {"a", "b", "c", "d"});
  std::vector<int> outOfRange(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&list = lists[t], &misses = outOfRange[t]] {
      for (int i = 0; i < 2000; ++i) {
        ShuffleStrings(list);
        const int value = RandomRange(1, 4);
        if (value < 1 || value > 4) ++misses;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(outOfRange[t], 0) << t;
    EXPECT_EQ(std::multiset<std::string>(lists[t].begin(), lists[t].end()),
              (std::multiset<std::string>{"a", "b", "c", "d"}))
        << t;
  }
}

TEST(DatePartsTest, ReadsPartsOfDatesAndNow) {
  EXPECT_EQ(YearOfDate(MarchFifth2004()), 2004);
  EXPECT_EQ(MonthOfDate(MarchFifth2004()), 3);
  EXPECT_EQ(DayOfDate(MarchFifth2004()), 5);
  const std::string now = DateTimeToTimestamp(Now(), true);
  EXPECT_EQ(now.substr(0, 4), std::to_string(CurrentYear()));
  // The clock moves on between calls, so these parts are only checked against their limits.
  EXPECT_GE(CurrentMonth(), 1);
  EXPECT_LE(CurrentHour(), 23);
  EXPECT_LE(CurrentMinute(), 59);
  EXPECT_LE(CurrentSecond(), 59);
  EXPECT_NE(GetTickCountNonZero(), 0u);
}

TEST(RaiseTraceExceptionTest, LogsAndContinues) {
  std::vector<std::string> logged;
  platform::SetExceptionLogHook([&](const std::exception& exception) {
    EXPECT_NE(dynamic_cast<const EControlC*>(&exception), nullptr);
    logged.emplace_back(exception.what());
  });
  EXPECT_NO_THROW(RaiseTraceException("MFindMoreLinkPartners 3"));
  // The hook holds a reference to the local vector, so it must be removed before the test returns.
  // The next call then shows that nothing is thrown without a hook either, and the vector still
  // holds one entry.
  platform::SetExceptionLogHook(nullptr);
  EXPECT_NO_THROW(RaiseTraceException("unlogged"));
  EXPECT_EQ(logged, std::vector<std::string>{"MFindMoreLinkPartners 3"});
}

}  // namespace
}  // namespace tuvaro::core
