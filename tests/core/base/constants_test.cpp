#include "core/base/constants.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text/text_utilities.h"

namespace tuvaro::core {
namespace {

// What the link extraction does with the table: an address containing any fragment, in any
// letter case, is dropped.
bool IsExcluded(const std::string& address) {
  for (const std::string_view fragment : ExcludedURLFragments) {
    if (FindPos(address, fragment, false) > 0) return true;
  }
  return false;
}

TEST(ConstantsTest, ExcludedFragmentsDropWhatIsNotWorthAnalysing) {
  struct Case {
    std::string address;
    bool excluded;
  };
  const Case cases[] = {
      {"http://www.partner.test/photo.jpeg", true},
      {"http://www.partner.test/cgi-bin/page", true},
      {"http://www.partner.test/page.php?id=1", true},
      {"http://WWW.GOOGLE.COM/search", true},
      {"http://search.Yahoo.com/", true},
      {"http://ask.com/", true},
      {"http://www.ask.com/", true},
      {"http://216.239.51.104/search", true},
      {"http://www.partner.test/links.../", true},
      {"http://www.w3.org/TR/html4/", true},
      // The hosts of the engines the shipped search sources query, also their sister sites.
      {"https://www.mojeek.co.uk/about", true},
      {"https://www.marginalia.nu/log/", true},
      {"https://about.marginalia-search.com/", true},
      {"https://search.brave.com/help/", true},
      {"https://html.duckduckgo.com/html/", true},
      {"http://www.partner.test/links.htm", false},
      {"http://www.task.test/", false},      // "ask" only as a whole label
      {"http://www.plumbing.test/", false},  // "bing" only as a whole label
      {"http://www.gardening-tips.test/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsExcluded(c.address), c.excluded) << c.address;
}

TEST(ConstantsTest, TablesCountFromOne) {
  EXPECT_EQ(ExportFieldCaptions[1], "Domain");
  EXPECT_EQ(ExportFieldCaptions[14], "URL");
  EXPECT_EQ(TemplateVariables[10], "<<recipient-name>>");
  EXPECT_EQ(URLStartPatterns[1], "http://");
  EXPECT_EQ(PartnerStatusTexts[17], kStatusNotRelevant);
  EXPECT_THROW(ExportFieldCaptions[0], std::out_of_range);
  EXPECT_THROW(ExportFieldCaptions[15], std::out_of_range);
}

TEST(ConstantsTest, KeywordEntryDigitSelectsFrequencyText) {
  const std::string entry = "blue widgets~2";
  const auto digit = static_cast<size_t>(StrToNumber(GetNthField(entry, "~", 2)));
  EXPECT_EQ(KeywordFrequencyTexts[digit], "should often appear on link partner sites");
}

}  // namespace
}  // namespace tuvaro::core
