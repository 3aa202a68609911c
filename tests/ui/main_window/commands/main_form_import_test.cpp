#include <gtest/gtest.h>

#include <QAction>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/options/options.h"
#include "core/project/project.h"
#include "core/project/project_file.h"
#include "dataset/vdb_table.h"
#include "support/fake_web.h"
#include "support/refusing_port.h"
#include "support/worker_fixtures.h"
#include "ui/dialogs/import_export/import_links_page_form.h"
#include "ui/link_sites_fixture.h"
#include "ui/modal_answer.h"
#include "ui/progress/my_progress_form.h"

namespace tuvaro::ui {
namespace {

using namespace std::chrono_literals;
using testing::FakeAnswer;

constexpr char kImportProject[] = "Import Site";
constexpr char kKnownPartner[] = "http://www.known.test/";
constexpr char kLinksSite[] = "www.mylinks.test";
constexpr char kLinksPageURL[] = "http://www.mylinks.test/links.htm";

// The user's links page: links to other sites, relative links back to itself, links that are no
// sites at all, an excluded site, a partner already in the table and a dead site.
constexpr char kImportLinksPage[] = R"html(<html><body>
<a href="http://www.alpha.test/">Alpha</a>
<a href="http://www.beta.test/tools/page.htm">Beta</a>
<a href="/own-page.htm">My own page</a>
<a href="javascript:alert('x')">Script</a>
<a href="mailto:me@mine.test">Mail</a>
<a href="data:text/html,<b>x</b>">Data</a>
<a href="http://www.excluded.test/">Excluded</a>
<a href="http://www.known.test/">Known address</a>
<a href="http://www.known.test/other.htm">Known site, new address</a>
<a href="http://www.gone.test/">Gone</a>
</body></html>)html";

class ImportLinksPageTest : public LinkSitesTest {
 protected:
  void SetUp() override {
    LinkSitesTest::SetUp();
    web_.SetRoute(kLinksSite, "/links.htm", FakeAnswer::Html(kImportLinksPage));
    web_.SetRoute("www.alpha.test", "/", FakeAnswer::Html(LinkSitePage("alpha")));
    web_.SetRoute("www.beta.test", "/tools/page.htm", FakeAnswer::Html(LinkSitePage("beta")));
    web_.SetRoute("www.excluded.test", "/", FakeAnswer::Html(LinkSitePage("excluded")));
    web_.SetRoute("www.known.test", "/", FakeAnswer::Html(LinkSitePage("known")));
    web_.SetRoute("www.known.test", "/other.htm", FakeAnswer::Html(LinkSitePage("other")));
    web_.SetRoute("www.gone.test", "/", FakeAnswer{.close = FakeAnswer::Close::kBeforeHeaders});
    auto project = std::make_unique<core::TProject>(kImportProject);
    project->UE.Add("http://www.excluded.test/");
    core::Projects().push_back(std::move(project));
    core::SaveProjects();
    core::Projects().clear();
    SeedPartners(kImportProject, {kKnownPartner});
    ASSERT_TRUE(StartOnLinkSites());
  }

  // Runs the import; the window is answered with `url` and Get Links.
  void ImportFrom(const std::string& url) {
    AnswerWindow<TImportLinksPageForm>([url](TImportLinksPageForm* window) {
      window->URLEdit->setText(QString::fromStdString(url));
      window->GetLinksBitBtn->click();
    });
    form_->LinksPageImport().MImportLinksPage();
  }

  void ExpectIdleAgain() { LinkSitesTest::ExpectIdleAgain<TImportLinksPageForm>(); }
};

TEST_F(ImportLinksPageTest, EveryNewSiteOfTheLinksPageBecomesAnIncludedPartner) {
  ImportFrom(kLinksPageURL);
  EXPECT_TRUE(boxes_.Boxes().empty());
  ExpectIdleAgain();
  // Sorted by relevance, highest first, with the first row focused.
  EXPECT_EQ(Grid()->currentIndex().row(), 0);
  EXPECT_NE(form_->Partners().ListGridModel()->KeyOf(0), kKnownPartner);
  EXPECT_EQ(TableURLs(), (std::vector<std::string>{
                             "http://www.alpha.test/", "http://www.beta.test/tools/page.htm",
                             kKnownPartner, "http://www.known.test/other.htm"}));
  // The excluded site is never analysed; the known address is, but is not added again.
  EXPECT_FALSE(RequestedSite("www.excluded.test"));
  EXPECT_TRUE(RequestedSite("www.gone.test"));

  GoToPartner("http://www.beta.test/tools/page.htm");
  EXPECT_EQ(Field("Relevance"), "100");
  EXPECT_EQ(Field("IncludeInDirectory"), "True");
  EXPECT_EQ(Field("LinksPageLink"), "http://www.beta.test/tools/page.htm");
  EXPECT_EQ(Field("Title"), "beta");
  EXPECT_EQ(Field("LinksPageDescription"), "About beta");
  EXPECT_EQ(Field("Status"), core::kStatusUndecided);

  EXPECT_EQ(core::LastImportURL, kLinksPageURL);
}

// Pages from strangers: raw bytes that are not UTF-8, NUL and ESC, control characters hidden in
// references, and a page in Latin-1 that says so. What reaches the table is clean UTF-8 in the
// page's own charset.
TEST_F(ImportLinksPageTest, TextsOfHostilePagesAreStoredAsCleanUtf8) {
  web_.SetRoute(kLinksSite, "/hostile.htm",
                FakeAnswer::Html("<a href=\"http://www.hostile.test/\">Hostile</a>"
                                 "<a href=\"http://www.latin.test/\">Latin</a>"));
  web_.SetRoute("www.hostile.test", "/",
                FakeAnswer{.headers = {{"Content-Type", "text/html; charset=utf-8"}},
                           .body = std::string("<html><head><title>Bad \xFF\xC3 byte\x1B[2J\0end"
                                               "</title><meta name=\"description\" content=\""
                                               "bell&#7; esc&#27; fine &#65535;\"></head>"
                                               "<body>x</body></html>",
                                               141)});
  web_.SetRoute("www.latin.test", "/",
                FakeAnswer{.headers = {{"Content-Type", "text/html; charset=ISO-8859-1"}},
                           .body = "<html><head><title>Caf\xE9 M\xFCller</title></head>"
                                   "<body>x</body></html>"});
  ImportFrom("http://www.mylinks.test/hostile.htm");
  ExpectIdleAgain();
  GoToPartner("http://www.hostile.test/");
  EXPECT_EQ(Field("Title"), "Bad \xEF\xBF\xBD\xEF\xBF\xBD byte[2Jend");
  EXPECT_EQ(Field("LinksPageLinkText"), Field("Title"));
  EXPECT_EQ(Field("LinksPageDescription"), "bell esc fine");
  GoToPartner("http://www.latin.test/");
  EXPECT_EQ(Field("Title"), "Caf\xC3\xA9 M\xC3\xBCller");
}

TEST_F(ImportLinksPageTest, CloseBeforeGetLinksEndsWithoutAWord) {
  AnswerWindow<TImportLinksPageForm>([](TImportLinksPageForm* window) {
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->StopBitBtn->text(), "&Close");
    window->StopBitBtn->click();
  });
  form_->LinksPageImport().MImportLinksPage();
  EXPECT_TRUE(boxes_.Boxes().empty());
  EXPECT_TRUE(web_.Requests().empty());
  EXPECT_EQ(TableURLs(), std::vector<std::string>{kKnownPartner});
  ExpectIdleAgain();
}

// An import that adds no partner says so and why, in one information box after its window is
// gone: the page could not be read, it links to no other site (links to its own domain are left
// out), or every site it links to is known, excluded or unreachable.
TEST_F(ImportLinksPageTest, AnImportThatAddsNoPartnerSaysWhy) {
  web_.SetRoute(
      kLinksSite, "/own.htm",
      FakeAnswer::Html("<a href=\"/a.htm\">A</a><a href=\"http://mylinks.test/b.htm\">B</a>"
                       "<a href=\"http://www.MyLinks.test/c.htm\">C</a>"));
  web_.SetRoute(kLinksSite, "/known.htm",
                FakeAnswer::Html("<a href=\"http://www.known.test/\">Known</a>"
                                 "<a href=\"http://www.excluded.test/\">Excluded</a>"));
  web_.SetRoute(kLinksSite, "/broken.htm", FakeAnswer::Text(500, "broken"));
  web_.SetRoute(kLinksSite, "/moved.htm",
                FakeAnswer::Redirect(302, "http://www.elsewhere.test/links.htm"));
  web_.SetRoute("www.elsewhere.test", "/links.htm",
                FakeAnswer::Html("<a href=\"http://www.alpha.test/\">Alpha</a>"));
  const testing::RefusingPort closedProxy;
  struct Case {
    std::string url;
    std::string expected;
    bool proxyRefuses = false;
  };
  const std::string notRead = "\" could not be accessed. No link partners have been imported.";
  const Case cases[] = {
      {"http://www.mylinks.test/missing.htm",
       "Your links web page \"http://www.mylinks.test/missing.htm" + notRead +
           "\n\nReason: the answer was 404 Not Found."},
      {"http://www.mylinks.test/broken.htm",
       "Your links web page \"http://www.mylinks.test/broken.htm" + notRead +
           "\n\nReason: the answer was 500 Internal Server Error."},
      {"http://www.mylinks.test/moved.htm",
       "Your links web page \"http://www.mylinks.test/moved.htm" + notRead +
           "\n\nReason: it redirects to another web site: http://www.elsewhere.test/links.htm."},
      {"http://www.mylinks.test/links.htm",
       "Your links web page \"http://www.mylinks.test/links.htm" + notRead +
           "\n\nReason: the proxy server 127.0.0.1:" + std::to_string(closedProxy.Port()) +
           " could not be reached: Connection refused.",
       true},
      {"http://www.mylinks.test/own.htm",
       "No link partners have been imported because your links web page "
       "\"http://www.mylinks.test/own.htm\" doesn't link to any other web site. Links to the "
       "page's own domain \"mylinks.test\", to your own web site and to your competitors are "
       "not imported."},
      {"http://www.mylinks.test/known.htm",
       "No new link partners have been imported from your links web page "
       "\"http://www.mylinks.test/known.htm\". The web sites it links to are in your list "
       "already, are excluded or could not be accessed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const size_t before = boxes_.Boxes().size();
    std::optional<testing::ProxyOptions> proxy;
    if (c.proxyRefuses) proxy.emplace(true, "HTTP", "127.0.0.1", closedProxy.Port());
    ImportFrom(c.url);
    proxy.reset();
    ASSERT_EQ(boxes_.Boxes().size(), before + 1);
    EXPECT_EQ(boxes_.Boxes().back().text, c.expected);
    EXPECT_EQ(boxes_.Boxes().back().icon, platform::MessageBoxIcon::Information);
    EXPECT_EQ(TableURLs(), std::vector<std::string>{kKnownPartner});
    ExpectIdleAgain();
  }
  // The page that redirects elsewhere was read on its own site only.
  for (const auto& request : web_.Requests()) EXPECT_NE(request.site, "www.elsewhere.test");
}

// Sites are left out for being the user's own or a competitor's, not for a name that merely
// contains one of their domains.
TEST_F(ImportLinksPageTest, SitesWhoseNamesContainTheOwnOrACompetitorsDomainAreImported) {
  form_->CurrentProject()->URL = "http://teapot-corner.test/";
  form_->CurrentProject()->C.Add("http://rival-teapots.test/");
  const std::vector<std::string> nearNames = {"my-teapot-corner.test", "nonrival-teapots.test",
                                              "best-rival-teapots.test",
                                              "teapot-corner.test.shop.test"};
  std::string page =
      "<a href=\"http://www.teapot-corner.test/\">Mine</a>"
      "<a href=\"http://shop.rival-teapots.test/\">Rival</a>";
  for (const std::string& site : nearNames) {
    web_.SetRoute(site, "/", FakeAnswer::Html(LinkSitePage(site)));
    page += "<a href=\"http://" + site + "/\">" + site + "</a>";
  }
  web_.SetRoute("www.teapot-corner.test", "/links.htm", FakeAnswer::Html(page));
  ImportFrom("http://www.teapot-corner.test/links.htm");
  EXPECT_TRUE(boxes_.Boxes().empty());
  EXPECT_EQ(TableURLs(), (std::vector<std::string>{
                             "http://best-rival-teapots.test/", "http://my-teapot-corner.test/",
                             "http://nonrival-teapots.test/",
                             "http://teapot-corner.test.shop.test/", kKnownPartner}));
  EXPECT_FALSE(RequestedSite("shop.rival-teapots.test"));
}

// A links page on the public web may list addresses of the user's own network: they are not
// asked. The same links on a links page of his own network are his to import.
TEST_F(ImportLinksPageTest, LocalLinksOfAPublicLinksPageAreNotAsked) {
  const std::string localLinks =
      "<a href=\"http://localhost/fan.htm\">1</a><a href=\"http://printer.lan/fan.htm\">2</a>";
  for (const char* site : {kLinksSite, "nas.lan"})
    web_.SetRoute(site, "/local.htm", FakeAnswer::Html(localLinks));
  for (const char* site : {"127.0.0.1", "printer.lan"})
    web_.SetRoute(site, "/fan.htm", FakeAnswer::Html(LinkSitePage("home")));
  ImportFrom("http://www.mylinks.test/local.htm");
  EXPECT_FALSE(RequestedSite("127.0.0.1"));
  EXPECT_FALSE(RequestedSite("printer.lan"));
  EXPECT_EQ(TableURLs(), std::vector<std::string>{kKnownPartner});
  EXPECT_EQ(boxes_.Boxes().size(), 1u);  // nothing imported, and why

  ImportFrom("http://nas.lan/local.htm");
  EXPECT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(TableURLs(), (std::vector<std::string>{"http://localhost/fan.htm",
                                                   "http://printer.lan/fan.htm", kKnownPartner}));
}

TEST_F(ImportLinksPageTest, AnAddressWithoutSchemeIsFetchedOverHTTP) {
  web_.SetRoute(kLinksSite, "/plain.htm",
                FakeAnswer::Html("<a href=\"http://www.alpha.test/\">Alpha</a>"
                                 "<a href=\"partners.htm\">more of my links</a>"));
  ImportFrom("www.mylinks.test/plain.htm");
  EXPECT_TRUE(boxes_.Boxes().empty());
  EXPECT_EQ(TableURLs(), (std::vector<std::string>{"http://www.alpha.test/", kKnownPartner}));
  EXPECT_EQ(core::LastImportURL, "www.mylinks.test/plain.htm");
}

// When the plain client fails, the links page is read by the program's own browser, bound to the
// page's own site and as the page is sent: the page's scripts, which would post a command to
// another port (as to the user's router) by fetch, XHR, beacon and form and open a WebSocket
// there, do not run, and nothing arrives there.
TEST_F(ImportLinksPageTest, TheBrowserReadingTheLinksPageStaysOnItsSite) {
  testing::FakeWeb elsewhere;
  const std::string away = "http://127.0.0.1:" + std::to_string(elsewhere.Port());
  const std::string site = "mylinks.localhost";
  const std::string page =
      "<html><body><a href=\"http://www.alpha.test/\">Alpha</a>"
      "<form id=f method=post action=\"" +
      away +
      "/cgi-bin/admin\"><input name=cmd value=reboot></form><script>"
      "fetch('" +
      away +
      "/fetch', {method: 'POST', body: 'cmd=reboot', mode: 'no-cors'}).catch(function() {});"
      "var x = new XMLHttpRequest(); x.open('POST', '" +
      away +
      "/xhr'); x.send('cmd=reboot');"
      "navigator.sendBeacon('" +
      away +
      "/beacon', 'cmd=reboot');"
      "try { new WebSocket('ws://127.0.0.1:" +
      std::to_string(elsewhere.Port()) +
      "/socket'); } catch (e) {}"
      "fetch('/done');"
      "document.getElementById('f').submit();"
      "</script></body></html>";
  // The plain client is refused twice (its request and its retry); the browser gets the page.
  web_.SetRouteSequence(
      site, "/links.htm",
      {FakeAnswer::Text(500, "busy"), FakeAnswer::Text(500, "busy"), FakeAnswer::Html(page)});
  web_.SetRoute(site, "/done", FakeAnswer::Text(200, "ok"));
  ImportFrom("http://" + site + ":" + std::to_string(web_.Port()) + "/links.htm");
  // Nothing but information is told.
  for (const auto& box : boxes_.Boxes()) {
    EXPECT_EQ(box.icon, platform::MessageBoxIcon::Information) << box.text;
  }
  ExpectIdleAgain();
  bool scriptRan = false;
  for (const auto& request : web_.Requests()) scriptRan = scriptRan || request.path == "/done";
  EXPECT_FALSE(scriptRan);
  // No address of the user's own machine comes in.
  for (const std::string& url : TableURLs()) {
    EXPECT_EQ(url.find("localhost"), std::string::npos) << url;
    EXPECT_EQ(url.find("127.0.0.1"), std::string::npos) << url;
  }
  for (const auto& request : elsewhere.Requests()) {
    ADD_FAILURE() << "reached " << request.method << " " << request.path;
  }
}

TEST_F(ImportLinksPageTest, StopEndsTheImportKeepingWhatWasAddedAndFreesTheRunningWorkers) {
  web_.SetRoute(kLinksSite, "/slow-links.htm",
                FakeAnswer::Html("<a href=\"http://www.alpha.test/\">Alpha</a>"
                                 "<a href=\"http://www.slow.test/\">Slow</a>"));
  web_.SetRoute("www.slow.test", "/", FakeAnswer{.body = LinkSitePage("slow"), .delay = 20s});
  // Stop once alpha is in and slow is still being fetched.
  QTimer stopper;
  stopper.setInterval(50);
  std::string status;
  QObject::connect(&stopper, &QTimer::timeout, [&] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      auto* import = qobject_cast<TImportLinksPageForm*>(window);
      if (import == nullptr || !import->isVisible() || import->NewLinksLabel->text() != "1")
        continue;
      status = import->StatusLabel->text().toStdString();
      import->StopBitBtn->click();
      stopper.stop();
    }
  });
  stopper.start();
  const auto started = std::chrono::steady_clock::now();
  ImportFrom("http://www.mylinks.test/slow-links.htm");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
  EXPECT_EQ(status, "Importing links... Please wait.");
  EXPECT_TRUE(boxes_.Boxes().empty());
  EXPECT_EQ(TableURLs(), (std::vector<std::string>{"http://www.alpha.test/", kKnownPartner}));
  ExpectIdleAgain();
}

// The disk fills once the first new partner is in: the import stops with one message that names
// the reason and how many partners were stored, told over the list's rows; those partners stay
// and the page that could not be stored is not taken for one already listed.
TEST_F(ImportLinksPageTest, ADiskThatFillsStopsTheImportWithOneMessageOverTheListsRows) {
  web_.SetRoute(kLinksSite, "/filling.htm",
                FakeAnswer::Html("<a href=\"http://www.alpha.test/\">Alpha</a>"
                                 "<a href=\"http://www.late.test/\">Late</a>"));
  web_.SetRoute("www.late.test", "/", FakeAnswer{.body = LinkSitePage("late"), .delay = 1s});
  FillDiskWhen([] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      auto* import = qobject_cast<TImportLinksPageForm*>(window);
      if (import != nullptr && import->NewLinksLabel->text() == "1") return true;
    }
    return false;
  });
  WatchRowsBehindBoxes();
  ImportFrom("http://www.mylinks.test/filling.htm");
  FreeDisk();
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  ExpectAddingStoppedMessage(1, 2);
  EXPECT_EQ(TableURLs(), (std::vector<std::string>{"http://www.alpha.test/", kKnownPartner}));
  ExpectIdleAgain();
}

// --- Single-site information

class SiteInformationTest : public ImportLinksPageTest {
 protected:
  void AnswerPrompt(const std::string& answer, std::string* shown = nullptr) {
    AnswerModal<QInputDialog>([answer, shown](QInputDialog* prompt) {
      if (shown != nullptr) {
        *shown = prompt->windowTitle().toStdString() + "|" + prompt->labelText().toStdString() +
                 "|" + prompt->textValue().toStdString();
      }
      prompt->setTextValue(QString::fromStdString(answer));
      prompt->accept();
    });
  }

  // The command runs as the user starts it: from its menu item.
  void GetWebSiteInformation() {
    form_->findChild<QAction*>("MenuToolsGetWebSiteInformation")->trigger();
  }
};

TEST_F(SiteInformationTest, AnAnswerWithoutSchemeIsAnalysedOverHTTPAndItsFindingsShown) {
  web_.SetRoute("www.info.test", "/page.htm",
                FakeAnswer::Html("<html><head><title>Info Site</title><meta name=\"description\" "
                                 "content=\"All about info\"></head><body>Write to "
                                 "desk@info.test</body></html>"));
  core::LastInfoURL = "http://www.earlier.test/";
  std::string shown;
  AnswerPrompt("www.info.test/page.htm", &shown);
  GetWebSiteInformation();
  EXPECT_EQ(shown, "Get Web Site Information|Enter a web site URL:|http://www.earlier.test/");
  EXPECT_EQ(core::LastInfoURL, "http://www.info.test/page.htm");
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text,
            "URL: http://www.info.test/page.htm\r\n\r\nTitle: Info Site\r\n\r\nKeywords: <no "
            "keywords found>\r\n\r\nDescription: All about info\r\n\r\nEmail: desk@info.test");
  EXPECT_EQ(boxes_.Boxes()[0].icon, platform::MessageBoxIcon::Information);
  EXPECT_TRUE(form_->isEnabled());
}

TEST_F(SiteInformationTest, AnswersThatAreNoSiteAddressAreRefused) {
  for (const char* answer : {"http://www.", "no site"}) {
    AnswerPrompt(answer);
    GetWebSiteInformation();
  }
  ASSERT_EQ(boxes_.Boxes().size(), 2u);
  for (const auto& box : boxes_.Boxes()) EXPECT_EQ(box.text, "You must enter a valid URL.");
  EXPECT_TRUE(web_.Requests().empty());
}

TEST_F(SiteInformationTest, ASiteThatCannotBeReachedIsNamed) {
  AnswerPrompt("http://www.gone.test/");
  GetWebSiteInformation();
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text,
            "The web site \"http://www.gone.test/\" could not be accessed.");
}

TEST_F(SiteInformationTest, CancelInThePromptEndsTheCommand) {
  AnswerModal<QInputDialog>([](QInputDialog* prompt) { prompt->reject(); });
  GetWebSiteInformation();
  EXPECT_TRUE(boxes_.Boxes().empty());
  EXPECT_TRUE(web_.Requests().empty());
}

}  // namespace
}  // namespace tuvaro::ui
