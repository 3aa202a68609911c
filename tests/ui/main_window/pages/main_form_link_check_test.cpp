/*
 * Runs whole link checks from a main window against a fake web that stands in as the proxy, and
 * checks what reaches the partner records, the result list, the messages and the requests made. A
 * test sets up routes, seeds the project and its partners to disk, starts the window and clicks
 * the start button. RunLinkCheck returns when the run is over, so whatever has to happen during a
 * run is armed beforehand, as a timer or as an answer to a window. The partner table is closed
 * while a run lasts, so records are read back through Row afterwards.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/options/options.h"
#include "core/project/project.h"
#include "core/search/check_link_thread.h"
#include "core/search/worker_thread.h"
#include "core/text/date_time.h"
#include "core/text/text_utilities.h"
#include "dataset/vdb_table.h"
#include "support/fake_web.h"
#include "support/worker_fixtures.h"
#include "ui/dialogs/options/check_links_options_form.h"
#include "ui/dialogs/projects/edit_project_form.h"
#include "ui/dialogs/statistics_form.h"
#include "ui/main_form_fixture.h"
#include "ui/main_window/close_on_signal.h"
#include "ui/main_window/pages/link_check_page.h"
#include "ui/modal_answer.h"
#include "ui/progress/checking_links_form.h"

namespace tuvaro::ui {
namespace {

using testing::FakeAnswer;
using testing::FakeWeb;
using namespace std::chrono_literals;

constexpr char kLinkCheckProject[] = "My Site";
// Seeded into the date fields, so a record whose check date still equals it was not written by the
// run.
constexpr char kLinkCheckNever[] = "00000000000000";
// Links to the address that SeedLinkCheckPartners gives the project, so a check finds the link
// back on this page.
constexpr char kLinkBackPage[] = "<p>Friends: <a href=\"http://www.mysite.test/\">My Site</a></p>";
// Names the same address as plain text. A search for the words alone would take it for a link, so
// it serves as the page with a broken link back.
constexpr char kNoLinkBackPage[] = "<p>Our friends: www.mysite.test (no link)</p>";

// One partner to seed, with everything but the address optional. Included together with Link or
// Banner yields checks of the project's own links, LinksBack together with LinksBackURL a check of
// the partner's page.
struct LinkCheckTestPartner {
  std::string URL;
  bool Included = false;
  bool LinksBack = false;
  std::string Link{};
  std::string Banner{};
  std::string LinksBackURL{};
  std::string Notes{};
};

// What the tests read back from a partner row.
struct LinkCheckTestRow {
  std::string Status;
  std::string Notes;
  bool Included;
  std::string Banner;
  bool LinksBack;
  std::string CheckDate;
  // Stays at the seeded 0 until a link back is judged: 200 when the link was found, 1 when the
  // page loaded without it, 404 when the page was gone or empty.
  int CheckCode;
};

// One line of the result list as the user reads it. Whole lists are compared at once to show that
// nothing in them changed.
struct LinkCheckListRow {
  std::string WebSite;
  std::string LinkType;
  std::string Result;

  bool operator==(const LinkCheckListRow&) const = default;
};

// The workers' threads the process runs now. Other threads (a resolver's, a pool's) may come and
// go with the machine's load, so only the workers' count.
std::size_t LiveWorkerThreadCount() {
  std::size_t workers = 0;
  // Linux lists the threads of a process as directories here, each with its name in a file called
  // comm.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    // A thread may end between the listing and the reading; getline then fails and the thread is
    // not counted. The kernel cuts these names to 15 characters, so an exact match needs a name
    // that fits.
    if (std::getline(comm, name) && name == core::TWorkerThread::kThreadName) ++workers;
  }
  return workers;
}

// What the run's progress window shows as it closes, and how many threads the process runs then.
class ProgressAtClose : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Keeps the first close and ignores later ones, so the values belong to the moment the run
    // closed the window.
    if (event->type() == QEvent::Close && !seen) {
      // Valid because the filter is installed on a progress window and on nothing else.
      const auto* progress = static_cast<TCheckingLinksForm*>(watched);
      seen = true;
      threads = LiveWorkerThreadCount();
      checked = progress->CheckedLinksLabel->text().toStdString();
      remaining = progress->RemainingLinksLabel->text().toStdString();
      connections = progress->ConnectionsLabel->text().toStdString();
      barMaximum = progress->ProgressBar1->maximum();
    }
    // Lets the event go on to the window. Returning true would swallow it and the window would not
    // close.
    return false;
  }

  bool seen = false;
  std::size_t threads = 0;
  std::string checked;
  std::string remaining;
  std::string connections;
  // Starts at -1, since 0 is a value the test expects and must not be mistaken for one that was
  // not recorded.
  int barMaximum = -1;
};

// Adds to the main form fixture a fake web, a proxy leading to it, a seeded project and readers
// for the records, the list and the messages. The connection count is global to the program, so it
// is saved on construction and put back at the end.
class MainFormLinkCheckTest : public MainFormTest {
 protected:
  MainFormLinkCheckTest() : connections_(core::ConcurrentConnectionCount) {}
  ~MainFormLinkCheckTest() override {
    // An answer armed for a window that did not come up must not reach a window of the next test.
    CancelPendingModalAnswers();
    core::ConcurrentConnectionCount = connections_;
  }

  // Starts the window; then the checks reach the fake web's sites by name, `connections` at once
  // (the start-up has read the options meanwhile).
  void StartLinkCheckWindow(int connections = 4) {
    ASSERT_TRUE(Start());
    // Built after the start because the start reads the options, and kept in a member so that the
    // checks go through it until the test ends.
    proxy_.emplace(web_);
    core::ConcurrentConnectionCount = connections;
  }

  // Writes the project and its database to disk in the state the window would find them. It has to
  // run before the window starts, which then loads both.
  void SeedLinkCheckPartners(const std::vector<LinkCheckTestPartner>& partners) {
    auto project = std::make_unique<core::TProject>(kLinkCheckProject);
    project->URL = "http://www.mysite.test/";
    core::Projects().push_back(std::move(project));
    core::SaveProjects();
    // The saved project is dropped from memory again, so what the test works with comes from the
    // file.
    core::Projects().clear();
    dataset::TVDBDatabase database;
    dataset::TVDBTable table;
    dataset::TVDBQuery query;
    ASSERT_TRUE(partners::ConnectProjectDatabase(
        &database, &table, &query, DataFile(core::DatabaseFileNameFor(kLinkCheckProject))));
    ASSERT_TRUE(partners::DefineProjectTable(&table));
    table.Open();
    for (const LinkCheckTestPartner& partner : partners) {
      table.Append();
      // The stamps are the same for all rows, so a single changed stamp can be put down to the
      // run.
      for (const char* stamp :
           {"CrawlDate", "LastEmailDate", "LinkRequestDate", "LinksBackCheckDate"}) {
        table.FieldByName(stamp).SetAsString(kLinkCheckNever);
      }
      table.FieldByName("Domain").SetAsString("partner.test");
      table.FieldByName("IncludeInDirectory").SetAsBoolean(partner.Included);
      table.FieldByName("LinksBack").SetAsBoolean(partner.LinksBack);
      table.FieldByName("LinksBackCheckHTTPCode").SetAsInteger(0);
      table.FieldByName("LinksToCompetitors").SetAsBoolean(false);
      table.FieldByName("Relevance").SetAsInteger(50);
      // Every row starts with this status, whether or not it is marked as linking back. A status
      // that differs after a run was therefore set by it.
      table.FieldByName("Status").SetAsString(core::kStatusLinksBack);
      table.FieldByName("URL").SetAsString(partner.URL);
      table.FieldByName("LinksPageLink").SetAsString(partner.Link);
      table.FieldByName("LinksPageBannerURL").SetAsString(partner.Banner);
      table.FieldByName("LinksBackURL").SetAsString(partner.LinksBackURL);
      table.FieldByName("Notes").SetAsString(partner.Notes);
      table.Post();
    }
    table.Close();
    // Gives up the database before the window opens the same file.
    ASSERT_TRUE(partners::DisconnectProjectDatabase(&database, &table, &query));
  }

  // Clicks "Start Link Check...": the run ends before the click returns.
  void RunLinkCheck() { Find<QPushButton>("StartLinkCheckBitBtn")->click(); }

  // Walks the grid's own table from the first row and so moves its current record. An address that
  // is not there is reported as a failure and gives an empty row, so the caller's comparisons fail
  // too instead of crashing.
  LinkCheckTestRow Row(const std::string& url) {
    dataset::TVDBTable* table = form_->Partners().ListTable();
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that has a result.
    EXPECT_TRUE(table->Active());
    for (table->First(); !table->Eof(); table->Next()) {
      if (table->FieldByName("URL").AsString() != url) continue;
      return {table->FieldByName("Status").AsString(),
              table->FieldByName("Notes").AsString(),
              table->FieldByName("IncludeInDirectory").AsBoolean(),
              table->FieldByName("LinksPageBannerURL").AsString(),
              table->FieldByName("LinksBack").AsBoolean(),
              table->FieldByName("LinksBackCheckDate").AsString(),
              table->FieldByName("LinksBackCheckHTTPCode").AsInteger()};
    }
    ADD_FAILURE() << "no partner " << url;
    return {};
  }

  QTreeWidget* List() const { return Find<QTreeWidget>("BrokenLinksListView"); }

  // Copies the three columns from top to bottom, so the order of the result is the order on the
  // screen.
  std::vector<LinkCheckListRow> ListRows() const {
    std::vector<LinkCheckListRow> rows;
    for (int row = 0; row < List()->topLevelItemCount(); ++row) {
      const QTreeWidgetItem* item = List()->topLevelItem(row);
      rows.push_back(
          {item->text(0).toStdString(), item->text(1).toStdString(), item->text(2).toStdString()});
    }
    return rows;
  }

  // The result text of the list's row for this web site and link type; empty when none.
  std::string ResultOf(const std::string& webSite, const std::string& linkType) const {
    for (const LinkCheckListRow& row : ListRows()) {
      if (row.WebSite == webSite && row.LinkType == linkType) return row.Result;
    }
    return "";
  }

  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& box : boxes_.Boxes()) texts.push_back(box.text);
    return texts;
  }

  // Requests for pages of `site`, in the order received.
  std::vector<std::string> PathsRequested(const std::string& site) {
    std::vector<std::string> paths;
    for (const testing::RecordedRequest& request : web_.Requests()) {
      // Counts GET requests alone, so a request made with another method does not disturb the
      // comparison of paths.
      if (request.site == site && request.method == "GET") paths.push_back(request.path);
    }
    return paths;
  }

  // The run creates its progress window itself and the tests hold no pointer to it, so it is
  // looked up among the visible top-level windows. The answer is null while none is shown, which
  // timers firing early have to expect.
  static TCheckingLinksForm* ShownProgress() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (auto* progress = qobject_cast<TCheckingLinksForm*>(window);
          progress && progress->isVisible()) {
        return progress;
      }
    }
    return nullptr;
  }

  // The first eight characters of a timestamp are the day. The tests compare no more than that,
  // since the exact time of a check cannot be foreseen.
  static std::string Today() { return core::DateTimeToTimestamp(core::Now(), true).substr(0, 8); }

  FakeWeb web_;
  // Declared after web_, so it is destroyed first and the web it was built from outlives it.
  std::optional<testing::ProxyThroughFakeWeb> proxy_;
  int connections_;
};

constexpr char kNoLinksText[] =
    "There aren't any links to check because you haven't selected \"Include In Directory\" or "
    "\"Links Back\" for any web site.";

TEST_F(MainFormLinkCheckTest, NoPartnerInTheDirectoryOrLinkingBackStartsNoCheck) {
  // The first partner has all the addresses but neither mark, so its links are not the run's
  // concern.
  SeedLinkCheckPartners({{.URL = "http://www.partner-a.test/",
                          .Included = false,
                          .LinksBack = false,
                          .Link = "http://www.partner-a.test/",
                          .LinksBackURL = "http://www.partner-a.test/links.htm"},
                         // In the directory without a link; marked "Links Back" without an address,
                         // it would be told as a link back that could not be checked.
                         {.URL = "http://www.partner-b.test/", .Included = true}});
  StartLinkCheckWindow();
  RunLinkCheck();
  EXPECT_EQ(Messages(), std::vector<std::string>{kNoLinksText});
  EXPECT_TRUE(web_.Requests().empty());
  // Refusing to start must leave things as they were: no run marked as running, and the table
  // still open although a run would have closed it.
  EXPECT_FALSE(form_->Session().LinkCheckRunning());
  EXPECT_TRUE(form_->Partners().ListTable()->Active());
  EXPECT_EQ(List()->topLevelItemCount(), 0);
}

TEST_F(MainFormLinkCheckTest, ARunChecksEveryLinkAndChangesTheBrokenPartnersOnly) {
  // The five partners cover the outcomes: a is in order, b's page lacks the link, c has a dead
  // banner, d's page has moved, and e answers with success but an empty page.
  web_.SetRoute("www.partner-a.test", "/", FakeAnswer::Html("Partner A"));
  web_.SetRoute("www.partner-a.test", "/banner.gif", FakeAnswer::Html("GIF"));
  web_.SetRoute("www.partner-a.test", "/links.htm", FakeAnswer::Html(kLinkBackPage));
  web_.SetRoute("www.partner-b.test", "/links.htm", FakeAnswer::Html(kNoLinkBackPage));
  web_.SetRoute("www.partner-c.test", "/", FakeAnswer::Html("C"));
  web_.SetRoute("www.partner-c.test", "/banner.gif", FakeAnswer::Text(404, "gone"));
  web_.SetRoute("www.partner-d.test", "/old-links.htm", FakeAnswer::Redirect(301, "/links.htm"));
  web_.SetRoute("www.partner-d.test", "/links.htm", FakeAnswer::Html(kLinkBackPage));
  web_.SetRoute("www.partner-e.test", "/links.htm", FakeAnswer::Text(200, ""));
  SeedLinkCheckPartners({
      {.URL = "http://www.partner-a.test/",
       .Included = true,
       .LinksBack = true,
       .Link = "http://www.partner-a.test/",
       .Banner = "http://www.partner-a.test/banner.gif",
       .LinksBackURL = "http://www.partner-a.test/links.htm"},
      {.URL = "http://www.partner-b.test/",
       .Included = true,
       .LinksBack = true,
       // Stored without a scheme: the check puts "http://" in front and still finds the row.
       .LinksBackURL = "www.partner-b.test/links.htm",
       .Notes = "met at the fair"},
      {.URL = "http://www.partner-c.test/",
       .Included = true,
       .Link = "http://www.partner-c.test/",
       .Banner = "http://www.partner-c.test/banner.gif"},
      {.URL = "http://www.partner-d.test/",
       .LinksBack = true,
       .Link = "http://www.partner-d.test/never-checked",
       .LinksBackURL = "http://www.partner-d.test/old-links.htm"},
      {.URL = "https://www.partner-e.test/",
       .LinksBack = true,
       .LinksBackURL = "http://www.partner-e.test/links.htm"},
  });
  StartLinkCheckWindow(4);
  // The options are set on the window's current project, which exists once the window is up.
  form_->CurrentProject()->CheckPartnerLinksAddNotes = true;
  form_->CurrentProject()->CheckPartnerLinksAddNotesText = "link back missing";
  form_->CurrentProject()->CheckMyLinksClearBannerURL = true;
  RunLinkCheck();

  // A run that finds broken links shows them in the list and ends without a message box.
  EXPECT_TRUE(Messages().empty());
  EXPECT_FALSE(form_->Session().LinkCheckRunning());
  ASSERT_TRUE(form_->Partners().ListTable()->Active());

  const std::string today = Today();
  const LinkCheckTestRow a = Row("http://www.partner-a.test/");
  EXPECT_EQ(a.Status, core::kStatusLinksBack);
  EXPECT_EQ(a.Banner, "http://www.partner-a.test/banner.gif");
  EXPECT_EQ(a.CheckCode, 200);
  EXPECT_EQ(a.CheckDate.substr(0, 8), today);

  const LinkCheckTestRow b = Row("http://www.partner-b.test/");
  EXPECT_EQ(b.Status, core::kStatusReciprocalLinkBroken);
  // The text is added behind the existing note with an empty line between them, so earlier notes
  // survive.
  EXPECT_EQ(b.Notes, "met at the fair\r\n\r\nlink back missing");
  // The page itself loaded, so the code is not an HTTP error but 1, which marks a page without the
  // link.
  EXPECT_EQ(b.CheckCode, 1);
  EXPECT_EQ(b.CheckDate.substr(0, 8), today);
  // The mark stays because the option to remove it was not turned on; status and note are the only
  // things that tell of the break.
  EXPECT_TRUE(b.LinksBack);

  const LinkCheckTestRow c = Row("http://www.partner-c.test/");
  // The home page answers, yet one dead link of its own is enough for this status. The banner
  // address is emptied because the option for it is on.
  EXPECT_EQ(c.Status, core::kStatusWebSiteDown);
  EXPECT_EQ(c.Banner, "");
  EXPECT_TRUE(c.Included);
  // The check date belongs to the link back. This partner has none, so checking its own links
  // leaves the date alone.
  EXPECT_EQ(c.CheckDate, kLinkCheckNever);

  // The page was reached through a redirect, and the code stored is that of the final page.
  EXPECT_EQ(Row("http://www.partner-d.test/").CheckCode, 200);
  const LinkCheckTestRow e = Row("https://www.partner-e.test/");
  // The server answered 200 with nothing in the page, and the check treats that as a page that is
  // not there.
  EXPECT_EQ(e.CheckCode, 404);
  EXPECT_EQ(e.Status, core::kStatusReciprocalLinkBroken);

  const std::vector<LinkCheckListRow> rows = ListRows();
  // Three rows for a, two for c and one each for b, d and e. The first three rows are the errors
  // of b, c and e.
  ASSERT_EQ(rows.size(), 8u);
  // Errors first, then the working links.
  for (size_t row = 0; row < 3; ++row) EXPECT_TRUE(rows[row].Result.starts_with("Error:"));
  EXPECT_EQ(ResultOf("www.partner-a.test/", "link on your link pages"), "OK");
  EXPECT_EQ(ResultOf("www.partner-a.test/", "banner link on your link pages"), "OK");
  EXPECT_EQ(ResultOf("www.partner-a.test/", "their link to your web site"), "your link was found");
  EXPECT_EQ(ResultOf("www.partner-b.test/", "their link to your web site"),
            "Error: your link on their site couldn't be found");
  EXPECT_EQ(ResultOf("www.partner-c.test/", "banner link on your link pages"),
            "Error: 404/Not Found");
  EXPECT_EQ(ResultOf("www.partner-d.test/", "their link to your web site"), "your link was found");
  EXPECT_EQ(ResultOf("https://www.partner-e.test/", "their link to your web site"),
            "Error: 404/Not Found");
  EXPECT_TRUE(PathsRequested("www.partner-d.test") ==
              (std::vector<std::string>{"/old-links.htm", "/links.htm"}))
      << "the own link of a partner outside the directory is not checked";

  // A double-click finds an https partner too, whose shown address keeps its scheme.
  for (int row = 0; row < List()->topLevelItemCount(); ++row) {
    if (List()->topLevelItem(row)->text(0) == "https://www.partner-e.test/")
      List()->setCurrentItem(List()->topLevelItem(row));
  }
  form_->LinkCheck().BrokenLinksListViewDblClick();
  EXPECT_EQ(form_->Partners().FocusedPartnerURL(), "https://www.partner-e.test/");
}

// A link whose server gives no answer is told in the system's words, not by a socket number.
TEST_F(MainFormLinkCheckTest, ALinkWithoutAnAnswerNamesTheFailure) {
  // The connection is reset without any HTTP answer, so there is no status code to show and the
  // text has to come from the system's error.
  web_.SetRoute("www.partner-r.test", "/", {.close = FakeAnswer::Close::kReset});
  SeedLinkCheckPartners({{.URL = "http://www.partner-r.test/",
                          .Included = true,
                          .Link = "http://www.partner-r.test/"}});
  StartLinkCheckWindow(1);
  RunLinkCheck();
  EXPECT_EQ(ResultOf("www.partner-r.test/", "link on your link pages"),
            "Error: Connection reset by peer");
  EXPECT_EQ(Row("http://www.partner-r.test/").Status, core::kStatusWebSiteDown);
}

// The proxy stops during a run, as it does when its service ends or its machine goes down: the
// checks made before keep their results, the run stops at the first check that finds the proxy
// gone and says so, naming it, and the partners not judged before keep their records whole.
TEST_F(MainFormLinkCheckTest, AProxyThatStopsDuringARunEndsItAndChangesNoPartnerAfterwards) {
  // A web of its own in an optional instead of web_, so that it can be destroyed in the middle of
  // the run.
  std::optional<FakeWeb> proxy(std::in_place);
  constexpr int kPartners = 24;
  std::vector<LinkCheckTestPartner> partners;
  for (int k = 0; k < kPartners; ++k) {
    const std::string site = "www.partner-" + std::to_string(10 + k) + ".test";
    proxy->SetRoute(site, "/", FakeAnswer::Html("home"));
    // Even numbers link back and odd ones do not, so the expected verdict can be worked out again
    // from the number when the records are read.
    proxy->SetRoute(site, "/links.htm",
                    FakeAnswer::Html(k % 2 == 0 ? kLinkBackPage : kNoLinkBackPage));
    partners.push_back({.URL = "http://" + site + "/",
                        .Included = true,
                        .LinksBack = true,
                        .Link = "http://" + site + "/",
                        .LinksBackURL = "http://" + site + "/links.htm",
                        .Notes = "asked in May"});
  }
  SeedLinkCheckPartners(partners);
  // Starts the window directly, because StartLinkCheckWindow would lead the checks to web_.
  ASSERT_TRUE(Start());
  // Noted now, as the port can no longer be asked for once the proxy is gone.
  const std::string proxyName = "127.0.0.1:" + std::to_string(proxy->Port());
  proxy_.emplace(*proxy);
  // Twenty-four partners with two links each make 48 checks. At two at a time many are still
  // waiting when the proxy stops after eight rows.
  core::ConcurrentConnectionCount = 2;
  QTimer stopper;
  stopper.setInterval(5);
  // The timer fires while the click is still being handled, since the run processes events. The
  // test for a value keeps the proxy from being reset twice.
  QObject::connect(&stopper, &QTimer::timeout, [&] {
    if (proxy.has_value() && List()->topLevelItemCount() >= 8) proxy.reset();
  });
  stopper.start();
  RunLinkCheck();
  // If the run was over before the timer stopped the proxy, the rest of the test would prove
  // nothing.
  ASSERT_FALSE(proxy.has_value()) << "the run ended before the proxy stopped";

  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_TRUE(Messages()[0].starts_with("The link check stopped because the proxy server " +
                                        proxyName + " could not be reached (Connection refused)"))
      << Messages()[0];
  int judged = 0;
  int untouched = 0;
  for (int k = 0; k < kPartners; ++k) {
    const LinkCheckTestPartner& partner = partners[static_cast<size_t>(k)];
    const LinkCheckTestRow row = Row(partner.URL);
    const std::string result = ResultOf(partner.URL.substr(7), "their link to your web site");
    EXPECT_EQ(row.Notes, partner.Notes) << partner.URL;
    EXPECT_TRUE(row.Included) << partner.URL;
    EXPECT_TRUE(row.LinksBack) << partner.URL;
    // No row for the link back means that it was not judged, and then status, date and code must
    // all be as seeded.
    if (result.empty()) {
      ++untouched;
      EXPECT_EQ(row.Status, core::kStatusLinksBack) << partner.URL;
      EXPECT_EQ(row.CheckDate, kLinkCheckNever) << partner.URL;
      EXPECT_EQ(row.CheckCode, 0) << partner.URL;
    } else {
      ++judged;
      const bool linksBack = k % 2 == 0;
      EXPECT_EQ(result, linksBack ? "your link was found"
                                  : "Error: your link on their site couldn't be found")
          << partner.URL;
      EXPECT_EQ(row.Status, linksBack ? core::kStatusLinksBack : core::kStatusReciprocalLinkBroken)
          << partner.URL;
      EXPECT_EQ(row.CheckCode, linksBack ? 200 : 1) << partner.URL;
    }
  }
  // Eight rows at two per partner come from about four partners. Asking for three leaves room for
  // one whose page was still being checked.
  EXPECT_GE(judged, 3);
  EXPECT_GE(untouched, 1);
  for (const LinkCheckListRow& row : ListRows()) {
    // A failure to reach the proxy says nothing about a partner's site, so it must not appear as
    // the result of any link.
    EXPECT_FALSE(row.Result.find("Connection") != std::string::npos) << row.WebSite;
  }
  EXPECT_FALSE(form_->Session().LinkCheckRunning());
  EXPECT_TRUE(form_->Partners().ListTable()->Active());
}

// Results the partner's record will not take are counted and told once at the end of the run;
// the records keep their former status and notes, and no row claims them as evaluated.
TEST_F(MainFormLinkCheckTest, ResultsTheRecordsCannotTakeAreToldAsNotRecorded) {
  // One page without the link and one that is gone, so both ways of breaking a link back run into
  // the refused write.
  web_.SetRoute("www.partner-b.test", "/links.htm", FakeAnswer::Html(kNoLinkBackPage));
  web_.SetRoute("www.partner-e.test", "/links.htm", FakeAnswer::Text(404, "gone"));
  SeedLinkCheckPartners({
      {.URL = "http://www.partner-b.test/",
       .LinksBack = true,
       .LinksBackURL = "http://www.partner-b.test/links.htm",
       .Notes = "met at the fair"},
      {.URL = "http://www.partner-e.test/",
       .LinksBack = true,
       .LinksBackURL = "http://www.partner-e.test/links.htm"},
  });
  StartLinkCheckWindow(2);
  form_->CurrentProject()->CheckPartnerLinksAddNotes = true;
  form_->CurrentProject()->CheckPartnerLinksAddNotesText = "link back missing";
  // The results are written through the check's own query: made read-only, it refuses them as a
  // table the user may not write would.
  form_->Partners().CheckLinksQuery()->SetReadOnly(true);
  RunLinkCheck();

  const std::vector<std::string> messages = Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_TRUE(messages[0].starts_with(
      "Web sites whose link check result could not be written into their records: 2."))
      << messages[0];
  // Other messages may follow, but the number of results not recorded is told once for the run and
  // not once per partner.
  for (std::size_t message = 1; message < messages.size(); ++message) {
    EXPECT_FALSE(messages[message].starts_with("Web sites whose")) << messages[message];
  }
  EXPECT_FALSE(form_->Session().LinkCheckRunning());
  ASSERT_TRUE(form_->Partners().ListTable()->Active());
  for (const char* url : {"http://www.partner-b.test/", "http://www.partner-e.test/"}) {
    const LinkCheckTestRow row = Row(url);
    EXPECT_EQ(row.Status, core::kStatusLinksBack) << url;
    EXPECT_EQ(row.CheckDate, kLinkCheckNever) << url;
    EXPECT_EQ(row.CheckCode, 0) << url;
  }
  // The option to add a note is on, so a half-done write would show here as an added line.
  EXPECT_EQ(Row("http://www.partner-b.test/").Notes, "met at the fair");
  // A row in the list would claim a verdict that the record does not hold.
  EXPECT_TRUE(ListRows().empty());
}

TEST_F(MainFormLinkCheckTest, OneConnectionChecksTheJobsInTheirSortedOrder) {
  for (const char* site : {"www.partner-a.test", "www.partner-b.test"}) {
    web_.SetRoute(site, "/", FakeAnswer::Html("home"));
    web_.SetRoute(site, "/links.htm", FakeAnswer::Html(kLinkBackPage));
  }
  // Partner b is seeded before a, so the expected order cannot come from the order in the table.
  SeedLinkCheckPartners({{.URL = "http://www.partner-b.test/",
                          .Included = true,
                          .LinksBack = true,
                          .Link = "http://www.partner-b.test/",
                          .LinksBackURL = "http://www.partner-b.test/links.htm"},
                         {.URL = "http://www.partner-a.test/",
                          .Included = true,
                          .LinksBack = true,
                          .Link = "http://www.partner-a.test/",
                          .LinksBackURL = "http://www.partner-a.test/links.htm"}});
  // With one connection a check starts when the one before it is done, so the order of the
  // requests is the order of the jobs.
  StartLinkCheckWindow(1);
  RunLinkCheck();
  std::vector<std::string> order;
  for (const testing::RecordedRequest& request : web_.Requests()) {
    if (request.method == "GET") order.push_back(request.site + request.path);
  }
  // The jobs come sorted by address, the home page before the page below it, and a's before b's.
  EXPECT_EQ(order,
            (std::vector<std::string>{"www.partner-a.test/", "www.partner-a.test/links.htm",
                                      "www.partner-b.test/", "www.partner-b.test/links.htm"}));
  EXPECT_EQ(List()->topLevelItemCount(), 4);
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "All links have been checked. No broken link has been found."});
}

TEST_F(MainFormLinkCheckTest, AHangingCheckIsStoppedAndCountedWithoutARow) {
  web_.SetRoute("www.partner-a.test", "/", FakeAnswer::Html("home"));
  // Would answer after a minute, far longer than the limit set below, so the run has to give the
  // check up by itself.
  web_.SetRoute("www.partner-h.test", "/links.htm", {.body = "late", .delay = 60s});
  SeedLinkCheckPartners({{.URL = "http://www.partner-a.test/",
                          .Included = true,
                          .Link = "http://www.partner-a.test/"},
                         {.URL = "http://www.partner-h.test/",
                          .LinksBack = true,
                          .LinksBackURL = "http://www.partner-h.test/links.htm"}});
  StartLinkCheckWindow(4);
  // The page exists once the window has started. One second in place of the usual limit keeps the
  // test short.
  form_->findChild<TLinkCheckPage*>()->LinkCheckOverdueMs = 1000;
  RunLinkCheck();
  // The stopped check leaves no row: it was neither found working nor found broken.
  EXPECT_EQ(ListRows().size(), 1u);
  EXPECT_EQ(ResultOf("www.partner-a.test/", "link on your link pages"), "OK");
  const LinkCheckTestRow hanging = Row("http://www.partner-h.test/");
  EXPECT_EQ(hanging.Status, core::kStatusLinksBack);
  EXPECT_EQ(hanging.CheckDate, kLinkCheckNever);
  EXPECT_FALSE(form_->Session().LinkCheckRunning());
}

TEST_F(MainFormLinkCheckTest, StopCancelsTheRunningChecksAndKeepsTheRowsEvaluated) {
  web_.SetRoute("www.partner-a.test", "/", FakeAnswer::Html("home"));
  for (const char* site : {"www.partner-b.test", "www.partner-c.test"}) {
    // The late answer would be a 404. Were a cancelled check evaluated after all, it would show up
    // as a broken link.
    web_.SetRoute(site, "/", {.status = 404, .body = "late", .delay = 60s});
  }
  const std::vector<LinkCheckTestPartner> partners = {
      {.URL = "http://www.partner-a.test/", .Included = true, .Link = "http://www.partner-a.test/"},
      {.URL = "http://www.partner-b.test/", .Included = true, .Link = "http://www.partner-b.test/"},
      {.URL = "http://www.partner-c.test/",
       .Included = true,
       .LinksBack = true,
       .Link = "http://www.partner-c.test/",
       .Notes = "asked twice"}};
  SeedLinkCheckPartners(partners);
  StartLinkCheckWindow(4);
  // Stop once the first result is in and the other two checks hang.
  QTimer stopper;
  stopper.setInterval(10);
  bool stopped = false;
  std::size_t workersAtStop = 0;
  ProgressAtClose atClose;
  QObject::connect(&stopper, &QTimer::timeout, [&] {
    // The jobs are sorted, so once c has been asked for, b has been too. With a's row in the list,
    // the other two are the checks that hang.
    if (stopped || List()->topLevelItemCount() == 0 || PathsRequested("www.partner-c.test").empty())
      return;
    if (TCheckingLinksForm* progress = ShownProgress()) {
      // Installed before the click on Stop, so the closing of the window cannot be missed.
      progress->installEventFilter(&atClose);
      // Counted while the checks hang, to prove that the run does have worker threads which must
      // be gone later.
      workersAtStop = LiveWorkerThreadCount();
      progress->StopBitBtn->click();
      stopped = true;
    }
  });
  stopper.start();
  // Between two walks of the cancellation: the bar runs over the checks that were running.
  QTimer cancelWatch;
  cancelWatch.setInterval(0);
  int cancelBarMaximum = -1;
  QObject::connect(&cancelWatch, &QTimer::timeout, [&] {
    TCheckingLinksForm* progress = ShownProgress();
    // Takes the first value seen and no later one, because the bar's maximum falls to 0 by the
    // time the window closes.
    if (cancelBarMaximum < 0 && progress != nullptr &&
        progress->StatusLabel->text() == "Canceling connections... Please wait.") {
      cancelBarMaximum = progress->ProgressBar1->maximum();
    }
  });
  cancelWatch.start();
  // The count before the run is what the number at the window's closing is compared with, so
  // workers that belong to something else do not matter.
  const std::size_t threadsBefore = LiveWorkerThreadCount();
  RunLinkCheck();
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(ListRows().size(), 1u);
  // Partners b and c were being checked at that moment, which makes two.
  EXPECT_EQ(cancelBarMaximum, 2);
  // When the window closes every check has been freed, and it shows nothing of them.
  ASSERT_TRUE(atClose.seen);
  EXPECT_GT(workersAtStop, threadsBefore);
  // Equal counts mean that the workers have ended, not merely been told to end, before the
  // progress window goes.
  EXPECT_EQ(atClose.threads, threadsBefore);
  EXPECT_EQ(atClose.checked, "0");
  EXPECT_EQ(atClose.remaining, "0");
  EXPECT_EQ(atClose.connections, "no connections");
  EXPECT_EQ(atClose.barMaximum, 0);
  // The cancelled checks wrote nothing into their partners' records.
  for (const LinkCheckTestPartner& partner : {partners[1], partners[2]}) {
    const LinkCheckTestRow row = Row(partner.URL);
    EXPECT_EQ(row.Status, core::kStatusLinksBack) << partner.URL;
    EXPECT_EQ(row.Notes, partner.Notes) << partner.URL;
    EXPECT_EQ(row.Included, partner.Included) << partner.URL;
    EXPECT_EQ(row.LinksBack, partner.LinksBack) << partner.URL;
    EXPECT_EQ(row.CheckDate, kLinkCheckNever) << partner.URL;
    EXPECT_EQ(row.CheckCode, 0) << partner.URL;
  }
  // A stopped run must leave the window ready for the next one.
  EXPECT_TRUE(Find<QWidget>("StartLinkCheckBitBtn")->isEnabled());
}

// A signal to end (logout, shutdown, Ctrl+C) during a run stops it as Stop does: the checks that
// hang are cancelled at once rather than awaited, the results so far stay written, and the window
// then closes as File, Exit closes it.
TEST_F(MainFormLinkCheckTest, ASignalToEndStopsTheRunKeepingItsResultsAndThenCloses) {
  web_.SetRoute("www.partner-a.test", "/links.htm", FakeAnswer::Html(kLinkBackPage));
  for (const char* site : {"www.partner-b.test", "www.partner-c.test"}) {
    // A minute's delay: if the run waited for these answers instead of cancelling, the test would
    // hang visibly.
    web_.SetRoute(site, "/links.htm", {.body = "late", .delay = 60s});
  }
  std::vector<LinkCheckTestPartner> partners;
  for (const char* site : {"a", "b", "c"}) {
    const std::string url = std::string("http://www.partner-") + site + ".test/";
    partners.push_back({.URL = url, .LinksBack = true, .LinksBackURL = url + "links.htm"});
  }
  SeedLinkCheckPartners(partners);
  StartLinkCheckWindow(4);
  QTimer signalling;
  signalling.setInterval(10);
  bool signalled = false;
  QObject::connect(&signalling, &QTimer::timeout, [&] {
    // Waits for one finished result and for the last of the three sites to be asked, so that
    // finished and hanging checks both exist when the run is ended.
    if (signalled || List()->topLevelItemCount() == 0 ||
        PathsRequested("www.partner-c.test").empty()) {
      return;
    }
    // Calls what the program does on such a signal directly, without raising one in the test
    // process.
    CloseOnTerminationSignal(*form_);
    signalled = true;
  });
  signalling.start();
  RunLinkCheck();
  ASSERT_TRUE(signalled);
  EXPECT_TRUE(Messages().empty());
  // The records are read before waiting for the window to close, while its partner table can still
  // be walked.
  EXPECT_EQ(Row(partners[0].URL).CheckDate.substr(0, 8), Today());
  for (const LinkCheckTestPartner& partner : {partners[1], partners[2]}) {
    EXPECT_EQ(Row(partner.URL).CheckDate, kLinkCheckNever) << partner.URL;
  }
  // Closing comes after the run and takes its own turn of the event loop, so the test waits for
  // it.
  ASSERT_TRUE(WaitForMainForm([this] { return !form_->isVisible(); }));
  EXPECT_TRUE(Messages().empty());
  // An orderly close writes the options, and the selected project's name in the file is the sign
  // of it.
  EXPECT_NE(ReadMainFormTestFile(DataFile("Options.ini")).find("LastSelectedProjectName=My Site"),
            std::string::npos);
}

TEST_F(MainFormLinkCheckTest, TheProgressWindowShowsTheRunAndDisablesTheMainWindow) {
  // A second and a half keeps the run going long enough for its window to be looked at.
  web_.SetRoute("www.partner-a.test", "/", {.body = "slow", .delay = 1500ms});
  SeedLinkCheckPartners({{.URL = "http://www.partner-a.test/",
                          .Included = true,
                          .Link = "http://www.partner-a.test/"}});
  StartLinkCheckWindow(2);
  bool seen = false;
  // Armed before the click, because the click does not return until the run is over.
  AnswerWindow<TCheckingLinksForm>([&](TCheckingLinksForm* progress) {
    seen = true;
    EXPECT_EQ(progress->windowTitle(), "Checking Links");
    EXPECT_TRUE(form_->Session().LinkCheckRunning());
    EXPECT_FALSE(form_->isEnabled());
    // The grid's table is closed for the length of the run, which is why the grid shows no count
    // meanwhile.
    EXPECT_FALSE(form_->Partners().ListTable()->Active());
    // Which of the two texts is up depends on how far the run has come when the window is found.
    EXPECT_TRUE(progress->StatusLabel->text() == "Getting links... Please wait." ||
                progress->StatusLabel->text() == "Checking links...");
  });
  RunLinkCheck();
  // Without this the expectations in the lambda would pass unnoticed if the window had not
  // appeared.
  EXPECT_TRUE(seen);
  EXPECT_TRUE(form_->isEnabled());
  EXPECT_EQ(ResultOf("www.partner-a.test/", "link on your link pages"), "OK");
}

// --- The broken-links list and the options

TEST_F(MainFormLinkCheckTest, DoubleClickSelectsThePartnerAndShowsTheBrokenLinksEditor) {
  web_.SetRoute("www.partner-b.test", "/links.htm", FakeAnswer::Html(kNoLinkBackPage));
  web_.SetRoute("www.partner-b.test", "/", FakeAnswer::Text(500, "down"));
  // Partner a has nothing to check. It is there so that the focus can be put somewhere else before
  // each double-click.
  SeedLinkCheckPartners({{.URL = "http://www.partner-a.test/"},
                         {.URL = "http://www.partner-b.test/",
                          .Included = true,
                          .LinksBack = true,
                          .Link = "http://www.partner-b.test/",
                          .LinksBackURL = "http://www.partner-b.test/links.htm"}});
  StartLinkCheckWindow();
  RunLinkCheck();
  ASSERT_EQ(List()->topLevelItemCount(), 2);
  struct TDoubleClickCase {
    std::string linkType;
    int page;
    const char* focused;
  };
  // The same partner has two broken links, and the type in the double-clicked row decides which
  // page and which editor the user lands in.
  for (const TDoubleClickCase& test :
       {TDoubleClickCase{"their link to your web site", kEditReciprocalLinkPage,
                         "ReciprocalLinkEdit"},
        TDoubleClickCase{"link on your link pages", kEditLinkPage, "URLToLinkPartnerEdit"}}) {
    // Moves the focus off partner b, so the double-click has to bring it back itself.
    form_->Grid().MLocateURL("http://www.partner-a.test/");
    for (int row = 0; row < List()->topLevelItemCount(); ++row) {
      if (List()->topLevelItem(row)->text(1).toStdString() == test.linkType)
        List()->setCurrentItem(List()->topLevelItem(row));
    }
    form_->LinkCheck().BrokenLinksListViewDblClick();
    EXPECT_EQ(form_->Partners().FocusedPartnerURL(), "http://www.partner-b.test/") << test.linkType;
    EXPECT_EQ(Find<QTabWidget>("PageControl1")->currentIndex(), test.page) << test.linkType;
    EXPECT_EQ(form_->focusWidget(), Find<QWidget>(test.focused)) << test.linkType;
  }
  Find<QPushButton>("ClearListOfBrokenLinksBitBtn")->click();
  EXPECT_EQ(List()->topLevelItemCount(), 0);
  EXPECT_FALSE(Find<QWidget>("ClearListOfBrokenLinksBitBtn")->isEnabled());
}

// After a run the user opens Project Statistics with Ctrl+S and closes it, with the focus where
// the run left it (the project selector) or elsewhere: the counting visits every partner, and the
// run's list stays as it was, enabled.
TEST_F(MainFormLinkCheckTest, ProjectStatisticsLeaveTheRunsListAsItWas) {
  web_.SetRoute("www.partner-r.test", "/", {.close = FakeAnswer::Close::kReset});
  SeedLinkCheckPartners({{.URL = "http://www.partner-r.test/",
                          .Included = true,
                          .Link = "http://www.partner-r.test/"}});
  StartLinkCheckWindow(1);
  RunLinkCheck();
  const std::vector<LinkCheckListRow> rows = ListRows();
  ASSERT_EQ(rows.size(), 1u);
  form_->activateWindow();
  // Lets the activation take effect before the focused widget is asked for. It may still be null,
  // and the loop skips it then.
  QApplication::processEvents();
  QWidget* focused = QApplication::focusWidget();
  for (QWidget* start : {focused, Find<QWidget>("ProjectsComboBox"), Find<QWidget>("ListGrid")}) {
    if (start == nullptr) continue;
    start->setFocus();
    // The dialog is modal and blocks the trigger below, so its answer has to be armed first.
    AnswerModal<TStatisticForm>([](TStatisticForm* dialog) { dialog->CloseButton->click(); });
    // What the window system delivers for Ctrl+S: the Ctrl press reaches the focused control,
    // the S press goes to the menu command's shortcut, then both releases.
    QKeyEvent control(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    QApplication::sendEvent(start, &control);
    form_->findChild<QAction*>("MenuToolsProjectStatistics")->trigger();
    QKeyEvent releaseS(QEvent::KeyRelease, Qt::Key_S, Qt::ControlModifier, "s");
    QApplication::sendEvent(start, &releaseS);
    QKeyEvent releaseControl(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    QApplication::sendEvent(start, &releaseControl);
    QApplication::processEvents();
    // The key releases and the dialog's counting are both done by now, so a list cleared by either
    // would show.
    EXPECT_EQ(ListRows().size(), rows.size()) << start->objectName().toStdString();
    EXPECT_TRUE(List()->isEnabled()) << start->objectName().toStdString();
  }
}

// The results of the last run belong to the project checked: its dialog left with Cancel or
// Escape, or confirmed unchanged, leaves the list as it was; choosing another project empties it.
TEST_F(MainFormLinkCheckTest, TheListStaysUntilTheCurrentProjectChanges) {
  web_.SetRoute("www.partner-a.test", "/links.htm", FakeAnswer::Html(kLinkBackPage));
  web_.SetRoute("www.partner-b.test", "/links.htm", FakeAnswer::Text(404, "gone"));
  SeedLinkCheckPartners({{.URL = "http://www.partner-a.test/",
                          .LinksBack = true,
                          .LinksBackURL = "http://www.partner-a.test/links.htm"},
                         {.URL = "http://www.partner-b.test/",
                          .LinksBack = true,
                          .LinksBackURL = "http://www.partner-b.test/links.htm"}});
  // Loads the project just seeded, so that a second one can be saved beside it for the change at
  // the end.
  ASSERT_TRUE(core::LoadProjects());
  core::Projects().front()->K.Add("links~1");
  core::Projects().push_back(std::make_unique<core::TProject>("Other Site"));
  core::SaveProjects();
  core::Projects().clear();
  // With two projects stored, this makes the one with the partners the current one at the start.
  SeedOptions("LastSelectedProjectName=My Site\r\n");
  StartLinkCheckWindow(2);
  RunLinkCheck();
  const std::vector<LinkCheckListRow> rows = ListRows();
  ASSERT_EQ(rows.size(), 2u);

  // A way to leave the project dialog. None of the three changes anything, so the results must
  // survive them all.
  struct Case {
    const char* name;
    std::function<void(TEditProjectForm*)> leave;
  };
  const Case cases[] = {
      {"Cancel", [](TEditProjectForm* dialog) { dialog->CancelButton->click(); }},
      {"Escape", [](TEditProjectForm* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); }},
      {"OK", [](TEditProjectForm* dialog) { dialog->OKButton->click(); }},
  };
  for (const Case& c : cases) {
    // Armed before the button is clicked, since the click returns after the modal dialog has been
    // left.
    AnswerModal<TEditProjectForm>(c.leave);
    Find<QPushButton>("EditProjectBitBtn")->click();
    EXPECT_EQ(form_->CurrentProject()->Name, kLinkCheckProject) << c.name;
    EXPECT_EQ(ListRows(), rows) << c.name;
    EXPECT_TRUE(List()->isEnabled()) << c.name;
  }

  auto* projects = Find<QComboBox>("ProjectsComboBox");
  projects->setCurrentIndex(projects->findText("Other Site"));
  // Setting the index from code does not raise Qt's signal for a choice by the user, so the
  // handler is called by hand.
  form_->ProjectsComboBoxClick();
  EXPECT_TRUE(ListRows().empty());
  // The emptied list is also disabled, whereas it stayed enabled through the dialogs above.
  EXPECT_FALSE(List()->isEnabled());
}

// A run over many partners: the links back that answer 404 sort first, with the other broken
// links, and the list shows them when the run ends, not the rows the run happened to fill last.
TEST_F(MainFormLinkCheckTest, TheBrokenRowsAreInSightWhenARunEnds) {
  std::vector<LinkCheckTestPartner> partners;
  for (int site = 0; site < 24; ++site) {
    // Numbers from 100 to 123 have the same length, so sorting the names as text gives their
    // numeric order.
    const std::string host = "www.partner-" + std::to_string(100 + site) + ".test";
    // Every sixth link-back page answers 404; the others show no link back.
    web_.SetRoute(
        host, "/links.htm",
        site % 6 == 0 ? FakeAnswer::Text(404, "gone") : FakeAnswer::Html(kNoLinkBackPage));
    partners.push_back({.URL = "http://" + host + "/",
                        .LinksBack = true,
                        .LinksBackURL = "http://" + host + "/links.htm"});
  }
  SeedLinkCheckPartners(partners);
  StartLinkCheckWindow(4);
  // Takes away the pause between the starts of checks, which would add up over 24 partners.
  form_->findChild<TLinkCheckPage*>()->LinkCheckStartSpacingMs = 0;
  // What is in sight can be judged when the list's page is the one shown, so it is brought to the
  // front before the run.
  Find<QTabWidget>("PageControl1")->setCurrentWidget(form_->findChild<TLinkCheckPage*>());
  RunLinkCheck();
  QApplication::processEvents();
  ASSERT_EQ(ListRows().size(), 24u);
  const QRect shown = List()->viewport()->rect();
  // If the first and the last row were both in sight, the list would not scroll at all and the
  // test could not fail.
  ASSERT_FALSE(List()->visualItemRect(List()->topLevelItem(0)).intersects(shown) &&
               List()->visualItemRect(List()->topLevelItem(23)).intersects(shown))
      << "the rows fill more than the list's window";
  // Numbers 0, 6, 12 and 18 answer 404, which makes four rows. The other twenty are errors as
  // well, but "Error: 404" sorts before "Error: your link".
  for (int row = 0; row < 4; ++row) {
    const QTreeWidgetItem* item = List()->topLevelItem(row);
    EXPECT_EQ(item->text(2).toStdString(), "Error: 404/Not Found") << row;
    EXPECT_TRUE(List()->visualItemRect(item).intersects(shown)) << row;
  }
}

TEST_F(MainFormLinkCheckTest, OptionsAreWrittenOnOKAndSavedEitherWay) {
  SeedLinkCheckPartners({{.URL = "http://www.partner-a.test/"}});
  StartLinkCheckWindow();
  // Emptied so that the text found after Cancel must have come from setting up the dialog and not
  // from the start.
  form_->CurrentProject()->CheckMyLinksChangeStatusText.clear();
  AnswerModal<TCheckLinksOptionsForm>(
      [](TCheckLinksOptionsForm* dialog) { dialog->CancelBitBtn->click(); });
  Find<QPushButton>("CheckLinksOptionsButton")->click();
  // Cancel keeps what the window's set-up put into the project, and the projects are saved.
  EXPECT_EQ(form_->CurrentProject()->CheckMyLinksChangeStatusText, core::kStatusWebSiteDown);
  EXPECT_NE(ReadMainFormTestFile(DataFile("Profiles.txt")).find("Web site is down"),
            std::string::npos);

  // The opposite case: these three fields must reach the project and then the file, because the
  // dialog is left with OK.
  AnswerModal<TCheckLinksOptionsForm>([](TCheckLinksOptionsForm* dialog) {
    dialog->TheirLinkDeselectLinksBackCheckBox->setChecked(true);
    dialog->TheirLinkAddNotesCheckBox->setChecked(true);
    dialog->TheirLinkAddNotesEdit->setText("check again");
    dialog->OKBitBtn->click();
  });
  Find<QPushButton>("CheckLinksOptionsButton")->click();
  EXPECT_TRUE(form_->CurrentProject()->CheckPartnerLinksDeselectLinksBack);
  EXPECT_TRUE(form_->CurrentProject()->CheckPartnerLinksAddNotes);
  EXPECT_EQ(form_->CurrentProject()->CheckPartnerLinksAddNotesText, "check again");
  EXPECT_NE(ReadMainFormTestFile(DataFile("Profiles.txt")).find("check again"), std::string::npos);
}

// A long working day runs the link check again and again: what a run takes from the heap goes
// back when it ends. The first run warms the caches that stay; the live heap after each later run
// stays within 100 kB of the run before (it grew some 400 kB a run while the style's images of
// the window piled up).
TEST_F(MainFormLinkCheckTest, RepeatedRunsGiveTheirMemoryBack) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer keeps the heap apart from the allocator's in-use count";
#endif
  std::vector<LinkCheckTestPartner> partners;
  for (const char* site : {"www.partner-a.test", "www.partner-b.test", "www.partner-c.test"}) {
    web_.SetRoute(site, "/links.htm", FakeAnswer::Html(kLinkBackPage));
    partners.push_back({.URL = std::string("http://") + site + "/",
                        .LinksBack = true,
                        .LinksBackURL = std::string("http://") + site + "/links.htm"});
  }
  SeedLinkCheckPartners(partners);
  StartLinkCheckWindow(4);
  form_->findChild<TLinkCheckPage*>()->LinkCheckStartSpacingMs = 0;
  // Makes one run and returns the bytes in use after it. The recorded requests are cleared, as
  // they would grow with each run, and the short wait lets objects whose deletion was put off be
  // deleted before the count.
  const auto liveHeapAfterARun = [&] {
    RunLinkCheck();
    web_.ClearRequests();
    core::ProcessMessagesAndSleep(50);
    return mallinfo2().uordblks;
  };
  // Its figure is dropped: this run fills caches that stay, and the second run gives the level to
  // compare with.
  liveHeapAfterARun();
  const std::size_t warm = liveHeapAfterARun();
  constexpr int kLaterRuns = 4;
  for (int run = 0; run < kLaterRuns; ++run) liveHeapAfterARun();
  // Subtracted as signed numbers, since the heap may also have shrunk and an unsigned difference
  // would wrap to a huge value.
  const auto growth = static_cast<long long>(mallinfo2().uordblks) - static_cast<long long>(warm);
  // Four runs at 100 kB make 409600 bytes for the sum of all later runs.
  EXPECT_LT(growth, kLaterRuns * 100 * 1024);
  EXPECT_EQ(ListRows().size(), 3u);
  // Two runs to warm up and four later ones, each ending with its one message that no broken link
  // was found: six in all.
  EXPECT_EQ(Messages().size(), static_cast<std::size_t>(kLaterRuns + 2));
}

}  // namespace
}  // namespace tuvaro::ui
