/*
 * Runs the search for pages that link to a competitor against a local fake web and checks what the
 * window lists, marks, saves and hands out. The fixture writes a scrambled file of engine
 * templates and a saved project, starts the main window on it and builds the search window. A test
 * then calls Prepare, which takes in the templates and competitors, before FindBitBtnClick sends
 * the requests; the replies end as rows of ResultsListView. Refusals show up as recorded message
 * boxes, and a bad template file also as an EAbort out of Prepare.
 */
#include "ui/dialogs/search/find_links_to_competitors_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <vector>

#include "core/base/constants.h"
#include "core/project/project.h"
#include "core/project/project_file.h"
#include "core/project/text_scrambler.h"
#include "core/search/search_queries.h"
#include "platform/abort.h"
#include "support/fake_web.h"
#include "support/recording_browser.h"
#include "ui/link_sites_fixture.h"
#include "ui/modal_answer.h"
#include "ui/save_dialog_answer.h"

namespace tuvaro::ui {
namespace {

using testing::FakeAnswer;

constexpr char kCompetitorProject[] = "Competitor Site";
constexpr char kCompetitorURL[] = "http://www.rival.test/shop/";

// Two back-link engines; both list linker-b, the first lists pages that must never show.
constexpr char kEngineOnePage[] = R"(<html><body>
<a href="http://www.linker-a.test/page2.htm">a2</a>
<a href="http://www.linker-a.test/page1.htm">a1</a>
<a href="http://WWW.Linker-B.test">b</a>
<a href="http://www.rival.test/about.htm">the competitor itself</a>
<a href="http://shop.rival.test/">the competitor's shop</a>
<a href="http://www.mine.test/">my own site</a>
<a href="http://www.banned.test/">excluded</a>
<a href="/next-page">the engine's own page</a>
</body></html>)";
// Together the two pages hold five links to foreign sites. Linker-b is among them twice, once in
// mixed case without a closing slash, so four rows remain.
constexpr char kEngineTwoPage[] = R"(<html><body>
<a href="http://www.linker-b.test/">b</a>
<a href="http://www.linker-c.test/x.htm">c</a>
</body></html>)";

class CompetitorSearchTest : public LinkSitesTest {
 protected:
  void SetUp() override {
    LinkSitesTest::SetUp();
    web_.SetRoute("www.engine-one.test", "/links", FakeAnswer::Html(kEngineOnePage));
    web_.SetRoute("www.engine-two.test", "/search", FakeAnswer::Html(kEngineTwoPage));
    // The comment line carries a placeholder because a line without one is refused, even a
    // comment. Neither it nor the title line nor the empty line may come back as a template. The
    // placeholder is lower case in the first address and upper case in the second, and both have
    // to be filled in.
    WriteSources("// back-link engines COMPETITOR-DOMAIN\r\n" + std::string(core::kProductTitle) +
                 "\r\nhttp://www.engine-one.test/links?site=competitor-domain\r\n\r\n"
                 "http://www.engine-two.test/search?u=FULL-COMPETITOR-URL&d=COMPETITOR-DOMAIN\r\n");
    // Gives the search something to filter by: the project's own address, one excluded site in UE
    // and two competitors in C.
    auto project = std::make_unique<core::TProject>(kCompetitorProject);
    project->URL = "http://www.mine.test/";
    project->UE.Add("http://www.banned.test/");
    project->C.Add(kCompetitorURL);
    project->C.Add("http://www.other-rival.test/");
    core::Projects().push_back(std::move(project));
    core::SaveProjects();
    core::Projects().clear();
    SeedPartners(kCompetitorProject, {});
    ASSERT_TRUE(StartOnLinkSites());
    window_ = std::make_unique<TFindLinksToCompetitorsForm>(form_.get());
  }

  void TearDown() override {
    // The search window was built on form_, so it has to go before the base class takes the main
    // window down.
    window_.reset();
    LinkSitesTest::TearDown();
  }

  void WriteSources(const std::string& text) {
    WriteMainFormTestFile(DataFile(std::string(core::kCompetitorSourceFileName)),
                          core::ScrambleText(text));
  }

  // Gives the rows in display order, marked [x] when checked and [ ] otherwise, so one comparison
  // covers order, addresses and check marks.
  std::vector<std::string> Listed() const {
    std::vector<std::string> listed;
    for (int index = 0; index < window_->ResultsListView->topLevelItemCount(); ++index) {
      const QTreeWidgetItem* entry = window_->ResultsListView->topLevelItem(index);
      listed.push_back(entry->text(0).toStdString() +
                       (entry->checkState(0) == Qt::Checked ? " [x]" : " [ ]"));
    }
    return listed;
  }

  // Prepare comes first because it loads the templates, and the address is set after it, as
  // Prepare fills the address box itself. Tests read the rows straight after this call, so the
  // click handler has to return only when the search is over.
  void Search(const std::string& url) {
    ASSERT_TRUE(window_->Prepare(form_->CurrentProject()));
    window_->URLComboBox->setEditText(QString::fromStdString(url));
    window_->FindBitBtnClick();
  }

  std::unique_ptr<TFindLinksToCompetitorsForm> window_;
};

TEST_F(CompetitorSearchTest, PrepareTakesTheTemplatesAndOffersTheProjectsCompetitors) {
  ASSERT_TRUE(window_->Prepare(form_->CurrentProject()));
  std::vector<std::string> templates = window_->Templates();
  // Sorted because the order in which Prepare keeps the templates is not part of the test.
  std::sort(templates.begin(), templates.end());
  EXPECT_EQ(templates,
            (std::vector<std::string>{
                "http://www.engine-one.test/links?site=competitor-domain",
                "http://www.engine-two.test/search?u=FULL-COMPETITOR-URL&d=COMPETITOR-DOMAIN"}));
  EXPECT_EQ(window_->URLComboBox->count(), 2);
  EXPECT_EQ(window_->URLComboBox->currentText().toStdString(),
            window_->URLComboBox->itemText(0).toStdString());
  EXPECT_EQ(window_->StopBitBtn->text(), "&Close");
  EXPECT_EQ(window_->ResultsLabel->text(), "&Web pages that link to your competitor:");
  EXPECT_FALSE(window_->SaveListBitBtn->isEnabled());
  EXPECT_FALSE(window_->AddCheckedToListMenuItem->isEnabled());
  EXPECT_FALSE(window_->ProgressBar1->isVisibleTo(window_.get()));
}

TEST_F(CompetitorSearchTest, ASearchListsEachForeignPageOnceAndChecksOnePerDomain) {
  Search(kCompetitorURL);
  EXPECT_TRUE(boxes_.Boxes().empty());
  // Page1 stands before page2 although the engine lists it second, and as the first page of its
  // domain it takes the check mark. Three domains give three checked rows out of four.
  EXPECT_EQ(Listed(),
            (std::vector<std::string>{
                "http://www.linker-a.test/page1.htm [x]", "http://www.linker-a.test/page2.htm [ ]",
                "http://www.linker-b.test/ [x]", "http://www.linker-c.test/x.htm [x]"}));
  EXPECT_EQ(window_->ResultsLabel->text(),
            "4 &web pages found that link to your competitor (3 checked):");
  // Both placeholders filled: the domain never ends with "/".
  bool engineOneAsked = false;
  // Without these flags the loop would pass when an engine was not asked at all.
  bool engineTwoAsked = false;
  for (const testing::RecordedRequest& request : web_.Requests()) {
    if (request.site == "www.engine-one.test") {
      engineOneAsked = true;
      EXPECT_EQ(request.path, "/links?site=rival.test");
    }
    if (request.site == "www.engine-two.test") {
      engineTwoAsked = true;
      EXPECT_EQ(request.path, "/search?u=http://www.rival.test/shop/&d=rival.test");
    }
  }
  EXPECT_TRUE(engineOneAsked && engineTwoAsked);
  EXPECT_FALSE(window_->Searching());
  EXPECT_EQ(window_->StopBitBtn->text(), "&Close");
  EXPECT_TRUE(window_->AddCheckedToListBitBtn->isEnabled());

  core::TStringList chosen(false);
  window_->GetCheckedWebSites(chosen);
  EXPECT_EQ(chosen.Count(), 0) << "nothing is chosen without the add command";
  window_->CheckAll(false);
  EXPECT_FALSE(window_->AddCheckedToListBitBtn->isEnabled());
  // Row 3 is the linker-c page. Changing its mark has to update the count in the label to 1
  // without any further call.
  window_->ResultsListView->topLevelItem(3)->setCheckState(0, Qt::Checked);
  EXPECT_EQ(window_->ResultsLabel->text(),
            "4 &web pages found that link to your competitor (1 checked):");
  window_->AddCheckedToListBitBtnClick();
  window_->GetCheckedWebSites(chosen);
  EXPECT_EQ(chosen.Items(), std::vector<std::string>{"http://www.linker-c.test/x.htm"});
}

// With engine one off, the linker-a pages, which it alone lists, are gone, while linker-b still
// arrives through engine two.
TEST_F(CompetitorSearchTest, AnEngineSwitchedOffIsNeverAsked) {
  core::SearchEngineConnectModes[0] = "engine-one.test," + std::string(core::kDoNotUseSearchEngine);
  ASSERT_EQ(core::GetSearchEngineConnectMode("engine-one.test"), core::kDoNotUseSearchEngine);
  Search(kCompetitorURL);
  EXPECT_FALSE(RequestedSite("www.engine-one.test"));
  EXPECT_EQ(Listed(), (std::vector<std::string>{"http://www.linker-b.test/ [x]",
                                                "http://www.linker-c.test/x.htm [x]"}));
}

TEST_F(CompetitorSearchTest, AnInvalidCompetitorURLStartsNoSearch) {
  Search("http://www.");
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "You must enter a valid URL.");
  EXPECT_TRUE(web_.Requests().empty());
}

TEST_F(CompetitorSearchTest, AMissingOrBadSourceFileIsToldAndTheWindowDoesNotOpen) {
  const std::string path = DataFile(std::string(core::kCompetitorSourceFileName));
  // An empty file is reported as one that could not be found. In the second case a valid first
  // line does not help: the comment after it has no placeholder. In the third, OWN-DOMAIN is not
  // among the names that are replaced.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "The file \"" + path + "\" could not be found."},
      {"http://www.engine-one.test/links?site=COMPETITOR-DOMAIN\r\n// a comment\r\n",
       "The line \"// a comment\" does not contain any variable to replace."},
      {"http://www.engine.test/?q=OWN-DOMAIN",
       "The line \"http://www.engine.test/?q=OWN-DOMAIN\" does not contain any variable to "
       "replace."},
  };
  for (const auto& each : cases) {
    const size_t before = boxes_.Boxes().size();
    WriteSources(each.text);
    TFindLinksToCompetitorsForm window(form_.get());
    EXPECT_THROW(window.Prepare(form_->CurrentProject()), platform::EAbort);
    // One more box per case; just its beginning is compared, so the message may go on after it.
    ASSERT_EQ(boxes_.Boxes().size(), before + 1) << each.text;
    EXPECT_EQ(boxes_.Boxes().back().text.substr(0, each.message.size()), each.message);
  }
}

TEST_F(CompetitorSearchTest, TheSavedListAlwaysEndsInTxtAndOpensInTheBrowser) {
  test_support::RecordingBrowser browser;
  core::WebBrowserPath = browser.Path();
  Search(kCompetitorURL);
  std::string proposed;
  QString startFolder;
  // An extension other than .txt is kept and .txt added behind it: rivals.doc becomes
  // rivals.doc.txt.
  const std::string chosen = browser.Folder() + "/rivals.doc";
  AnswerModal<QFileDialog>([&](QFileDialog* dialog) {
    proposed = dialog->selectedFiles().value(0).toStdString();
    startFolder = dialog->directory().absolutePath();
    TypeIntoSaveDialogAndAccept(dialog, chosen);
  });
  // The handler runs the file dialog modally and returns after it closes, which is why the answer
  // is set up before this call.
  window_->SaveListBitBtnClick();
  EXPECT_TRUE(proposed.ends_with("/Links to rival.test")) << proposed;
  // Nothing stored: at home, never in the working directory.
  EXPECT_EQ(startFolder, QDir::homePath());
  const std::string heading =
      "List of web sites that link to \"" + std::string(kCompetitorURL) + "\":";
  // The rule under the heading is as long as the heading, and the unchecked page2 row is saved
  // too.
  EXPECT_EQ(ReadMainFormTestFile(chosen + ".txt"),
            heading + "\r\n" + std::string(heading.size(), '-') +
                "\r\n\r\nhttp://www.linker-a.test/page1.htm\r\nhttp://www.linker-a.test/"
                "page2.htm\r\nhttp://www.linker-b.test/\r\nhttp://www.linker-c.test/x.htm\r\n");
  EXPECT_NE(browser.Recorded().find("rivals.doc.txt"), std::string::npos);
}

}  // namespace
}  // namespace tuvaro::ui
