/*
 * Checks the sentence telling how many links are displayed out of the total, with one table row
 * per case. The two counts choose the wording, while the default QLocale changes only the digit
 * grouping: 1234 reads 1,234 in English and 1.234 in German.
 */
#include "ui/partners/link_count_text.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace tuvaro::ui {
namespace {

TEST(LinkCountTextTest, NamesShownAndTotalWithTheLocalesSeparators) {
  struct TLinkCountCase {
    QLocale::Language language;
    int shown;
    int total;
    const char* expected;
  };
  const TLinkCountCase cases[] = {
      {QLocale::English, 0, 0,
       "No links have been collected yet (click the one of the Find buttons above)"},
      // One partner in the table reads the same whatever the filter lets through.
      {QLocale::English, 0, 1, "One link has been collected"},
      {QLocale::English, 1, 1, "One link has been collected"},
      {QLocale::English, 0, 1234,
       "None of 1,234 links are displayed (select \"List all web sites\" from the popup menu "
       "above)"},
      {QLocale::English, 1, 1234,
       "One of 1,234 links is displayed (select \"List all web sites\" from the popup menu "
       "above)"},
      {QLocale::English, 1234, 1234, "All 1,234 links are displayed"},
      {QLocale::English, 5, 1234, "5 of 1,234 links are displayed"},
      {QLocale::English, 1500, 2000000, "1,500 of 2,000,000 links are displayed"},
      {QLocale::German, 5, 1234, "5 of 1.234 links are displayed"},
  };
  // Holds the default locale from before the loop, which changes it for the whole process. The
  // checks use EXPECT, so a failed case does not return before the default is restored.
  const QLocale saved;
  for (const TLinkCountCase& each : cases) {
    QLocale::setDefault(QLocale(each.language));
    EXPECT_EQ(LinkCountText(each.shown, each.total), each.expected)
        << each.shown << " of " << each.total;
  }
  QLocale::setDefault(saved);
}

}  // namespace
}  // namespace tuvaro::ui
