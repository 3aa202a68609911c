#include "engine/base/ascii_text.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tuvaro::engine {
namespace {

struct TAsciiEqualityCase {
  std::string_view a;
  std::string_view b;
  bool equal;
};

// Only the 26 letters fold: neighbours 32 apart ('@' and '`', '[' and '{') and the bytes of UTF-8
// letters ("ä" and "Ä" differ in their second byte by 32) stay distinct.
TEST(AsciiTextTest, OnlyAsciiLettersFold) {
  const TAsciiEqualityCase cases[] = {
      {"Sys Text", "SYS TEXT", true},  {"abc", "abcd", false}, {"@", "`", false}, {"[", "{", false},
      {"\xC3\xA4", "\xC3\x84", false}, {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
}

}  // namespace
}  // namespace tuvaro::engine
