/*
 * Runs the command that searches back-link pages for sites linking to a competitor, and checks
 * which of the pages found reach the partner table. The fixture serves the back-link page and the
 * linking sites from a fake web, writes the scrambled source file that names the search address,
 * and stores one partner beforehand. A test first queues an answer for the modal window, then runs
 * the command, which comes back once that answer has closed the window. After that the table, the
 * message boxes and the recorded requests show what happened.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/project/project.h"
#include "core/project/project_file.h"
#include "core/project/text_scrambler.h"
#include "core/search/search_queries.h"
#include "support/fake_web.h"
#include "ui/dialogs/search/find_links_to_competitors_form.h"
#include "ui/dialogs/web_sites/adding_web_sites_to_list_form.h"
#include "ui/link_sites_fixture.h"
#include "ui/modal_answer.h"

namespace tuvaro::ui {
namespace {

using testing::FakeAnswer;

constexpr char kRivalsProject[] = "Rivals Site";

class FindSitesByCompetitorsTest : public LinkSitesTest {
 protected:
  void SetUp() override {
    LinkSitesTest::SetUp();
    web_.SetRoute("www.backlinks.test", "/",
                  FakeAnswer::Html("<a href=\"http://www.fan-a.test/one.htm\">1</a>"
                                   "<a href=\"http://www.fan-a.test/two.htm\">2</a>"
                                   "<a href=\"http://www.fan-b.test/\">3</a>"));
    web_.SetRoute("www.fan-a.test", "/one.htm", FakeAnswer::Html(LinkSitePage("fan-a")));
    web_.SetRoute("www.fan-b.test", "/", FakeAnswer::Html(LinkSitePage("fan-b")));
    // The source file holds its search address in scrambled form, so the test text has to go
    // through ScrambleText before it is written. The route above is registered for the bare path,
    // without the query part.
    WriteMainFormTestFile(DataFile(std::string(core::kCompetitorSourceFileName)),
                          core::ScrambleText("http://www.backlinks.test/?q=COMPETITOR-DOMAIN"));
    SeedProjects({kRivalsProject});
    // fan-b is on the back-link page as well, so a search meets one page that the table already
    // holds.
    SeedPartners(kRivalsProject, {"http://www.fan-b.test/"});
    ASSERT_TRUE(StartOnLinkSites());
  }

  // Answers the competitor window: a search for the rival, then `add` or Close.
  void AnswerCompetitorWindow(bool add) {
    // `add` is captured by value because the answer runs later, when the command opens its window
    // and this helper has long returned.
    AnswerModal<TFindLinksToCompetitorsForm>([add](TFindLinksToCompetitorsForm* window) {
      EXPECT_TRUE(window->isModal());
      window->URLComboBox->setEditText("http://www.rival.test/");
      window->FindBitBtnClick();
      if (add) {
        window->AddCheckedToListBitBtnClick();
      } else {
        window->StopBitBtnClick();
      }
    });
  }
};

TEST_F(FindSitesByCompetitorsTest, TheCheckedPagesAreAddedUnlessTheTableHoldsThemAlready) {
  AnswerCompetitorWindow(true);
  form_->CompetitorSearch().FindSitesByCompetitorsBitBtnClick();
  EXPECT_TRUE(boxes_.Boxes().empty());
  ExpectIdleAgain<TAddingWebSitesToListForm>();
  ExpectIdleAgain<TFindLinksToCompetitorsForm>();
  // one.htm is checked as the first page of its site, two.htm not; fan-b is in the table already.
  EXPECT_EQ(TableURLs(),
            (std::vector<std::string>{"http://www.fan-a.test/one.htm", "http://www.fan-b.test/"}));
  // The new row gets more than its address: its links page is the site's root, not the one.htm
  // that was found, and it starts outside the directory.
  GoToPartner("http://www.fan-a.test/one.htm");
  EXPECT_EQ(Field("LinksPageLink"), "http://www.fan-a.test/");
  EXPECT_EQ(Field("IncludeInDirectory"), "False");
}

// A public back-link page may list addresses of the user's own network: they are listed, but
// adding them asks nothing there. The same pages found on a back-link search of the user's own
// network are his to add.
TEST_F(FindSitesByCompetitorsTest, PagesOnTheLocalNetworkFoundOnAPublicPageAreNotAsked) {
  // Three ways to name a local machine: the loopback name, a host name ending in .lan and an
  // address from the private 192.168 range.
  const std::string localLinks =
      "<a href=\"http://localhost/fan.htm\">1</a>"
      "<a href=\"http://printer.lan/fan.htm\">2</a>"
      "<a href=\"http://192.168.1.1/fan.htm\">3</a>";
  web_.SetRoute("www.backlinks.test", "/", FakeAnswer::Html(localLinks));
  web_.SetRoute("router.lan", "/", FakeAnswer::Html(localLinks));
  // The three pages can be fetched, so a request missing below means that the command did not ask,
  // not that a route was lacking.
  for (const char* site : {testing::FakeWeb::kDefaultSite.data(), "printer.lan", "192.168.1.1"})
    web_.SetRoute(site, "/fan.htm", FakeAnswer::Html(LinkSitePage("home")));
  AnswerCompetitorWindow(true);
  form_->CompetitorSearch().FindSitesByCompetitorsBitBtnClick();
  EXPECT_TRUE(boxes_.Boxes().empty());
  for (const char* site : {testing::FakeWeb::kDefaultSite.data(), "printer.lan", "192.168.1.1"})
    EXPECT_FALSE(RequestedSite(site)) << site;
  EXPECT_EQ(TableURLs(), std::vector<std::string>{"http://www.fan-b.test/"});

  // The same links now come from a local host, so the origin of the list is the one thing that
  // differs from the first run. Rewriting the file between two runs works because the command
  // reads it again when it starts.
  WriteMainFormTestFile(DataFile(std::string(core::kCompetitorSourceFileName)),
                        core::ScrambleText("http://router.lan/?q=COMPETITOR-DOMAIN"));
  AnswerCompetitorWindow(true);
  form_->CompetitorSearch().FindSitesByCompetitorsBitBtnClick();
  EXPECT_EQ(TableURLs(),
            (std::vector<std::string>{"http://192.168.1.1/fan.htm", "http://localhost/fan.htm",
                                      "http://printer.lan/fan.htm", "http://www.fan-b.test/"}));
}

TEST_F(FindSitesByCompetitorsTest, ClosingTheWindowWithoutTheAddCommandAddsNothing) {
  AnswerCompetitorWindow(false);
  form_->CompetitorSearch().FindSitesByCompetitorsBitBtnClick();
  EXPECT_TRUE(boxes_.Boxes().empty());
  // The search alone lists the addresses found; the linking sites are not contacted until the add
  // command runs.
  EXPECT_FALSE(RequestedSite("www.fan-a.test"));
  EXPECT_EQ(TableURLs(), std::vector<std::string>{"http://www.fan-b.test/"});
  ExpectIdleAgain<TFindLinksToCompetitorsForm>();
}

TEST_F(FindSitesByCompetitorsTest, AMissingSourceFileEndsTheCommandAfterItsMessage) {
  // No answer is queued here: the command has to stop at its message, before the competitor window
  // opens.
  std::filesystem::remove(DataFile(std::string(core::kCompetitorSourceFileName)));
  form_->CompetitorSearch().FindSitesByCompetitorsBitBtnClick();
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_NE(boxes_.Boxes()[0].text.find("could not be found."), std::string::npos);
  ExpectIdleAgain<TFindLinksToCompetitorsForm>();
}

TEST_F(FindSitesByCompetitorsTest, TheButtonAndBothMenuItemsRunTheCommand) {
  for (const char* name : {"FindSitesByCompetitorsBitBtn", "MenuListFindSitesByCompetitors",
                           "PopupMenuFindSitesByCompetitors"}) {
    bool shown = false;
    AnswerModal<TFindLinksToCompetitorsForm>([&shown](TFindLinksToCompetitorsForm* window) {
      shown = true;
      window->StopBitBtnClick();
    });
    // The list mixes a button with two actions. findChild gives null for a name that belongs to no
    // QPushButton, and the name is then looked up as an action.
    if (auto* button = form_->findChild<QPushButton*>(name)) {
      button->click();
    } else {
      Find<QAction>(name)->trigger();
    }
    EXPECT_TRUE(shown) << name;
  }
}

}  // namespace
}  // namespace tuvaro::ui
