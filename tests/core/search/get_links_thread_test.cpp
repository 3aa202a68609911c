#include "core/search/get_links_thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/options/options.h"
#include "core/web/browser_page_loader.h"
#include "core/web/http_client.h"
#include "support/fake_web.h"
#include "support/worker_fixtures.h"

namespace tuvaro::core {
namespace {

using ::testing::ElementsAre;
using testing::FakeAnswer;
using testing::FakeWeb;
using testing::ProxyThroughFakeWeb;
using testing::RunAsOwner;
using namespace std::chrono_literals;

constexpr char kResultPageURL[] = "http://search.test/find?q=widgets";

// How long a worker told to stop may take in all. Under AddressSanitizer freeing the
// hundreds of thousands of addresses already harvested alone takes over a second on a loaded
// machine; the one-second bound on stopping holds for the real build.
#ifdef __SANITIZE_ADDRESS__
constexpr auto kStopAllowance = 5s;
#else
constexpr auto kStopAllowance = 2s;
#endif

// A search-engine result page: navigation, stylesheets and images, the project's own site, a
// competitor, a duplicate, a portal and four partner sites.
constexpr char kResultPage[] = R"(<html><head><title>Results</title>
<link rel="stylesheet" href="http://search.test/style.css">
<script type="text/javascript">var next = "http://tracker.test/x.htm";</script></head><body>
<a href="/find?q=widgets&page=2">Next</a> <a href="settings.htm">Settings</a>
<div class="r"><a href="http://www.partner-b.test/widgets.htm?ref=search">Widgets B</a>
  <cite>www.partner-b.test/widgets.htm</cite></div>
<div class="r"><a href="https://www.partner-a.test">Partner A</a></div>
<div class="r"><a href="http://www.mysite.test/">My own site</a></div>
<div class="r"><a href="http://blog.rival.test/post.htm">A competitor</a></div>
<div class="r"><a href="http://www.partner-c.test/links.php?u=http://www.mysite.test/">Us</a></div>
<div class="r"><a href="http://www.partner-d.test/logo.gif">Image</a></div>
<div class="r"><a href="http://www.partner-b.test/widgets.htm">Again</a></div>
<div class="r"><a href="http://www.dmoz.test/Shopping/">Directory</a></div>
<div class="r"><a href="HTTP://WWW.PARTNER-E.TEST">Partner E</a></div>
</body></html>)";

class GetLinksThreadTest : public ::testing::Test {
 protected:
  GetLinksThreadTest() : proxy_(web_) {
    project_.URL = "http://www.mysite.test/";
    project_.C.Add("http://www.rival.test/");
  }

  std::vector<std::string> Harvest(GetLinksThread& worker) {
    EXPECT_TRUE(worker.Prepare(&project_, kResultPageURL));
    RunAsOwner(worker, 10s);
    return {worker.GetLinks().begin(), worker.GetLinks().end()};
  }

  FakeWeb web_;
  ProxyThroughFakeWeb proxy_;
  TProject project_{"Widgets"};
};

TEST_F(GetLinksThreadTest, HarvestsTheOtherSitesOfAResultPage) {
  web_.SetRoute("search.test", "/find", FakeAnswer::Html(kResultPage));
  GetLinksThread worker;

  EXPECT_THAT(
      Harvest(worker),
      ElementsAre("http://www.partner-b.test/widgets.htm", "http://www.partner-c.test/links.php",
                  "http://www.partner-e.test/", "https://www.partner-a.test/"));
  EXPECT_TRUE(worker.Succeeded());
  const std::vector<testing::RecordedRequest> requests = web_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].viaProxy);
  EXPECT_EQ(requests[0].path, "/find?q=widgets");
}

TEST_F(GetLinksThreadTest, APageThatCannotBeReadFailsWithoutLinks) {
  web_.SetRoute("search.test", "/find", FakeAnswer::Text(404, "gone"));
  GetLinksThread worker;

  EXPECT_THAT(Harvest(worker), ElementsAre());
  EXPECT_FALSE(worker.Succeeded());
  EXPECT_EQ(web_.Requests().size(), 1u);  // a 404 is not asked again
}

TEST_F(GetLinksThreadTest, ASwitchedOffSearchEngineSucceedsWithoutFetching) {
  SearchEngineConnectModes[0] = "search.test,Do not use this search engine";
  web_.SetRoute("search.test", "/find", FakeAnswer::Html(kResultPage));
  GetLinksThread worker;

  EXPECT_THAT(Harvest(worker), ElementsAre());
  EXPECT_TRUE(worker.Succeeded());
  EXPECT_TRUE(web_.Requests().empty());
}

TEST_F(GetLinksThreadTest, TheOwnersStopEndsASlowPageWithoutLinks) {
  web_.SetRoute("search.test", "/find", {.body = kResultPage, .delay = 10s});
  GetLinksThread worker;
  ASSERT_TRUE(worker.Prepare(&project_, kResultPageURL));

  EXPECT_LT(RunAsOwner(worker, 200ms), 5s);
  EXPECT_FALSE(worker.Succeeded());
  EXPECT_TRUE(worker.GetLinks().empty());
}

TEST_F(GetLinksThreadTest, TheOwnersStopEndsTheHarvestOfAHugePage) {
  // Addresses separated by commas alone, as many as the body cap lets through.
  std::string page;
  for (int i = 0; page.size() + 32 < THTTPClient::kMaxBodyBytes; ++i) {
    page += "http://www.a" + std::to_string(i) + ".com/,";
  }
  web_.SetRoute("search.test", "/find", FakeAnswer::Html(page));
  GetLinksThread worker;
  ASSERT_TRUE(worker.Prepare(&project_, kResultPageURL));

  // The page arrives in a few milliseconds and its harvest takes over a second even on a fast
  // machine: a stop after 200 ms falls inside the harvest (and still ends the worker in time if the
  // download is slow).
  EXPECT_LT(RunAsOwner(worker, 200ms), kStopAllowance);
  EXPECT_FALSE(worker.Succeeded());
  EXPECT_TRUE(worker.GetLinks().empty());
}

// Stands in for the off-screen browser: answers every page with one text and records the addresses.
class TRecordingBrowser : public TBrowserPageLoader {
 public:
  explicit TRecordingBrowser(std::string page) : page_(std::move(page)) {
    SetBrowserPageLoader(this);
  }
  ~TRecordingBrowser() override { SetBrowserPageLoader(nullptr); }

  bool LoadPage(std::string_view url, std::string& html, std::chrono::milliseconds,
                const std::function<bool()>&, const TPageReach&) override {
    loaded_.emplace_back(url);
    html = page_;
    return true;
  }
  const std::vector<std::string>& Loaded() const { return loaded_; }

 private:
  std::string page_;
  std::vector<std::string> loaded_;
};

TEST_F(GetLinksThreadTest, ReadsThroughTheBrowserWhenTheModeSaysSoOrTheClientFails) {
  TRecordingBrowser browser("<a href=\"http://www.partner-f.test/\">F</a>");
  web_.SetRoute("search.test", "/find", FakeAnswer::Text(403, "no robots"));
  GetLinksThread fallback;
  EXPECT_THAT(Harvest(fallback), ElementsAre("http://www.partner-f.test/"));
  EXPECT_TRUE(fallback.Succeeded());

  web_.ClearRequests();
  SearchEngineConnectModes[0] = "search.test,Use internal web browser";
  GetLinksThread browserOnly;
  EXPECT_THAT(Harvest(browserOnly), ElementsAre("http://www.partner-f.test/"));
  EXPECT_TRUE(web_.Requests().empty());
  EXPECT_THAT(browser.Loaded(), ElementsAre(kResultPageURL, kResultPageURL));
}

TEST_F(GetLinksThreadTest, PrepareNeedsAProjectAndAnAddress) {
  GetLinksThread worker;
  EXPECT_FALSE(worker.Prepare(nullptr, kResultPageURL));
  EXPECT_FALSE(worker.Prepare(&project_, ""));
}

// The user's links page is read on the site he typed only: a redirect within it is followed, one
// to another site is not, nothing goes there, and the reason is kept for the message he reads.
TEST_F(GetLinksThreadTest, ALinksPageBoundToItsSiteIsReadThereOnly) {
  web_.SetRoute("www.mylinks.test", "/links.htm",
                FakeAnswer::Html("<a href=\"http://www.partner-b.test/\">B</a>"));
  web_.SetRoute("www.mylinks.test", "/old.htm", FakeAnswer::Redirect(301, "/links.htm"));
  web_.SetRoute("www.mylinks.test", "/moved.htm",
                FakeAnswer::Redirect(302, "http://www.other-links.test/links.htm"));
  web_.SetRoute("www.other-links.test", "/links.htm",
                FakeAnswer::Html("<a href=\"http://www.partner-c.test/\">C</a>"));
  const TPageReach ownSite = TPageReach::OneSite("http://www.mylinks.test:80");

  GetLinksThread within;
  ASSERT_TRUE(within.Prepare(&project_, "http://www.mylinks.test/old.htm", ownSite));
  RunAsOwner(within, 10s);
  EXPECT_TRUE(within.PageRead());
  EXPECT_THAT(std::vector<std::string>(within.GetLinks().begin(), within.GetLinks().end()),
              ElementsAre("http://www.partner-b.test/"));

  GetLinksThread away;
  ASSERT_TRUE(away.Prepare(&project_, "http://www.mylinks.test/moved.htm", ownSite));
  RunAsOwner(away, 10s);
  EXPECT_FALSE(away.PageRead());
  EXPECT_TRUE(away.GetLinks().empty());
  EXPECT_EQ(away.FailureReason(),
            "it redirects to another web site: http://www.other-links.test/links.htm");

  GetLinksThread offSite;
  ASSERT_TRUE(offSite.Prepare(&project_, "http://www.other-links.test/links.htm", ownSite));
  RunAsOwner(offSite, 10s);
  EXPECT_FALSE(offSite.PageRead());
  for (const auto& request : web_.Requests()) EXPECT_NE(request.site, "www.other-links.test");
}

// A result page that redirects to the user's router is not read there.
TEST_F(GetLinksThreadTest, AResultPageNeverLeadsToTheUsersNetwork) {
  web_.SetRoute("search.test", "/find",
                FakeAnswer::Redirect(302, "http://192.168.1.1/admin/links.html"));
  GetLinksThread worker;
  EXPECT_TRUE(Harvest(worker).empty());
  EXPECT_FALSE(worker.PageRead());
  EXPECT_NE(worker.FailureReason().find("local network"), std::string::npos);
  for (const auto& request : web_.Requests()) EXPECT_EQ(request.site, "search.test");
}

}  // namespace
}  // namespace tuvaro::core
