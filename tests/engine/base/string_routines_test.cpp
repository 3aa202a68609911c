/*
 * Checks the byte-string helpers and the path-name helpers against literal inputs and results.
 * Lengths and cut points are counted in bytes, yet a multi-byte UTF-8 character must come out
 * whole or not at all. Search positions are one-based, which leaves 0 free to mean not found. The
 * tests share no state and can run in any order.
 */
#include "engine/base/string_routines.h"

#include <gtest/gtest.h>

#include "engine/base/path_names.h"

namespace tuvaro::engine {
namespace {

TEST(StringRoutinesTest, TrimSearchAndReplace) {
  EXPECT_EQ(TrimChar("xxabcxx", "x"), "abc");
  EXPECT_EQ(TrimLeadingChar("xxabcxx", "x"), "abcxx");
  // The two bytes C3 A9 are trimmed as one unit. The literals are split because a hex escape would
  // take the following a as another digit.
  EXPECT_EQ(TrimTrailingChar("\xC3\xA9"
                             "a\xC3\xA9\xC3\xA9",
                             "\xC3\xA9"),
            "\xC3\xA9"
            "a");
  EXPECT_EQ(SubstringPosition("c", "abcabc"), 3u);
  EXPECT_EQ(SubstringPosition("z", "abc"), 0u);
  EXPECT_EQ(SubstringPosition("", "abc"), 0u);
  EXPECT_EQ(LastSubstringPos("bc", "abcabc"), 5u);
  // Matches do not overlap: five letters hold two pairs, and the odd one stays as the final a in
  // the replacement below.
  EXPECT_EQ(SubstringOccurrences("aa", "aaaaa"), 2u);
  EXPECT_EQ(ReplaceAllSubstrings("aa", "b", "aaaaa"), "bba");
  EXPECT_EQ(ReplaceAllSubstrings("a", "a", "aaa"), "aaa");
  EXPECT_EQ(RemoveLineBreaks("a\r\nb\nc"), "abc");
}

// A damaged key or value without its terminating zero is read only up to its capacity.
TEST(StringRoutinesTest, ZeroTerminatedTextStopsAtTheZeroOrTheCapacity) {
  const uint8_t bytes[] = {'a', 'b', 0, 'c', 'd', 'e'};
  EXPECT_EQ(ZeroTerminatedText(bytes, sizeof bytes), "ab");
  EXPECT_EQ(ZeroTerminatedText(bytes + 3, 3), "cde");
  EXPECT_EQ(ZeroTerminatedText(bytes + 3, 0), "");
}

TEST(StringRoutinesTest, UndoublesQuotesOfTheGivenKind) {
  EXPECT_EQ(UndoubleQuoteChars('\'', "it''s"), "it's");
  EXPECT_EQ(UndoubleQuoteChars('\'', "say \"\"hi\"\""), "say \"\"hi\"\"");
  EXPECT_EQ(UndoubleQuoteChars('"', "say \"\"hi\"\""), "say \"hi\"");
  // Quote character 0 undoubles both kinds.
  EXPECT_EQ(UndoubleQuoteChars(0, "''\"\""), "'\"");
  EXPECT_EQ(UndoubleQuoteChars('\'', "'''"), "''");
}

TEST(StringRoutinesTest, CutsNeverSplitACharacter) {
  EXPECT_EQ(PadLeftChars("7", 3, '0'), "007");
  // The text takes four bytes, so a cut after two would fall inside the ü; the result is one byte
  // shorter instead.
  EXPECT_EQ(LeftChars("a\xC3\xBC"
                      "b",
                      2),
            "a");
  EXPECT_EQ(RightChars("a\xC3\xBC"
                       "b",
                       2),
            "b");
  EXPECT_EQ(RightChars("a\xC3\xBC"
                       "b",
                       3),
            "\xC3\xBC"
            "b");
}

TEST(PathNamesTest, ExtensionsAndDelimiters) {
  EXPECT_EQ(RemoveFileExtension("/a.b/file", ""), "/a.b/file");
  EXPECT_EQ(RemoveFileExtension("/data/Partners.dat", ".DAT"), "/data/Partners");
  EXPECT_EQ(RemoveFileExtension("/data/Partners.idx", ".DAT"), "/data/Partners.idx");
  EXPECT_EQ(ReplaceFileExtension(" Partners.DAT ", ".dat", ".IDX"), "Partners.IDX");
  EXPECT_EQ(ReplaceFileExtension("Partners", ".DAT", ".IDX"), "Partners.IDX");
  EXPECT_EQ(NormalizePathDelimiters("a\\b/c"), "a/b/c");
  EXPECT_EQ(AddTrailingPathDelimiter(" /data "), "/data/");
  // An empty path stays empty, since a lone delimiter would name the root.
  EXPECT_EQ(AddTrailingPathDelimiter(""), "");
  // One delimiter goes per call, whereas RemoveOuterPathDelimiters strips the whole run.
  EXPECT_EQ(RemoveTrailingPathDelimiter("/data//"), "/data/");
  EXPECT_EQ(RemoveLeadingPathDelimiter("//data"), "/data");
  EXPECT_EQ(RemoveOuterPathDelimiters("//data//"), "data");
  EXPECT_TRUE(HasPathPart(""));
  EXPECT_TRUE(HasPathPart("dir/Partners"));
  EXPECT_FALSE(HasPathPart("Partners"));
  EXPECT_EQ(ExtractBareFileName("/data/DB-My-Site.DAT", ".DAT"), "DB-My-Site");
}

}  // namespace
}  // namespace tuvaro::engine
