#include "core/qt/browser_service.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <string>
#include <thread>

#include "support/fake_web.h"
#include "support/patience.h"
#include "support/qt_application.h"

// Chromium inside Qt WebEngine frees some objects through a base of another size and keeps some
// for the process's life; AddressSanitizer reports both from inside the libraries. That check is
// off for this executable, and leaks from those libraries are not ours.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt6WebEngineCore\nleak:libfontconfig\nleak:libudev\n";
}

namespace tuvaro::core {
namespace {

using testing::FakeAnswer;
using testing::FakeWeb;

constexpr char kScriptedPage[] =
    "<html><head><title>t</title></head><body><p id=x>before</p>"
    "<script>document.getElementById('x').textContent = 'written by script';</script>"
    "</body></html>";

// Chromium starts once per process, so every test shares the process's one application.
class TBrowserServiceTest : public ::testing::Test {
 protected:
  TBrowserServiceTest() { test_support::TestApplication(); }
};

TEST_F(TBrowserServiceTest, LoadsAPageWithItsScriptsOnTheGuiThread) {
  FakeWeb web;
  web.SetRoute(FakeWeb::kDefaultSite, "/", FakeAnswer::Html(kScriptedPage));
  TBrowserService service;
  ASSERT_EQ(BrowserPageLoader(), &service);
  std::string html;
  ASSERT_TRUE(service.LoadPage(web.Url("/"), html, test_support::kPatience, {}));
  EXPECT_NE(html.find("written by script"), std::string::npos) << html;
  ASSERT_FALSE(web.Requests().empty());
  EXPECT_EQ(web.Requests()[0].Header("User-Agent"),
            "Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 5.0)");

  EXPECT_FALSE(service.LoadPage("file:///etc/passwd", html, std::chrono::seconds(5), {}));
  EXPECT_EQ(html, "");
}

TEST_F(TBrowserServiceTest, ServesAWorkerWhileTheGuiThreadPolls) {
  FakeWeb web;
  web.SetRoute(FakeWeb::kDefaultSite, "/", FakeAnswer::Html(kScriptedPage));
  TBrowserService service;
  std::string html;
  std::atomic<bool> done = false;
  bool loaded = false;
  std::thread worker([&] {
    loaded = BrowserPageLoader()->LoadPage(web.Url("/"), html, test_support::kPatience, {});
    done = true;
  });
  while (!done) {  // the owner's polling loop
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  worker.join();
  EXPECT_TRUE(loaded);
  EXPECT_NE(html.find("written by script"), std::string::npos);
}

TEST_F(TBrowserServiceTest, GivesUpAPageThatNeverFinishes) {
  FakeWeb web;
  web.SetRoute(FakeWeb::kDefaultSite, "/", {.body = "late", .delay = std::chrono::seconds(30)});
  TBrowserService service;
  std::string html;
  EXPECT_FALSE(service.LoadPage(web.Url("/"), html, std::chrono::milliseconds(500), {}));
  EXPECT_EQ(html, "");
}

// A directory page shows a banner of every listed site; the document is all that is read back, so
// pictures that are slow to come (or never come) must not hold the load until its time-out.
TEST_F(TBrowserServiceTest, PicturesOfAPageAreNotWaitedFor) {
  FakeWeb web;
  web.SetRoute(FakeWeb::kDefaultSite, "/",
               FakeAnswer::Html("<html><body><img src=\"/banner.gif\">listed</body></html>"));
  web.SetRoute(FakeWeb::kDefaultSite, "/banner.gif",
               {.body = "GIF89a", .delay = 2 * test_support::kPatience});
  TBrowserService service;
  std::string html;
  ASSERT_TRUE(service.LoadPage(web.Url("/"), html, test_support::kPatience, {}));
  EXPECT_NE(html.find("listed"), std::string::npos) << html;
  for (const auto& request : web.Requests())
    EXPECT_EQ(request.target.find("banner"), std::string::npos);
}

TEST_F(TBrowserServiceTest, MayBeDestroyedWhileAPageStillLoads) {
  FakeWeb web;
  web.SetRoute(FakeWeb::kDefaultSite, "/", {.body = "late", .delay = std::chrono::seconds(30)});
  // Qt reports a page that outlives its profile with a warning and then uses freed memory.
  static std::atomic<bool> pageOutlivedProfile = false;
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        if (message.contains("still not deleted")) pageOutlivedProfile = true;
      });
  std::string html;
  {
    TBrowserService service;
    EXPECT_FALSE(
        service.LoadPage(web.Url("/"), html, std::chrono::seconds(30), [] { return true; }));
  }
  qInstallMessageHandler(previous);
  EXPECT_FALSE(pageOutlivedProfile);
  EXPECT_EQ(BrowserPageLoader(), nullptr);
  TBrowserService again;  // the browser still works afterwards
  web.SetRoute(FakeWeb::kDefaultSite, "/", FakeAnswer::Html(kScriptedPage));
  EXPECT_TRUE(again.LoadPage(web.Url("/"), html, test_support::kPatience, {}));
}

}  // namespace
}  // namespace tuvaro::core
