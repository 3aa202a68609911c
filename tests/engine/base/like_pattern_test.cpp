/*
 * Runs a single table of text and pattern pairs through the LIKE matcher, under byte order
 * (language 0) and under German (0x0407). The rows cover wildcards, multi-byte characters, case
 * and accents. A failing row prints its text and pattern, and the remaining rows still run.
 */
#include "engine/base/like_pattern.h"

#include <gtest/gtest.h>

namespace tuvaro::engine {
namespace {

// A match must use up the whole text, so "abc" fails against "ab". For "aXbc" against "a%bc" the
// '%' has to stretch over the X before "bc" fits.
TEST(LikePatternTest, MatchesPercentAndUnderscorePatterns) {
  // The literal for €5 is written in two pieces because a hex escape takes every hex digit that
  // follows, and would swallow the 5.
  const struct {
    uint16_t language;
    const char* text;
    const char* pattern;
    bool matches;
    // Comes last with a default, so only rows that ignore case need to give it.
    bool ignoreCase = false;
  } cases[] = {
      {0, "abc", "a%", true},
      {0, "abc", "%c", true},
      {0, "abc", "_b_", true},
      {0, "abc", "%", true},
      {0, "abc", "a%b%c", true},
      {0, "abc", "ab", false},
      {0, "aXbc", "a%bc", true},
      {0, "", "%", true},
      {0, "", "_", false},
      {0, "", "", true},
      {0, "abc", "abc%", true},
      {0, "ab", "%c", false},
      {0, "abc", "____", false},
      {0, "ABC", "a_c", false},  // case counts unless it is ignored
      {0, "ABC", "a_c", true, true},
      {0, "m\xC3\xBCller", "m_ller", true},  // '_' takes the whole two-byte ü
      {0, "m\xC3\xBCller", "m__ller", false},
      {0, "M\xC3\x9CLLER", "m\xC3\xBCller", false},
      {0, "M\xC3\x9CLLER", "m\xC3\xBCller", true, true},
      {0,
       "\xE2\x82\xAC"
       "5",
       "_5", true},                           // €5
      {0x0407, "caf\xC3\xA9", "cafe", true},  // accents ignored under a language
      {0x0407, "Cafe", "cafe", false},        // case counts there too
      {0x0407, "Cafe", "c_fe", true, true},
      {0x0407, "CAF\xC3\x89", "caf\xC3\xA9%", true, true},
      {0x0407, "www.partner-a.test", "%partner%", true},
      {0, "www.partner-a.test", "%PARTNER%", false},
      {0, "www.partner-a.test", "%PARTNER%", true, true},
      {0, "www.Partner-a.test", "%partner%a%", true, true},
      {0, "www.partner-a.test", "%x%", false, true},
      {0, "aab", "%ab", true},  // the search resumes after a false start
      {0, "ab", "%b%b", false},
      // A run of '%' matches as one, also the empty rest of the text.
      {0, "a", "a%%", true},
      {0, "a", "_%%", true},
      {0, "", "%%", true},
      {0, "", "_%%", false},
      {0, "ab", "a%%%", true},
      {0, "ab", "%%b", true},
      {0, "abc", "a%%c", true},
      {0, "abc", "a%%b", false},
      {0, "\xC3\xA9", "_%%", true},
      {0x0407, "a", "a%%", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesLikePattern(c.language, 0, c.text, c.pattern, c.ignoreCase), c.matches)
        << "'" << c.text << "' LIKE '" << c.pattern << "'"
        << (c.ignoreCase ? " ignoring case" : "");
  }
}

}  // namespace
}  // namespace tuvaro::engine
