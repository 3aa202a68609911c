#include "core/web/page_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tuvaro::core {
namespace {

struct PageTextCase {
  std::string name;
  std::string html;
  std::string expected;
};

// Shown by the test runner in place of the bytes of the case.
void PrintTo(const PageTextCase& c, std::ostream* out) { *out << c.name; }

class ExtractPageTextTest : public ::testing::TestWithParam<PageTextCase> {};

TEST_P(ExtractPageTextTest, KeepsTheTextRunsOnly) {
  EXPECT_EQ(ExtractPageText(GetParam().html), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractPageTextTest,
    ::testing::Values(
        PageTextCase{"RunsJoinedWithoutBlank", "a<br>b", "ab"},
        PageTextCase{"BlankAfterTagDroppedAfterBlank", "a <b> b", "a b"},
        PageTextCase{"WhitespaceCollapsed", " x\t\r\n y ", " x y "},
        PageTextCase{"EntitiesDecoded", "Tom &amp; Jerry", "Tom & Jerry"},
        PageTextCase{"ScriptSkippedWhole", "a<script>if (x > 1 && y < 2) {}</script>b", "ab"},
        PageTextCase{"StyleSkippedWhole", "a<STYLE type=\"text/css\">p > b {}</STYLE>b", "ab"},
        PageTextCase{"CommentWithGreaterThan", "a<!-- x > y -->b", "ab"},
        // A quoted '>' ends the tag here, unlike in the tokenizer.
        PageTextCase{"QuotedGreaterThanEndsTag", "<div title=\"a>b\">c", "b\">c"},
        PageTextCase{"QuotedGreaterThanInAtTagDoesNot", "<@x title=\"a>b\">c", "c"},
        // "<>" is no tag end: the tag runs on to the next '>'.
        PageTextCase{"EmptyTagRunsOn", "a<>b>c", "ac"},
        PageTextCase{"ServerBlock", "a<% if x > 1 %>b<? y > 2 ?>c", "abc"},
        PageTextCase{"PageEndingInsideATag", "a<div class=", "a"}),
    [](const ::testing::TestParamInfo<PageTextCase>& info) { return info.param.name; });

TEST(ExtractPageTextTest, GivesNothingOnceTerminated) {
  EXPECT_EQ(ExtractPageText("a<b>c", [] { return true; }), "");
  EXPECT_EQ(ExtractPageText("no tags at all", [] { return true; }), "no tags at all");
}

}  // namespace
}  // namespace tuvaro::core
