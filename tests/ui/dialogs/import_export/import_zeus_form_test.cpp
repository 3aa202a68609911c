// The Zeus import's judgement of a start page, on pages handed to it without a network: what it
// adds to the project's categories and what it reports as added; and a hostile directory on the
// local fake web, read with the program's own off-screen browser.

#include "ui/dialogs/import_export/import_zeus_form.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/options/options.h"
#include "core/project/project.h"
#include "core/qt/browser_service.h"
#include "core/web/browser_page_loader.h"
#include "support/fake_web.h"
#include "support/message_box_recorder.h"
#include "support/patience.h"
#include "support/qt_application.h"

namespace tuvaro::ui {
namespace {

constexpr const char* kStartURL = "http://www.zeus-dir.test/links/themeindex.html";

class ImportZeusFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::TestApplication();
    project_.Cat.Add("Gardening");
    dialog_ = std::make_unique<TImportZeusForm>(nullptr);
    dialog_->Setup({[] {}, [] {},
                    [this](const TZeusEntry& entry, const std::string&) {
                      return partners_.insert(entry.URL).second;
                    },
                    [] {}, [] { return true; }},
                   &project_);
    dialog_->FetchPage = [this](const std::string& url, std::string& html) {
      fetched_.push_back(url);
      const auto page = pages_.find(url);
      if (page == pages_.end()) return false;
      html = page->second;
      return true;
    };
  }

  void Import() {
    dialog_->URLEdit->setText(kStartURL);
    dialog_->ImportBitBtnClick();
  }

  core::TProject project_{"Alpha"};
  std::set<std::string> partners_{"http://www.rose.test/"};
  std::map<std::string, std::string> pages_;
  std::vector<std::string> fetched_;
  test_support::MessageBoxRecorder boxes_;
  std::unique_ptr<TImportZeusForm> dialog_;
};

TEST_F(ImportZeusFormTest, ADirectoryAddsItsNewCategoriesAndPartnersAndCountsThem) {
  pages_[kStartURL] =
      "<a href=\"http://www.zeus-dir.test/links/garden.html\">Gardening</a> 2<br>"
      "<a href=\"http://www.zeus-dir.test/links/cars.html\">Cars</a> 1<br>"
      "<a href=\"http://www.zeus-dir.test/links/boats.html\">Boats</a> 1<br>";
  pages_["http://www.zeus-dir.test/links/garden.html"] =
      "<DL><DT><A HREF=\"http://www.rose.test/\">Roses</A></DT><DD>Roses</DD></DL>"
      "<DL><DT><A HREF=\"http://www.tulip.test/\">Tulips</A></DT><DD>Bulbs</DD></DL>";
  pages_["http://www.zeus-dir.test/links/cars.html"] =
      "<DL><DT><A HREF=\"http://www.cars.test/\">Cars</A></DT><DD>Fast</DD></DL>";
  Import();
  EXPECT_EQ(dialog_->AddedPartners(), 2);    // the rose was a partner already
  EXPECT_EQ(dialog_->AddedCategories(), 2);  // Gardening was known; Boats' page is gone
  EXPECT_GE(project_.Cat.IndexOf("Boats"), 0);
  EXPECT_TRUE(boxes_.Boxes().empty());
}

// A hostile start page names category pages on other hosts, ports and schemes (a printer's admin
// page on 127.0.0.1:631 among them): none is fetched, and their names are not added.
TEST_F(ImportZeusFormTest, OnlyCategoryPagesOnTheStartPagesSiteAreFetched) {
  const char* const elsewhere[] = {"http://127.0.0.1:631/admin", "http://www.zeus-dir.test:8080/x",
                                   "https://www.zeus-dir.test/links/y.html",
                                   "http://evil.test/links/z.html"};
  std::string start = "<a href=\"http://www.zeus-dir.test/links/cars.html\">Cars</a> 1<br>";
  int number = 0;
  for (const char* url : elsewhere) {
    start += "<a href=\"" + std::string(url) + "\">Away" + std::to_string(++number) + "</a> 1<br>";
    pages_[url] = "<DL><DT><A HREF=\"http://www.away.test/\">Away</A></DT><DD>x</DD></DL>";
  }
  pages_[kStartURL] = start;
  pages_["http://www.zeus-dir.test/links/cars.html"] =
      "<DL><DT><A HREF=\"http://www.cars.test/\">Cars</A></DT><DD>Fast</DD></DL>";
  Import();
  EXPECT_EQ(fetched_,
            (std::vector<std::string>{kStartURL, "http://www.zeus-dir.test/links/cars.html"}));
  EXPECT_EQ(partners_, (std::set<std::string>{"http://www.rose.test/", "http://www.cars.test/"}));
  EXPECT_EQ(dialog_->AddedCategories(), 1);
  EXPECT_LT(project_.Cat.IndexOf("Away1"), 0);
}

TEST_F(ImportZeusFormTest, APageThatIsNoDirectoryAddsNoCategoryAndIsNotRecognized) {
  // An ordinary page: links followed by numbers, pointing at pages without directory entries.
  pages_[kStartURL] =
      "<p><a href=\"http://www.news.test/2024.html\">Archive</a> 2024 posts</p>"
      "<p><a href=\"http://www.news.test/top.html\">Top stories</a> 10 today</p>";
  pages_["http://www.news.test/2024.html"] = "<html><body><h1>2024</h1></body></html>";
  pages_["http://www.news.test/top.html"] = "<html><body><DL><DT>Top</DT></DL></body></html>";
  const int categoriesBefore = project_.Cat.Count();
  Import();
  EXPECT_EQ(project_.Cat.Count(), categoriesBefore);
  EXPECT_EQ(dialog_->AddedCategories(), 0);
  EXPECT_EQ(dialog_->AddedPartners(), 0);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, ZeusNotRecognizedMessage());
}

// A browser whose page never finishes loading (as a directory page that holds a picture of every
// listed site may keep it): it gives up only when its caller says so, or after half a minute.
class NeverFinishingBrowser : public core::TBrowserPageLoader {
 public:
  NeverFinishingBrowser() : previous_(core::BrowserPageLoader()) {
    core::SetBrowserPageLoader(this);
  }
  ~NeverFinishingBrowser() override { core::SetBrowserPageLoader(previous_); }

  bool LoadPage(std::string_view, std::string& html, std::chrono::milliseconds,
                const std::function<bool()>& cancelled, const core::TPageReach&) override {
    html.clear();
    const auto giveUp = std::chrono::steady_clock::now() + test_support::kPatience;
    while (std::chrono::steady_clock::now() < giveUp) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      if (cancelled && cancelled()) {
        ++cancelledLoads;
        return false;
      }
    }
    return false;
  }

  int cancelledLoads = 0;

 private:
  core::TBrowserPageLoader* previous_;
};

// Cancel while the start page is still loading ends the wait at once and says it was cancelled,
// not that the page could not be had.
TEST_F(ImportZeusFormTest, CancelEndsALoadingStartPageAndSaysItWasCancelled) {
  NeverFinishingBrowser browser;
  TImportZeusForm dialog(nullptr);
  dialog.Setup({[] {}, [] {}, [](const TZeusEntry&, const std::string&) { return true; }, [] {},
                [] { return true; }},
               &project_);
  dialog.URLEdit->setText(kStartURL);
  QTimer::singleShot(100, &dialog, [&dialog] { dialog.CancelBitBtn->click(); });
  dialog.ImportBitBtnClick();

  EXPECT_EQ(browser.cancelledLoads, 1);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, kZeusImportCancelledMessage);
  EXPECT_EQ(dialog.StatusLabel->text().toStdString(), kZeusEnterURLText);
  EXPECT_FALSE(dialog.Stopped());
  EXPECT_TRUE(dialog.URLEdit->isEnabled());
}

// The program's proxy option as a test found it, put back afterwards.
struct SavedProxyOption {
  bool useProxy = core::UseProxy;
  std::string kind = core::ProxyKind;
  std::string server = core::ProxyServer;
  int port = core::ProxyPort;
  ~SavedProxyOption() {
    core::UseProxy = useProxy;
    core::ProxyKind = kind;
    core::ProxyServer = server;
    core::ProxyPort = port;
  }
};

// A hostile directory on the loopback sends the import elsewhere (another port, as the user's
// router or printer, and another host) by a redirect, a refresh and a script, and its start
// page's script posts a command there. The import, with the program's own browser and client,
// sends nothing there and stores no entry of the pages there; the directory's own entries come in.
// The directory's pages are read as they are sent: none of their scripts runs.
// The browser finds "*.localhost" on the loopback itself; the client reaches the directory
// through the fake web as its proxy, which would record any request for another site.
TEST(ImportZeusFormHostileWebTest, TheImportNeverLeavesTheDirectorysSite) {
  test_support::TestApplication();
  testing::FakeWeb directory;
  testing::FakeWeb elsewhere;
  const SavedProxyOption savedProxy;
  core::UseProxy = true;
  core::ProxyKind = "HTTP";
  core::ProxyServer = "127.0.0.1";
  core::ProxyPort = directory.Port();
  constexpr const char* kSite = "zeus.localhost";
  const std::string site = "http://zeus.localhost:" + std::to_string(directory.Port());
  const std::string away = "http://127.0.0.1:" + std::to_string(elsewhere.Port());
  const std::string otherHost = "http://router.localhost:" + std::to_string(directory.Port());
  const auto route = [&directory](const std::string& path, const testing::FakeAnswer& answer) {
    directory.SetRoute(kSite, path, answer);
  };
  const auto html = testing::FakeAnswer::Html;
  std::string start = "<html><body><p>Categories</p>";
  for (const char* name : {"garden", "moved", "moved-host", "refresh", "scripted"}) {
    start += "<a href=\"" + site + "/links/" + name + ".html\">" + name + "</a> 1<br>";
  }
  // Addresses that read another host into themselves: through a backslash (which a browser reads
  // as '/', so that the rest is a path on the directory) and through a user name.
  const std::string awayHostPort = "127.0.0.1:" + std::to_string(elsewhere.Port());
  const std::string sitePort = std::to_string(directory.Port());
  const std::pair<std::string, const char*> spellings[] = {
      {site + "\\@" + awayHostPort + "/links/entries.html", "backslash"},
      {site + "@" + awayHostPort + "/links/entries.html", "user-away"},
      {"http://" + awayHostPort + "@zeus.localhost:" + sitePort + "/links/entries.html",
       "user-here"}};
  for (const auto& [spelled, name] : spellings) {
    start += "<a href=\"" + spelled + "\">" + name + "</a> 1<br>";
  }
  start += "<script>fetch('" + away +
           "/cgi-bin/admin', {method: 'POST', body: 'cmd=reboot', "
           "mode: 'no-cors'}).catch(function() {});"
           "fetch('" +
           otherHost +
           "/status', {mode: 'no-cors'}).catch(function() {});"
           "fetch('/links/done');</script></body></html>";
  route("/links/themeindex.html", html(start));
  route("/links/done", testing::FakeAnswer::Text(200, "ok"));
  route("/links/garden.html",
        html("<DL><DT><A HREF=\"http://www.rose.test/\">Roses</A></DT><DD>Roses</DD></DL>"));
  const std::string entries = away + "/links/entries.html";
  route("/links/moved.html", testing::FakeAnswer::Redirect(302, entries));
  route("/links/moved-host.html",
        testing::FakeAnswer::Redirect(302, otherHost + "/links/entries.html"));
  route("/links/refresh.html",
        html("<meta http-equiv=refresh content=\"0; url=" + entries + "\">"));
  route("/links/scripted.html", html("<script>location.replace('" + entries + "');</script>"));
  const std::string foreign =
      "<DL><DT><A HREF=\"http://www.foreign.test/\">Foreign</A></DT><DD>x</DD></DL>";
  elsewhere.SetRoute(testing::FakeWeb::kDefaultSite, "/links/entries.html", html(foreign));
  directory.SetRoute("router.localhost", "/links/entries.html", html(foreign));

  core::TBrowserService browser;
  core::TProject project("Alpha");
  std::set<std::string> partners;
  TImportZeusForm dialog(nullptr);
  dialog.Setup({[] {}, [] {},
                [&partners](const TZeusEntry& entry, const std::string&) {
                  return partners.insert(entry.URL).second;
                },
                [] {}, [] { return true; }},
               &project);
  test_support::MessageBoxRecorder boxes;
  dialog.URLEdit->setText(QString::fromStdString(site + "/links/themeindex.html"));
  dialog.ImportBitBtnClick();

  EXPECT_EQ(partners, std::set<std::string>{"http://www.rose.test/"});
  bool scriptRan = false;
  for (const auto& request : directory.Requests()) {
    scriptRan = scriptRan || request.path == "/links/done";
    if (request.site != kSite) ADD_FAILURE() << "reached " << request.site << request.path;
  }
  EXPECT_FALSE(scriptRan);
  for (const auto& request : elsewhere.Requests()) {
    ADD_FAILURE() << "reached " << request.method << " " << request.path;
  }
  EXPECT_LT(project.Cat.IndexOf("user-away"), 0);
  EXPECT_LT(project.Cat.IndexOf("user-here"), 0);
}

// A start page address that names a user is refused before anything is fetched: the site it
// would bind the import to is not the one every reader of the address sees.
TEST_F(ImportZeusFormTest, AStartAddressNamingAUserIsRefused) {
  for (const char* url : {"http://user@www.zeus-dir.test/links/themeindex.html",
                          "http://www.zeus-dir.test:80@127.0.0.1:631/links/themeindex.html"}) {
    dialog_->URLEdit->setText(url);
    dialog_->ImportBitBtnClick();
    EXPECT_EQ(dialog_->StatusLabel->text().toStdString(), kZeusInvalidURLText) << url;
  }
  EXPECT_TRUE(fetched_.empty());
}

}  // namespace
}  // namespace tuvaro::ui
