// Project Statistics: the report's text, the count over a seeded project (case-insensitive
// lookups, values outside the lists), stopping it, saving and copying the report.

#include "ui/dialogs/statistics_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <string>
#include <vector>

#include "ui/seeded_partners_fixture.h"

namespace tuvaro::ui {
namespace {

// Lines of the three lists are padded to 49 characters before the colon, so a label of n
// characters takes 49 - n dots: Undecided has 9 and takes 40.
std::string StatisticsDots(int count) { return std::string(static_cast<std::size_t>(count), '.'); }

TEST(StatisticReportTest, TotalsSharesAndPaddedTallies) {
  TStatisticTally statuses = TStatisticTally::Of({"Undecided", "", "Web site links back"});
  // The counts follow the order of the names. The empty name in the middle is a separator of the
  // list and gets no line in the report.
  statuses.Counts = {1234, 0, 1};
  // The second name is longer than the padded width, so it has to come out whole and without added
  // dots.
  TStatisticTally categories =
      TStatisticTally::Of({"Café", "A category name of exactly fifty-two characters ..."});
  categories.Counts = {2, 0};
  const TStatisticTally subCategories = TStatisticTally::Of({});
  // The first argument holds, in this order, the partners that link back, those included in link
  // pages and the total. Shares are taken from the total: 2 of 3 gives 66.7% and 1 of 3 gives
  // 33.3%.
  EXPECT_EQ(StatisticReportText({1, 2, 3}, statuses, categories, subCategories),
            "<b>*** Web Sites ***</b>\r\n\r\n"
            "Total number of web sites...................: 3\r\n"
            "Number of web sites included in link pages..: 2 (66.7%)\r\n"
            "Number of web sites that link back..........: 1 (33.3%)\r\n"
            "\r\n<b>*** Status ***</b>\r\n\r\n"
            "Undecided" +
                StatisticsDots(40) +
                ": 1,234\r\n"
                "Web site links back" +
                StatisticsDots(30) +
                ": 1\r\n"
                "\r\n<b>*** Category ***</b>\r\n\r\n"
                "Café" +
                StatisticsDots(45) +
                ": 2\r\n"  // padded by characters, not bytes
                "A category name of exactly fifty-two characters ...: 0\r\n"
                "\r\n<b>*** Sub Category ***</b>\r\n\r\n");
  // With a total of 0 there is nothing to divide by, so the lines end after the number and show no
  // share.
  EXPECT_NE(StatisticReportText({0, 0, 0}, statuses, categories, subCategories)
                .find("link pages..: 0\r\nNumber of web sites that link back..........: 0\r\n"),
            std::string::npos);
}

class StatisticFormTest : public SeededPartnersTest {
 protected:
  // The project gets one name of its own in each list, next to General and No sub category, so
  // both lists hold two.
  void StartOnSite(std::vector<SeededPartner> partners) {
    SeedSite(partners, [](core::TProject& project) {
      project.Cat.Add("Café");
      project.SubCat.Add("Paint");
    });
    ASSERT_TRUE(Start());
  }

  // The two flags stand for linking back and being included, set for 1 and 2 of the 3 partners.
  // The second partner differs from the lists in case only and still has to be counted. The status
  // and category of the third are in no list, so it adds to the totals but to no tally.
  void StartOnThreePartners() {
    StartOnSite({{"http://www.a.test/",
                  {{"Status", "Undecided"},
                   {"LinksPageCategory", "Café"},
                   {"LinksPageSubCategory", "Paint"}},
                  true,
                  true},
                 {"http://www.b.test/",
                  {{"Status", "web site LINKS back"}, {"LinksPageCategory", "general"}},
                  false,
                  false},
                 {"http://www.c.test/",
                  {{"Status", "Something else"}, {"LinksPageCategory", "Unknown"}},
                  false,
                  true}});
  }

  // The form is set up but not shown; the test itself starts the count through BuildReport or
  // Timer1Timer. EXPECT is used because ASSERT cannot stand in a function that returns a value.
  std::unique_ptr<TStatisticForm> NewForm() {
    auto form = std::make_unique<TStatisticForm>(form_.get());
    EXPECT_TRUE(form->Setup(form_->Partners(), form_->CurrentProject()));
    return form;
  }

  // Read back from the text box, lines end in a single newline and the bold markers are gone,
  // unlike in the result of StatisticReportText.
  static std::string Report(const TStatisticForm& form) {
    return form.RichEdit1->toPlainText().toStdString();
  }
};

TEST_F(StatisticFormTest, TheMenuCommandCountsThePartnersIntoTheirLists) {
  StartOnThreePartners();
  std::string report;
  // The menu command below blocks while its window is open, so the answer is set up first. The
  // finder gives null until the text box has content, which holds the checks back until the count
  // is finished.
  AnswerWhenShown<TStatisticForm>(
      []() -> TStatisticForm* {
        auto* form = qobject_cast<TStatisticForm*>(QApplication::activeModalWidget());
        return form != nullptr && !form->RichEdit1->toPlainText().isEmpty() ? form : nullptr;
      },
      [&report](TStatisticForm* form) {
        report = Report(*form);
        EXPECT_TRUE(form->SaveTextButton->isEnabled());
        EXPECT_FALSE(form->ProgressBar1->isVisible());
        form->CloseButton->click();
      });
  Find<QAction>("MenuToolsProjectStatistics")->trigger();
  for (const std::string& line : std::vector<std::string>{
           "Total number of web sites...................: 3\n",
           "Number of web sites included in link pages..: 2 (66.7%)\n",
           "Number of web sites that link back..........: 1 (33.3%)\n",
           "Undecided" + StatisticsDots(40) + ": 1\n",
           "Web site links back" + StatisticsDots(30) + ": 1\n",
           "Web site is not relevant" + StatisticsDots(25) + ": 0\n",
           "Café" + StatisticsDots(45) + ": 1\n",
           "General" + StatisticsDots(42) + ": 1\n",
           "No sub category" + StatisticsDots(34) + ": 0\n",
           "Paint" + StatisticsDots(44) + ": 1\n",
       }) {
    EXPECT_NE(report.find(line), std::string::npos) << line << report;
  }
  EXPECT_EQ(report.find("<b>"), std::string::npos);
  // A value outside the lists must not get a line of its own.
  EXPECT_EQ(report.find("Unknown"), std::string::npos);
  EXPECT_TRUE(form_->Partners().ListTable()->Active());
}

TEST_F(StatisticFormTest, AnEmptyTableCountsNothingAndShowsNoShares) {
  StartOnSite({});
  const auto form = NewForm();
  ASSERT_TRUE(form->BuildReport());
  const std::string report = Report(*form);
  EXPECT_NE(report.find("Total number of web sites...................: 0\n"
                        "Number of web sites included in link pages..: 0\n"
                        "Number of web sites that link back..........: 0\n"),
            std::string::npos)
      << report;
  // 17 statuses less three separators, two categories and two sub-categories, each 0.
  int zeros = 0;
  // The search starts at the Status heading because the three totals above it are 0 as well. The
  // dot before the colon ties a match to a padded line.
  for (std::size_t at = report.find(".: 0\n", report.find("*** Status ***"));
       at != std::string::npos; at = report.find(".: 0\n", at + 1)) {
    ++zeros;
  }
  EXPECT_EQ(zeros, 14 + 2 + 2);
}

// The link check keeps the "Links Back" flag of a partner whose link back it found broken (unless
// told otherwise) and records the failure in the check's code: such a partner no longer counts.
TEST_F(StatisticFormTest, ALinkBackTheLastCheckFoundBrokenDoesNotCountAsLinkingBack) {
  const std::pair<const char*, bool> codes[] = {
      {"0", true},       // never checked
      {"200", true},     // found
      {"1", false},      // the page no longer links to the site
      {"404", false},    // the page is gone or empty
      {"10060", false},  // no answer
  };
  std::vector<SeededPartner> partners;
  for (const auto& [code, counts] : codes) {
    partners.push_back({.URL = "http://www.links-" + std::string(code) + ".test/",
                        .Texts = {{"LinksBackCheckHTTPCode", code}},
                        .LinksBack = true});
  }
  // The good code does not help without the flag. With this partner there are 6, of which those
  // with codes 0 and 200 count: 2 of 6 is 33.3%.
  partners.push_back({.URL = "http://www.no-flag.test/",
                      .Texts = {{"LinksBackCheckHTTPCode", "200"}},
                      .LinksBack = false});
  StartOnSite(partners);
  const auto form = NewForm();
  ASSERT_TRUE(form->BuildReport());
  const std::string report = Report(*form);
  EXPECT_NE(report.find("Number of web sites that link back..........: 2 (33.3%)\n"),
            std::string::npos)
      << report;
}

TEST_F(StatisticFormTest, CloseWhileCountingStopsAfterTheCurrentRowAndClosesTheWindow) {
  std::vector<SeededPartner> partners;
  for (int i = 0; i < 12; ++i) {
    SeededPartner& partner = partners.emplace_back();
    partner.URL = "http://www.p" + std::to_string(i) + ".test/";
  }
  StartOnSite(partners);
  const auto form = NewForm();
  form->show();
  // The single shot waits until the count handles events for the first time, after row 5. The
  // click made there ends the count, so the bar stays at 5 of 12 and no report is written.
  QTimer::singleShot(0, form.get(), [&form] {
    EXPECT_TRUE(form->Counting());
    EXPECT_FALSE(form->SaveTextButton->isEnabled());
    form->CloseButton->click();
  });
  form->Timer1Timer();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->ProgressBar1->value(), 5);  // events are handled after every fifth row
  EXPECT_TRUE(Report(*form).empty());
  EXPECT_TRUE(form_->Partners().ListTable()->Active());
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(StatisticFormTest, TheReportIsSavedAsPlainOrRichTextAndCopied) {
  StartOnThreePartners();
  const auto form = NewForm();
  ASSERT_TRUE(form->BuildReport());

  // The second argument picks the file type in the dialog, 1 for plain text and 2 for rich text.
  AnswerSaveDialog(DataFile("stats.txt"), 1);
  form->SaveTextButton->click();
  const std::string plain = ReadMainFormTestFile(DataFile("stats.txt"));
  EXPECT_EQ(plain.rfind("*** Web Sites ***\r\n\r\nTotal number of web sites", 0), 0u) << plain;

  AnswerSaveDialog(DataFile("stats.rtf"), 2);
  form->SaveTextButton->click();
  const std::string rich = ReadMainFormTestFile(DataFile("stats.rtf"));
  EXPECT_EQ(rich.rfind("{\\rtf1", 0), 0u) << rich;
  EXPECT_NE(rich.find("{\\b *** Web Sites ***}\\par"), std::string::npos) << rich;
  EXPECT_NE(rich.find("{\\b *** Category ***}\\par"), std::string::npos) << rich;
  // The accented letter is written as its code point 233, with ? for readers that do not know the
  // escape; the dots of the padding follow it.
  EXPECT_NE(rich.find("\\par\r\nCaf\\u233?...."), std::string::npos) << rich;
  EXPECT_EQ(rich.find("{\\b Total"), std::string::npos);
  EXPECT_EQ(form->SaveDialog1.FileName, DataFile("stats.rtf"));

  // The name's own extension wins over the filter left chosen.
  AnswerSaveDialog(DataFile("other.TXT"), 2);
  form->SaveTextButton->click();
  EXPECT_EQ(ReadMainFormTestFile(DataFile("other.TXT")), plain);
  AnswerSaveDialog(DataFile("other.rtf"), 1);
  form->SaveTextButton->click();
  EXPECT_EQ(ReadMainFormTestFile(DataFile("other.rtf")).rfind("{\\rtf1", 0), 0u);

  // The folder does not exist, so writing fails. A single message at this point also shows that
  // the four saves before it gave none.
  AnswerSaveDialog(DataFile("missing/stats.txt"), 1);
  form->SaveTextButton->click();
  ASSERT_EQ(MessageTexts().size(), 1u);
  EXPECT_EQ(MessageTexts()[0].rfind(kStatisticsNotSavedMessage, 0), 0u);

  form->CopyTextToClipboardButton->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), form->RichEdit1->toPlainText());
  ASSERT_EQ(MessageTexts().size(), 2u);
  EXPECT_EQ(MessageTexts()[1], kStatisticsCopiedMessage);
}

TEST_F(StatisticFormTest, AnUnreadableTableIsToldAndGivesNoReport) {
  StartOnThreePartners();
  const auto form = NewForm();
  // Changed only after Setup has succeeded, so that the failure falls to BuildReport, which tells
  // it once and returns false.
  form_->CurrentProject()->DatabaseFileName = "DB-No-Such-Table.DAT";
  EXPECT_FALSE(form->BuildReport());
  EXPECT_EQ(MessageTexts().size(), 1u);
  EXPECT_TRUE(Report(*form).empty());
}

}  // namespace
}  // namespace tuvaro::ui
