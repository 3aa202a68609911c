// The Zeus directory import from the Tools menu, fetching a directory from the local fake web
// through the program's proxy option (the off-screen browser stands aside, so the client fetch
// is the one that reaches the server).

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/options/options.h"
#include "core/project/project.h"
#include "core/web/browser_page_loader.h"
#include "dataset/field.h"
#include "engine/storage/file_size_limit.h"
#include "support/fake_web.h"
#include "support/patience.h"
#include "ui/dialogs/import_export/import_zeus_form.h"
#include "ui/main_form_fixture.h"
#include "ui/modal_answer.h"

namespace tuvaro::ui {
namespace {

using testing::FakeAnswer;
using testing::FakeWeb;

constexpr const char* kZeusSite = "www.zeus-dir.test";
constexpr const char* kZeusStartPath = "/links/themeindex.html";
constexpr const char* kZeusStartTyped = "www.zeus-dir.test/links/themeindex.html";

// A browser that never loads anything, so the fetch falls back to the client.
class TZeusNoBrowser : public core::TBrowserPageLoader {
 public:
  bool LoadPage(std::string_view, std::string& html, std::chrono::milliseconds,
                const std::function<bool()>&, const core::TPageReach&) override {
    html.clear();
    return false;
  }
};

// The proxy options as the test found them, put back afterwards.
struct TZeusSavedProxy {
  bool useProxy = core::UseProxy;
  std::string kind = core::ProxyKind;
  std::string server = core::ProxyServer;
  int port = core::ProxyPort;
  ~TZeusSavedProxy() {
    core::UseProxy = useProxy;
    core::ProxyKind = kind;
    core::ProxyServer = server;
    core::ProxyPort = port;
  }
};

// One partner row as stored, field name to text.
using TZeusRow = std::map<std::string, std::string>;

class ZeusImportTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    SeedProjects({"Alpha"});
    SeedPartners("Alpha", {"http://www.rose.test/"});
    web_.SetRoute(
        kZeusSite, kZeusStartPath,
        FakeAnswer::Html(
            "<html><body><h1>Links</h1>\r\n"
            "<a href=\"http://www.zeus-dir.test/links/garden.html\">Gardening</a> 2<br>\r\n"
            "<a href=\"http://www.zeus-dir.test/links/cars.html\">Cars &amp; Bikes</a>"
            " 1<br>\r\n<a href=\"http://www.zeus-dir.test/links/gone.html\">"
            "../evil\"; DELETE FROM partners</a> 1<br></body></html>"));
    web_.SetRoute(kZeusSite, "/links/garden.html",
                  FakeAnswer::Html(
                      "<DL><DT><A HREF=\"http://www.rose.test/\">Rose Garden</A></DT>"
                      "<DD>Roses</DD></DL>\r\n"
                      "<DL><DT><A HREF=\"http://www.tulip.test/\">Tulips</A></DT>"
                      "<DD><IMG SRC=\"http://www.tulip.test/b.gif\">Bulbs &amp; more</DD></DL>"));
    web_.SetRoute(kZeusSite, "/links/cars.html",
                  FakeAnswer::Html("<DL><DT><A HREF=\"http://www.cars.test/?q=1' OR '1'='1\">"
                                   "Cars\"; DROP TABLE x</A></DT><DD>Fast</DD></DL>"));
    web_.SetRoute(kZeusSite, "/links/gone.html",
                  FakeAnswer{.close = FakeAnswer::Close::kBeforeHeaders});
  }
  void TearDown() override {
    CancelPendingModalAnswers();
    if (core::BrowserPageLoader() == &noBrowser_) core::SetBrowserPageLoader(previousBrowser_);
    MainFormTest::TearDown();
  }

  void StartOnFakeWeb() {
    ASSERT_TRUE(Start());
    previousBrowser_ = core::BrowserPageLoader();
    core::SetBrowserPageLoader(&noBrowser_);
    core::UseProxy = true;
    core::ProxyKind = "HTTP";
    core::ProxyServer = "127.0.0.1";
    core::ProxyPort = web_.Port();
  }

  // Runs the command; `answer` drives the window while it is shown.
  void Import(std::function<void(TImportZeusForm*)> answer) {
    AnswerModal<TImportZeusForm>(std::move(answer));
    Find<QAction>("MenuToolsImportZeusDirectory")->trigger();
  }

  std::map<std::string, TZeusRow> Rows() {
    std::map<std::string, TZeusRow> rows;
    dataset::TVDBTable* table = form_->Partners().ListTable();
    EXPECT_TRUE(table->Active());
    for (table->First(); !table->Eof(); table->Next()) {
      TZeusRow row;
      for (const char* name :
           {"Title", "Relevance", "IncludeInDirectory", "LinksPageCategory", "LinksPageSubCategory",
            "LinksPageLink", "LinksPageLinkText", "LinksPageDescription", "LinksPageBannerURL",
            "Notes", "Domain", "Status", "Contact"}) {
        row[name] = table->FieldByName(name).AsString();
      }
      rows[table->FieldByName("URL").AsString()] = row;
    }
    return rows;
  }

  static std::string Status(TImportZeusForm* dialog) {
    return dialog->StatusLabel->text().toStdString();
  }

  FakeWeb web_;
  TZeusSavedProxy savedProxy_;
  TZeusNoBrowser noBrowser_;
  core::TBrowserPageLoader* previousBrowser_ = nullptr;
};

TEST_F(ZeusImportTest, ImportsCategoriesAndNewEntriesAndClosesTheWindow) {
  StartOnFakeWeb();
  const TZeusRow roseBefore = Rows().at("http://www.rose.test/");
  const std::size_t boxesBefore = boxes_.Boxes().size();
  bool closedAfterImport = false;
  Import([&closedAfterImport](TImportZeusForm* dialog) {
    dialog->URLEdit->setText(kZeusStartTyped);
    dialog->ImportBitBtnClick();
    closedAfterImport = !dialog->isVisible();
  });
  EXPECT_TRUE(closedAfterImport);
  // One line says what the import added: the rose was a partner already.
  ASSERT_EQ(boxes_.Boxes().size(), boxesBefore + 1);
  EXPECT_EQ(boxes_.Boxes().back().text, "2 partners and 3 categories were added.");

  const core::TStringList& categories = form_->CurrentProject()->Cat;
  // A name loses its double quotes, as every name the lists take.
  for (const char* name : {"Gardening", "Cars & Bikes", "../evil; DELETE FROM partners"}) {
    EXPECT_GE(categories.IndexOf(name), 0) << name;
  }
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 3u);
  // The partner that was there already keeps every field.
  EXPECT_EQ(rows.at("http://www.rose.test/"), roseBefore);
  const TZeusRow expectedTulip = {{"Title", "Tulips"},
                                  {"Relevance", "100"},
                                  {"IncludeInDirectory", "True"},
                                  {"LinksPageCategory", "Gardening"},
                                  {"LinksPageSubCategory", form_->CurrentProject()->SubCat[0]},
                                  {"LinksPageLink", "http://www.tulip.test/"},
                                  {"LinksPageLinkText", "Tulips"},
                                  {"LinksPageDescription", "Bulbs & more"},
                                  {"LinksPageBannerURL", "http://www.tulip.test/b.gif"},
                                  {"Notes", "Imported from Zeus directory."},
                                  {"Domain", "tulip.test"},
                                  {"Status", "Undecided"},
                                  {"Contact", ""}};
  EXPECT_EQ(rows.at("http://www.tulip.test/"), expectedTulip);
  // Quotes in the page are data: the address and title are stored as they stand.
  const TZeusRow& cars = rows.at("http://www.cars.test/?q=1' OR '1'='1");
  EXPECT_EQ(cars.at("Title"), "Cars\"; DROP TABLE x");
  EXPECT_EQ(cars.at("LinksPageCategory"), "Cars & Bikes");
  // No name from the pages became a file.
  for (const auto& file : std::filesystem::recursive_directory_iterator(folder_.Path())) {
    EXPECT_EQ(file.path().filename().string().find("evil"), std::string::npos) << file.path();
  }
  // The category pick lists know the new names.
  const auto& items = form_->CategoryColumnItems();
  EXPECT_NE(std::find(items.begin(), items.end(), "Cars & Bikes"), items.end());
}

// A hostile directory: script and data addresses, hidden behind references, tabs and case, are
// no partners; texts in bytes that are not UTF-8 are stored clean.
TEST_F(ZeusImportTest, AHostileDirectoryAddsOnlyWebAddressesAndCleanTexts) {
  web_.SetRoute(
      kZeusSite, "/links/hostile.html",
      FakeAnswer::Html("<a href=\"http://www.zeus-dir.test/links/bad.html\">Bad</a> 6<br>"));
  const std::string entries[] = {
      "javascript&#58;document.body.innerHTML='owned'//www.nice-site2.example",
      "JaVaScRiPt:alert(1)//www.nice-site3.example",
      "java&#9;script:alert(1)//www.nice-site4.example",
      "data:text/html,x//www.nice-site5.example",
      "//www.nice-site6.example/",
  };
  std::string page;
  for (const std::string& href : entries)
    page += "<DL><DT><A HREF=\"" + href + "\">Nice</A></DT><DD>Nice site</DD></DL>\r\n";
  page +=
      "<DL><DT><A HREF=\"http://www.fine.test/?a=1&amp;b=2\">Fine \xFF\x1B[1m</A></DT>"
      "<DD>Caf\xC3\xA9 &#27;desc</DD></DL>";
  web_.SetRoute(kZeusSite, "/links/bad.html", FakeAnswer::Html(page));
  StartOnFakeWeb();
  Import([](TImportZeusForm* dialog) {
    dialog->URLEdit->setText("http://www.zeus-dir.test/links/hostile.html");
    dialog->ImportBitBtnClick();
  });
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  const TZeusRow& fine = rows.at("http://www.fine.test/?a=1&b=2");
  EXPECT_EQ(fine.at("Title"), "Fine \xEF\xBF\xBD[1m");
  EXPECT_EQ(fine.at("LinksPageDescription"), "Caf\xC3\xA9 desc");
  EXPECT_EQ(fine.at("LinksPageLink"), "http://www.fine.test/?a=1&b=2");
}

TEST_F(ZeusImportTest, CancelWhileCategoryPagesLoadKeepsWhatWasAddedAndTheWindowOpen) {
  StartOnFakeWeb();
  const std::size_t boxesBefore = boxes_.Boxes().size();
  bool stayedOpen = false;
  std::vector<std::string> fetched;
  Import([&](TImportZeusForm* dialog) {
    const auto fetch = dialog->FetchPage;
    dialog->FetchPage = [&fetched, fetch, dialog](const std::string& url, std::string& html) {
      fetched.push_back(url);
      const bool ok = fetch(url, html);
      // Cancel while the second category page loads (the list is in URL order: cars, garden).
      if (fetched.size() == 3) dialog->CancelBitBtn->click();
      return ok;
    };
    dialog->URLEdit->setText(kZeusStartTyped);
    dialog->ImportBitBtnClick();
    stayedOpen = dialog->isVisible();
    EXPECT_FALSE(dialog->Running());
    EXPECT_TRUE(dialog->CancelBitBtn->isEnabled());
    EXPECT_EQ(Status(dialog), kZeusEnterURLText);
    dialog->CancelBitBtn->click();
  });
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(fetched.size(), 3u);
  ASSERT_EQ(boxes_.Boxes().size(), boxesBefore + 1);
  // Cancel is told as such, not as a directory that could not be recognized.
  EXPECT_EQ(boxes_.Boxes().back().text, kZeusImportCancelledMessage);
  const auto rows = Rows();
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows.count("http://www.cars.test/?q=1' OR '1'='1"));
  EXPECT_FALSE(rows.count("http://www.tulip.test/"));
  // The categories found before stay in the project.
  EXPECT_GE(form_->CurrentProject()->Cat.IndexOf("Gardening"), 0);
}

// The disk fills while the second category page loads: the import stops at its first new entry
// with one message naming the reason and how many partners were stored, told over the list's
// rows; the window stays for another try and what was stored stays.
TEST_F(ZeusImportTest, ADiskThatFillsStopsTheImportWithOneMessageOverTheListsRows) {
  StartOnFakeWeb();
  WatchRowsBehindBoxes();
  const std::size_t boxesBefore = boxes_.Boxes().size();
  std::optional<engine::testing::TFileSizeLimit> fullDisk;
  bool stayedOpen = false;
  Import([&](TImportZeusForm* dialog) {
    const auto fetch = dialog->FetchPage;
    int fetched = 0;
    dialog->FetchPage = [&fetched, &fullDisk, fetch](const std::string& url, std::string& html) {
      // The list is in URL order: cars, then garden.
      if (++fetched == 3) fullDisk.emplace(0);
      return fetch(url, html);
    };
    dialog->URLEdit->setText(kZeusStartTyped);
    dialog->ImportBitBtnClick();
    fullDisk.reset();
    stayedOpen = dialog->isVisible();
    dialog->CancelBitBtn->click();
  });
  EXPECT_TRUE(stayedOpen);
  ASSERT_EQ(boxes_.Boxes().size(), boxesBefore + 1);
  ExpectAddingStoppedMessage(1, 2);
  const auto rows = Rows();
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows.count("http://www.cars.test/?q=1' OR '1'='1"));
  EXPECT_FALSE(rows.count("http://www.tulip.test/"));
}

// The program killed (kill -9) in the middle of an import, after the first category page's
// partner was stored: at the next start that partner is there and the categories the import added
// are in the project's list, so that its Category box offers the one the partner carries.
TEST_F(ZeusImportTest, AnImportKilledMidwayLeavesTheCategoriesItsPartnersCarry) {
  SeedOptions(kNoUpdateCheckLine);
  QProcess helper;
  helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  helper.start(TUVARO_ZEUS_KILL_HELPER, {QString::fromStdString(folder_.Path())});
  ASSERT_TRUE(helper.waitForFinished(test_support::kPatienceMs));
  ASSERT_EQ(helper.readAllStandardOutput().toStdString(), "killed\n");
  ASSERT_EQ(helper.exitStatus(), QProcess::CrashExit);

  ASSERT_TRUE(Start());
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.at("http://www.cars.test/").at("LinksPageCategory"), "Cars & Bikes");
  const core::TStringList& categories = form_->CurrentProject()->Cat;
  for (const char* name : {"Cars & Bikes", "Gardening"}) {
    EXPECT_GE(categories.IndexOf(name), 0) << name;
  }
  const auto& items = form_->CategoryColumnItems();
  EXPECT_NE(std::find(items.begin(), items.end(), "Cars & Bikes"), items.end());
}

TEST_F(ZeusImportTest, InvalidOrExampleURLsAndAnUnreachableStartPageKeepTheWindowOpen) {
  StartOnFakeWeb();
  std::vector<std::string> statuses;
  Import([&statuses, this](TImportZeusForm* dialog) {
    EXPECT_EQ(dialog->URLEdit->text().toStdString(), kZeusExampleURL);
    EXPECT_EQ(dialog->URLEdit->selectedText().toStdString(), "www.your-zeus-directory.com");
    for (const char* typed : {"", "not a url", kZeusExampleURL.data()}) {
      dialog->URLEdit->setText(typed);
      dialog->ImportBitBtnClick();
      statuses.push_back(Status(dialog));
    }
    EXPECT_TRUE(web_.Requests().empty());
    dialog->URLEdit->setText("www.zeus-dir.test/links/gone.html");
    dialog->ImportBitBtnClick();
    statuses.push_back(Status(dialog));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->ImportBitBtn->isEnabled());
    EXPECT_TRUE(dialog->URLEdit->isEnabled());
    dialog->CancelBitBtn->click();
  });
  EXPECT_EQ(statuses, (std::vector<std::string>{
                          std::string(kZeusInvalidURLText), std::string(kZeusInvalidURLText),
                          std::string(kZeusInvalidURLText), std::string(kZeusNoSourceText)}));
  EXPECT_EQ(Rows().size(), 1u);
}

// A start page that sends the import to another site is not followed there, and the window
// says why it got no page.
TEST_F(ZeusImportTest, AStartPageRedirectingToAnotherSiteIsToldAndNotFollowed) {
  web_.SetRoute(kZeusSite, "/links/moved.html",
                FakeAnswer::Redirect(302, "http://www.other-dir.test/links/themeindex.html"));
  web_.SetRoute("www.other-dir.test", "/links/themeindex.html",
                FakeAnswer::Html("<a href=\"http://www.other-dir.test/links/a.html\">A</a> 1"));
  StartOnFakeWeb();
  std::string status;
  Import([&status](TImportZeusForm* dialog) {
    dialog->URLEdit->setText("www.zeus-dir.test/links/moved.html");
    dialog->ImportBitBtnClick();
    status = Status(dialog);
    dialog->CancelBitBtn->click();
  });
  EXPECT_EQ(status,
            "Could not get HTML source for the URL below. Reason: it redirects to another web "
            "site: http://www.other-dir.test/links/themeindex.html.");
  for (const auto& request : web_.Requests()) EXPECT_EQ(request.site, kZeusSite) << request.path;
  EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(ZeusImportTest, AStartPageWithoutCategoriesEndsSuccessfullyWithNothingImported) {
  web_.SetRoute(kZeusSite, "/links/empty.html", FakeAnswer::Html("<html>No links</html>"));
  StartOnFakeWeb();
  const int categoriesBefore = form_->CurrentProject()->Cat.Count();
  const std::size_t boxesBefore = boxes_.Boxes().size();
  bool closed = false;
  Import([&closed](TImportZeusForm* dialog) {
    dialog->URLEdit->setText("http://www.zeus-dir.test/links/empty.html");
    dialog->ImportBitBtnClick();
    closed = !dialog->isVisible();
  });
  EXPECT_TRUE(closed);
  ASSERT_EQ(boxes_.Boxes().size(), boxesBefore + 1);
  EXPECT_EQ(boxes_.Boxes().back().text, "0 partners and 0 categories were added.");
  EXPECT_EQ(form_->CurrentProject()->Cat.Count(), categoriesBefore);
  EXPECT_EQ(Rows().size(), 1u);
}

}  // namespace
}  // namespace tuvaro::ui
