#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/base/constants.h"
#include "core/options/options.h"
#include "core/project/project.h"
#include "core/project/text_scrambler.h"
#include "dataset/vdb_table.h"
#include "platform/message_box.h"
#include "support/fake_web.h"
#include "support/worker_fixtures.h"
#include "ui/main_form_fixture.h"
#include "ui/main_window/main_form.h"
#include "ui/main_window/session.h"
#include "ui/modal_answer.h"
#include "ui/partners/partner_grid_model.h"
#include "ui/progress/find_progress_form.h"

namespace tuvaro::ui {
namespace {

using testing::FakeAnswer;
using testing::FakeWeb;
using namespace std::chrono_literals;

constexpr char kFindPartnersProject[] = "My Site";
constexpr char kFindPartnersKeywordMessage[] =
    "You must add at least one keyword with \"should appear almost always on link partner "
    "sites\". You can add the keyword in the \"Edit Project\" dialog.";

constexpr char kFindPartnersRelevantPage[] = R"(<html><head><title>Blue widgets</title>
<meta name="description" content="All about blue widgets"></head>
<body><p>blue widgets are great</p></body></html>)";

constexpr char kFindPartnersResultPage[] = R"(<html><body>
<a href="http://www.partner-a.test/">Widgets A</a>
<a href="http://www.partner.test/other.htm">Already a partner</a>
<a href="http://www.plain.test/">Plain</a></body></html>)";

// The search of the window's current project over a local web whose search engine is
// "search.test".
class MainFormFindPartnersTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    SeedProjects({kFindPartnersProject});
    SeedPartners(kFindPartnersProject, {"http://www.partner.test/links.htm"});
    WriteMainFormTestFile(DataFile("Sources.tuvaro"),
                          core::ScrambleText("A:http://search.test/find?q=SEARCHTERM\r\n"
                                             "B:http://search.test/find?q=SEARCHTERM\r\n"));
    ASSERT_TRUE(Start());
    // After the start, which loads the options.
    proxy_ = std::make_unique<testing::ProxyThroughFakeWeb>(*web_);
    savedConnections_ = core::ConcurrentConnectionCount;
    savedMaximum_ = core::FindNewLinkPartnerMaximum;
    core::ConcurrentConnectionCount = 4;
    core::FindNewLinkPartnerMaximum = 1;
    form_->CurrentProject()->URL = "http://www.mysite.test/";
    form_->CurrentProject()->K.Add("blue widgets~1");
    web_->SetRoute("search.test", "/find", FakeAnswer::Html(kFindPartnersResultPage));
    web_->SetRoute("www.partner-a.test", "/", FakeAnswer::Html(kFindPartnersRelevantPage));
    web_->SetRoute("www.plain.test", "/", FakeAnswer::Html("<title>Plain</title>nothing"));
  }

  void TearDown() override {
    core::ConcurrentConnectionCount = savedConnections_;
    core::FindNewLinkPartnerMaximum = savedMaximum_;
    proxy_.reset();
    MainFormTest::TearDown();
  }

  // The search ended cleanly: the table open again, no worker, no progress window.
  void ExpectIdle() {
    EXPECT_FALSE(form_->Session().SearchRunning());
    EXPECT_TRUE(form_->Partners().ListTable()->Active());
    EXPECT_EQ(form_->Search().LinkThreads.Count(), 0);
    const QWidgetList windows = QApplication::topLevelWidgets();
    EXPECT_TRUE(std::none_of(windows.begin(), windows.end(), [](QWidget* window) {
      return qobject_cast<TFindProgressForm*>(window) != nullptr;
    }));
  }

  bool SiteRequested(const std::string& site) {
    const std::vector<testing::RecordedRequest> requests = web_->Requests();
    return std::any_of(
        requests.begin(), requests.end(),
        [&](const testing::RecordedRequest& request) { return request.site == site; });
  }

  std::unique_ptr<FakeWeb> web_ = std::make_unique<FakeWeb>();
  std::unique_ptr<testing::ProxyThroughFakeWeb> proxy_;
  int savedConnections_ = 0;
  int savedMaximum_ = 0;
  // The progress window's status, partner count and connections when Stop was clicked.
  std::vector<std::string> shownWhenStopped_;
};

TEST_F(MainFormFindPartnersTest, FindsARelevantSiteAndEndsAtTheMostNewPartners) {
  form_->PartnerSearch().MFindMoreLinkPartners();

  EXPECT_TRUE(boxes_.Boxes().empty());
  ExpectIdle();
  TPartnerGridModel* model = form_->Partners().ListGridModel();
  ASSERT_EQ(model->rowCount(), 2);
  EXPECT_GE(model->RowOfKey("http://www.partner-a.test/"), 0);
  // A site of a known partner is never analysed.
  EXPECT_FALSE(SiteRequested("www.partner.test"));
  // The grid shows the most relevant first, with the first row focused.
  ASSERT_EQ(model->SortKeys().size(), 1u);
  EXPECT_EQ(model->SortKeys()[0].Column, kRelevanceColumn);
  EXPECT_EQ(model->SortKeys()[0].Order, Qt::DescendingOrder);
  EXPECT_EQ(Grid()->currentIndex().row(), 0);
}

// Both templates build the one query of the one keyword: it is asked once, and the run ends by
// itself when nothing is left, as it does at Stop.
TEST_F(MainFormFindPartnersTest, ARunEndsByItselfOnceEveryQueryIsAsked) {
  core::FindNewLinkPartnerMaximum = 50;
  form_->CurrentProject()->K.Clear();
  form_->CurrentProject()->K.Add("widgets~1");
  form_->PartnerSearch().MFindMoreLinkPartners();

  EXPECT_TRUE(boxes_.Boxes().empty());
  ExpectIdle();
  EXPECT_GE(form_->Partners().ListGridModel()->RowOfKey("http://www.partner-a.test/"), 0);
  const std::vector<testing::RecordedRequest> requests = web_->Requests();
  std::vector<std::string> queries;
  for (const testing::RecordedRequest& request : requests) {
    if (request.site == "search.test") queries.push_back(request.path);
  }
  EXPECT_EQ(queries, (std::vector<std::string>{"/find?q=widgets"}));
}

// The search engines switched off (the proxy knows neither host): once every engine's query of a
// round failed, the run ends by itself and says that the engines could not be reached, although
// queries are left.
TEST_F(MainFormFindPartnersTest, ARunWhoseEnginesCannotBeReachedEndsByItselfAndSaysSo) {
  WriteMainFormTestFile(DataFile("Sources.tuvaro"),
                        core::ScrambleText("A:http://engine-off.test/find?q=SEARCHTERM\r\n"
                                           "B:http://engine-gone.test/find?q=SEARCHTERM\r\n"));
  core::FindNewLinkPartnerMaximum = 50;
  const std::vector<std::string> keywords = {
      "red widgets~1",  "green widgets~1", "small widgets~1", "large widgets~1", "cheap widgets~1",
      "fast widgets~1", "blue widgets~1",  "round widgets~1", "metal widgets~1", "wood widgets~1"};
  for (const std::string& keyword : keywords) form_->CurrentProject()->K.Add(keyword);
  form_->PartnerSearch().MFindMoreLinkPartners();

  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, core::kSearchEnginesUnreachableMessage);
  ExpectIdle();
  EXPECT_EQ(form_->Partners().ListGridModel()->rowCount(), 1);
  int asked = 0;
  for (const testing::RecordedRequest& request : web_->Requests()) {
    if (request.site.starts_with("engine-")) ++asked;
  }
  // It ended before its queries ran out: each query of each engine, with the client's retry,
  // would be four requests a keyword. How many rounds came first depends on how fast the
  // failures arrive (an engine is asked again after its pause while the other is still failing).
  EXPECT_GT(asked, 0);
  EXPECT_LT(asked, static_cast<int>(keywords.size()) * 4);
}

TEST_F(MainFormFindPartnersTest, StopEndsARunWhoseWorkersHangOrWhoseServerDied) {
  for (const bool killServer : {false, true}) {
    SCOPED_TRACE(killServer);
    const std::size_t shownBefore = boxes_.Boxes().size();
    web_->SetRoute("search.test", "/find", {.body = kFindPartnersResultPage, .delay = 60s});
    AnswerWindow<TFindProgressForm>([this, killServer](TFindProgressForm* progress) {
      if (killServer) QTimer::singleShot(300, progress, [this] { web_.reset(); });
      QTimer::singleShot(1000, progress, [this, progress] {
        shownWhenStopped_ = {progress->StatusLabel->text().toStdString(),
                             progress->TotalLinksLabel->text().toStdString(),
                             progress->ConnectionsLabel->text().toStdString()};
        progress->StopBitBtn->click();
      });
    });
    QElapsedTimer clock;
    clock.start();
    form_->PartnerSearch().MFindMoreLinkPartners();

    EXPECT_LT(clock.elapsed(), 10000);
    // With the server gone no engine can be reached: the run may end by itself before Stop,
    // saying so.
    if (killServer && boxes_.Boxes().size() > shownBefore) {
      EXPECT_EQ(boxes_.Boxes().back().text, core::kSearchEnginesUnreachableMessage);
      ExpectIdle();
      continue;
    }
    EXPECT_EQ(boxes_.Boxes().size(), shownBefore);
    ExpectIdle();
    EXPECT_EQ(form_->Partners().ListGridModel()->rowCount(), 1);
    // The known partner counted; the one engine host is asked one query at a time, so a single
    // harvest hung although four may run.
    ASSERT_EQ(shownWhenStopped_.size(), 3u);
    EXPECT_EQ(shownWhenStopped_[0], "Finding link partners... Please wait.");
    EXPECT_EQ(shownWhenStopped_[1], "1");
    if (!killServer) {
      EXPECT_EQ(shownWhenStopped_[2], "one connection");
    }
  }
}

TEST_F(MainFormFindPartnersTest, EveryEntryStartsTheSearchAndARefusalEndsIt) {
  form_->CurrentProject()->K.Clear();
  auto* button = Find<QPushButton>("FindMoreLinkPartnersBitBtn");
  EXPECT_EQ(button->text().toStdString(), "Find More Link Partners...");
  EXPECT_EQ(button->toolTip().toStdString(),
            "Find new possible link partners and add them to the list ");
  Find<QAction>("MenuListFindMoreLinkPartners")->trigger();
  Find<QAction>("PopupMenuFindMoreLinkPartners")->trigger();
  button->click();

  ASSERT_EQ(boxes_.Boxes().size(), 3u);
  for (const platform::MessageBoxRequest& box : boxes_.Boxes()) {
    EXPECT_EQ(box.text, kFindPartnersKeywordMessage);
  }
  ExpectIdle();
  EXPECT_FALSE(SiteRequested("search.test"));
}

// The longest time the window thread's event loop went without serving a 5 ms timer while it
// lived: how long the window would have stood still.
class EventLoopGapMeter {
 public:
  EventLoopGapMeter() {
    clock_.start();
    QObject::connect(&timer_, &QTimer::timeout,
                     [this] { longestMs_ = std::max(longestMs_, clock_.restart()); });
    timer_.start(5);
  }
  // Leaves out the time since the last tick: the test's own work, not the window's.
  void Forgive() { clock_.restart(); }
  // Counts the time since the last tick too: a freeze may last until the measured code returns.
  qint64 LongestGapMs() const { return std::max(longestMs_, clock_.elapsed()); }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 longestMs_ = 0;
};

// A relevant page whose contact-like links never end. The 8 MiB robots.txt beside it disallows
// one path again and again, and each contact link would be held against every line.
std::string HostilePage() {
  std::string page = "<html><head><title>Blue widgets</title></head><body>blue widgets\n";
  for (int link = 0; link < 100000; ++link) {
    page += "<a href=\"/contact-" + std::to_string(link) + ".htm\">c</a>\n";
  }
  return page + "</body></html>";
}

// Stop is clicked while a candidate site built to hold its worker is being analysed; the window
// must go on serving events through the stop and the end of the run.
TEST_F(MainFormFindPartnersTest, AHostileSiteNeverHoldsTheWindow) {
  web_->SetRoute("search.test", "/find",
                 FakeAnswer::Html("<a href=\"http://www.hostile.test/\">Hostile</a>"));
  web_->SetRoute("www.hostile.test", "/", FakeAnswer::Html(HostilePage()));
  FakeAnswer robots = FakeAnswer::Text(200, "User-agent: *\nDisallow: /private/\n");
  robots.bodyRepeat = 8 * 1024 * 1024 / robots.body.size();
  web_->SetRoute("www.hostile.test", "/robots.txt", robots);
  // The first contact page the crawl visits never comes, so the stop finds the worker busy.
  web_->SetRoute("www.hostile.test", "/contact-0.htm", {.body = "late", .delay = 60s});
  EventLoopGapMeter meter;
  AnswerWindow<TFindProgressForm>([this, &meter](TFindProgressForm* progress) {
    auto* watch = new QTimer(progress);
    QObject::connect(watch, &QTimer::timeout, progress, [this, progress, watch, &meter] {
      const std::vector<testing::RecordedRequest> requests = web_->Requests();
      meter.Forgive();  // the fake web answers slowly while it serves megabytes
      if (std::none_of(requests.begin(), requests.end(), [](const testing::RecordedRequest& r) {
            return r.site == "www.hostile.test" && r.path == "/robots.txt";
          })) {
        return;
      }
      watch->stop();
      QTimer::singleShot(2000, progress, [progress] { progress->StopBitBtn->click(); });
    });
    watch->start(50);
  });
  QElapsedTimer clock;
  clock.start();
  form_->PartnerSearch().MFindMoreLinkPartners();

  // Generous, so a loaded machine does not trip it: the freeze this guards against lasted minutes.
  EXPECT_LT(meter.LongestGapMs(), 2000);
  EXPECT_LT(clock.elapsed(), 60000);  // the old freeze lasted minutes
  EXPECT_TRUE(boxes_.Boxes().empty());
  ExpectIdle();
}

}  // namespace
}  // namespace tuvaro::ui
