/*
 * Runs the window that adds checked pages to a project's web site list against a fake web and a
 * started main form. SetUp registers the pages and seeds one project that already has one partner;
 * Run then hands the window a queue of addresses, shows it and starts adding. The run is over when
 * Run returns, so the tests read the labels, the table and the recorded requests straight
 * afterwards. Whatever has to happen during a run, such as pressing Stop or filling the disk, is
 * therefore armed before Run is called.
 */
#include "ui/dialogs/web_sites/adding_web_sites_to_list_form.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/project/project.h"
#include "support/fake_web.h"
#include "ui/link_sites_fixture.h"

namespace tuvaro::ui {
namespace {

using namespace std::chrono_literals;
using testing::FakeAnswer;

constexpr char kAddingProject[] = "Adding Site";
constexpr char kAddingKnownPage[] = "http://www.shop.test/known.htm";

class AddingWebSitesTest : public LinkSitesTest {
 protected:
  void SetUp() override {
    LinkSitesTest::SetUp();
    for (const char* path : {"/known.htm", "/a.htm", "/b.htm"})
      web_.SetRoute("www.shop.test", path, FakeAnswer::Html(LinkSitePage("shop")));
    // The connection closes before any header arrives, so this address can be queued but never
    // yields a page to add.
    web_.SetRoute("www.down.test", "/page.htm",
                  FakeAnswer{.close = FakeAnswer::Close::kBeforeHeaders});
    // Project and partner are seeded before the form starts, and the window comes last because it
    // is built on the running form.
    SeedProjects({kAddingProject});
    SeedPartners(kAddingProject, {kAddingKnownPage});
    ASSERT_TRUE(StartOnLinkSites());
    window_ = std::make_unique<TAddingWebSitesToListForm>(form_.get());
  }

  void TearDown() override {
    // The window works on the form's partners and project, so it goes before the base class takes
    // the fixture down; left to the member's own destructor, it would outlive TearDown.
    window_.reset();
    LinkSitesTest::TearDown();
  }

  // Meant to be called once per test, since a second call would connect the refresh again. A
  // failed ASSERT leaves just this helper, and the test body goes on.
  void Run(std::initializer_list<const char*> pages) {
    core::TStringList queue(false);
    for (const char* page : pages) queue.Add(page);
    ASSERT_TRUE(window_->Prepare(form_->Partners(), form_->CurrentProject(), queue));
    // Connected before the run starts, so that partners added while it is under way already
    // refresh the form's list.
    QObject::connect(window_.get(), &TAddingWebSitesToListForm::PartnersChanged, form_.get(),
                     [this] { form_->RefreshList(); });
    window_->show();
    window_->AddWebSites();
  }

  std::unique_ptr<TAddingWebSitesToListForm> window_;
};

TEST_F(AddingWebSitesTest, NewPagesBecomePartnersWithTheirSitesRootAsLinkAndTheWindowCloses) {
  EXPECT_EQ(window_->windowTitle(), "Add Checked Web Sites To Web Site List");
  EXPECT_EQ(window_->StatusLabel->text(), "Initializing...");
  EXPECT_EQ(window_->ConnectionsLabel->text(), "no connections");
  Run({"http://www.shop.test/a.htm", "http://www.shop.test/b.htm", kAddingKnownPage,
       "http://www.down.test/page.htm"});

  EXPECT_TRUE(boxes_.Boxes().empty());
  // A run that reaches the end of its queue also counts as stopped and shows "Canceled.", so these
  // two values do not tell a finished run from an interrupted one.
  EXPECT_TRUE(window_->WasStopped());
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(window_->StatusLabel->text(), "Canceled.");
  // Of the four queued addresses, a.htm and b.htm are new; with the seeded known.htm the table
  // ends with three rows. The failing address adds no row but is still counted off, which brings
  // the remaining number to 0.
  EXPECT_EQ(window_->NewWebSitesLabel->text(), "2");
  EXPECT_EQ(window_->TotalLinksLabel->text(), "3");
  EXPECT_EQ(window_->RemainingWebSitesLabel->text(), "0");
  ExpectIdleAgain<TAddingWebSitesToListForm>();
  EXPECT_EQ(TableURLs(),
            (std::vector<std::string>{"http://www.shop.test/a.htm", "http://www.shop.test/b.htm",
                                      kAddingKnownPage}));
  EXPECT_EQ(form_->Partners().ListGridModel()->rowCount(), 3);
  for (const char* added : {"http://www.shop.test/a.htm", "http://www.shop.test/b.htm"}) {
    GoToPartner(added);
    EXPECT_EQ(Field("LinksPageLink"), "http://www.shop.test/");
    EXPECT_EQ(Field("Relevance"), "100");
    EXPECT_EQ(Field("IncludeInDirectory"), "False");
    EXPECT_EQ(Field("Title"), "shop");
    // Only the page itself is read: no contact pages, no relevance.
    EXPECT_EQ(Field("Contact"), "");
  }
}

TEST_F(AddingWebSitesTest, StopEndsTheRunKeepingThePagesAddedBefore) {
  web_.SetRoute("www.slow.test", "/page.htm",
                FakeAnswer{.body = LinkSitePage("slow"), .delay = 20s});
  // With two connections a.htm can be added while the slow page is still waiting for its answer.
  core::ConcurrentConnectionCount = 2;
  QTimer stopper;
  stopper.setInterval(20);
  // Fires from the event loop while AddWebSites is running. The disabled buttons have to be
  // checked in here, because they are enabled again by the time Run returns.
  QObject::connect(&stopper, &QTimer::timeout, [&] {
    if (window_->NewWebSitesLabel->text() != "1") return;
    window_->StopBitBtn->click();
    EXPECT_FALSE(window_->StopBitBtn->isEnabled());
    EXPECT_FALSE(window_->ConnectionsComboBox->isEnabled());
    stopper.stop();
  });
  stopper.start();
  const auto started = std::chrono::steady_clock::now();
  Run({"http://www.shop.test/a.htm", "http://www.slow.test/page.htm"});
  // The slow answer takes 20 seconds, so ending within 15 shows that Stop does not wait for the
  // pending request.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
  EXPECT_TRUE(window_->WasStopped());
  EXPECT_EQ(window_->StatusLabel->text(), "Canceled.");
  // Usable again once the run has ended.
  EXPECT_TRUE(window_->StopBitBtn->isEnabled());
  EXPECT_TRUE(boxes_.Boxes().empty());
  EXPECT_EQ(TableURLs(),
            (std::vector<std::string>{"http://www.shop.test/a.htm", kAddingKnownPage}));
  ExpectIdleAgain<TAddingWebSitesToListForm>();
}

// The disk fills once the first page is in: the run stops with one message naming the reason and
// the pages stored, told over the list's rows; the window closes and the stored page stays.
TEST_F(AddingWebSitesTest, ADiskThatFillsStopsTheRunWithOneMessageOverTheListsRows) {
  // The one second delay lets the first page be counted and the disk fill before the second page
  // arrives.
  web_.SetRoute("www.late.test", "/page.htm",
                FakeAnswer{.body = LinkSitePage("late"), .delay = 1s});
  FillDiskWhen([this] { return window_->NewWebSitesLabel->text() == "1"; });
  WatchRowsBehindBoxes();
  Run({"http://www.shop.test/a.htm", "http://www.late.test/page.htm"});
  FreeDisk();
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  ExpectAddingStoppedMessage(1, 2);
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(TableURLs(),
            (std::vector<std::string>{"http://www.shop.test/a.htm", kAddingKnownPage}));
  ExpectIdleAgain<TAddingWebSitesToListForm>();
}

TEST_F(AddingWebSitesTest, APageChosenTwiceIsAnalysedOnce) {
  Run({"http://www.shop.test/a.htm", "http://www.shop.test/a.htm"});
  // Counts requests instead of rows: a duplicate dropped only when storing would leave one row as
  // well, but would have been fetched twice.
  int requests = 0;
  for (const testing::RecordedRequest& request : web_.Requests()) {
    if (request.path == "/a.htm") ++requests;
  }
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(window_->NewWebSitesLabel->text(), "1");
}

}  // namespace
}  // namespace tuvaro::ui
