#include "platform/text_encoding.h"

#include <gtest/gtest.h>

namespace tuvaro::platform {
namespace {

TEST(TextEncodingTest, MeasuresUtf8Sequences) {
  struct Case {
    std::string text;
    size_t expected;
  };
  const Case cases[] = {
      {"a", 1},
      {"\xC3\xBC", 2},
      {"\xE2\x82\xAC", 3},
      {"\xF0\x9F\x98\x80", 4},
      {"\xC3", 0},
      {"\x80", 0},
      {"\xC0\xAF", 0},
      {"\xE0\x80\xAF", 0},
      {"\xED\xA0\x80", 0},
      {"\xF4\x90\x80\x80", 0},
      {"\xFF", 0},
      {"\xE2\x82", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8SequenceLength(c.text, 0), c.expected);
  EXPECT_EQ(Utf8SequenceLength("a", 1), 0u);
}

TEST(TextEncodingTest, ReadsFileBytes) {
  EXPECT_EQ(TextFromFileBytes("\xEF\xBB\xBFplain \xC3\xBC"), "plain \xC3\xBC");
  EXPECT_EQ(TextFromFileBytes("M\xFCller \x80 \x93q\x94 \x81"),
            "M\xC3\xBCller \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D \xC2\x81");
  EXPECT_EQ(TextFromFileBytes(""), "");
}

}  // namespace
}  // namespace tuvaro::platform
