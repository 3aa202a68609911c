/*
 * Analyses partner sites served by a fake web and checks the title, relevance, mail addresses and
 * other facts a worker gathers from the root page, the robots rules and a contact page. The
 * fixture sets up one partner site and one project; Prepare takes what the worker needs from them,
 * a run follows, and the getters are read at the end. The recorded requests matter as much as the
 * results, since several tests prove that an address was not contacted at all. Other tests cover
 * redirects to local addresses, slow or absent sites and workers running side by side.
 */
#include "core/search/get_link_information_thread.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/search/check_link_thread.h"
#include "core/search/get_links_thread.h"
#include "support/arrival_counter.h"
#include "support/fake_web.h"
#include "support/public_stand_in.h"
#include "support/worker_fixtures.h"

namespace tuvaro::core {
namespace {

using testing::FakeAnswer;
using testing::FakeWeb;
using testing::ProxyThroughFakeWeb;
using testing::RecordedRequest;
using testing::RunAsOwner;
using namespace std::chrono_literals;

constexpr char kPartnerA[] = "www.partner-a.test";

// The three links test the choice of the contact page: the first lies under the path barred by the
// robots rules, the second is relative and allowed, the third leads to another site.
constexpr char kHomePage[] = R"(<html><head><title>Blue widgets</title>
<meta name="keywords" content="blue widgets widgets">
<meta name="description" content="All about &quot;blue&quot; widgets">
</head><body><p>blue widgets are great</p>
<a href="/private/contact.htm">Staff</a> <a href="about.htm">About us</a>
<a href="http://www.elsewhere.test/contact.htm">Elsewhere</a></body></html>)";

class GetLinkInformationThreadTest : public ::testing::Test {
 protected:
  GetLinkInformationThreadTest() : proxy_(web_) {
    project_.URL = "http://www.mysite.test/";
    project_.K.Add("blue widgets~1");
    web_.SetRoute(kPartnerA, "/", FakeAnswer::Html(kHomePage));
    web_.SetRoute(kPartnerA, "/robots.txt",
                  FakeAnswer::Text(200, "User-agent: *\nDisallow: /private\n"));
    // Holds an address of its own, so a worker that ignored the robots rules would show it in the
    // result.
    web_.SetRoute(kPartnerA, "/private/contact.htm", FakeAnswer::Html("secret@partner-a.test"));
    // The @ is written as the entity &#64; and the address stands inside a tag, so it is found
    // only if the markup is decoded first.
    web_.SetRoute(kPartnerA, "/about.htm",
                  FakeAnswer::Html("Write to <b>sales&#64;partner-a.test</b>"));
    web_.SetRoute("www.elsewhere.test", "/contact.htm", FakeAnswer::Html("x@elsewhere.test"));
  }

  // Compares site and path exactly; a recorded path that carries a query does not match the bare
  // path.
  bool Requested(std::string_view site, std::string_view path) {
    const std::vector<RecordedRequest> requests = web_.Requests();
    return std::any_of(requests.begin(), requests.end(), [&](const RecordedRequest& request) {
      return request.site == site && request.path == path;
    });
  }

  FakeWeb web_;
  ProxyThroughFakeWeb proxy_;
  TProject project_{"Widgets"};
};

TEST_F(GetLinkInformationThreadTest, AnalysesAPartnerSite) {
  GetLinkInformationThread worker;
  // With both flags off the worker does the full analysis: robots rules, contact page, relevance
  // and mail addresses.
  ASSERT_TRUE(worker.Prepare(&project_, "http://www.partner-a.test/", false, false));
  RunAsOwner(worker, 10s);

  EXPECT_TRUE(worker.Succeeded());
  EXPECT_EQ(worker.GetTitle(), "Blue widgets");
  // The blanks of the meta tag become commas and the repeated word is kept.
  EXPECT_EQ(worker.GetKeywords(), "blue,widgets,widgets");
  // The &quot; entities around "blue" leave no trace in the description.
  EXPECT_EQ(worker.GetDescription(), "All about blue widgets");
  // All five sources (shares 5, 40, 20, 5, 30): title and description score 20, the page 20 + 10,
  // the keywords (no blank between the words) 0: (8 + 1 + 9) * 2.
  EXPECT_EQ(worker.GetRelevance(), 36);
  EXPECT_EQ(worker.GetEmailAddresses(), "sales@partner-a.test");
  EXPECT_EQ(worker.GetDomain(), "partner-a.test");
  // Neither the page nor the project names a category here, so these two texts are what a worker
  // reports without one.
  EXPECT_EQ(worker.GetCategory(), "General");
  EXPECT_EQ(worker.GetSubcategory(), "No sub category");
  EXPECT_EQ(worker.GetTimestamp().size(), 14u);
  // The robots rules bar /private; contact pages of other sites are never read.
  EXPECT_TRUE(Requested(kPartnerA, "/robots.txt"));
  EXPECT_FALSE(Requested(kPartnerA, "/private/contact.htm"));
  EXPECT_FALSE(Requested("www.elsewhere.test", "/contact.htm"));
}

// A public site that redirects its home page and its robots rules to the user's own machine shows
// nothing of what is there: through a proxy the local addresses are refused by name, without one
// where the client connects.
TEST_F(GetLinkInformationThreadTest, ARedirectToTheUsersMachineReadsNothingThere) {
  // The local machine is played by web_ itself, so a request that got through to it would be
  // recorded there.
  const std::string local = "http://127.0.0.1:" + std::to_string(web_.Port());
  web_.SetRoute(FakeWeb::kDefaultSite, "/admin.htm",
                FakeAnswer::Html("<title>Router admin</title>admin@router.test"));
  web_.SetRoute("www.partner-b.test", "/", FakeAnswer::Redirect(302, local + "/admin.htm"));
  web_.SetRoute("www.partner-b.test", "/robots.txt",
                FakeAnswer::Redirect(302, "http://[::1]:" + std::to_string(web_.Port()) + "/"));
  GetLinkInformationThread viaProxy;
  ASSERT_TRUE(viaProxy.Prepare(&project_, "http://www.partner-b.test/", false, false));
  RunAsOwner(viaProxy, 10s);
  // Only the local page's title is ruled out; what the worker shows in its place is left open.
  EXPECT_NE(viaProxy.GetTitle(), "Router admin");
  for (const RecordedRequest& request : web_.Requests())
    EXPECT_EQ(request.site, "www.partner-b.test") << request.path;

  // From here on the workers connect directly, so the refusal has to come from the client and no
  // longer from the check by name.
  testing::ProxyOptions direct(false, "", "", 0);
  testing::PublicStandIn site;
  // Listens on a port of its own, so that a connection caused by the robots redirect is counted
  // apart from the requests web_ records.
  testing::ArrivalCounter v6(AF_INET6);
  site.web.SetRoute(FakeWeb::kDefaultSite, "/", FakeAnswer::Redirect(302, local + "/admin.htm"));
  site.web.SetRoute(FakeWeb::kDefaultSite, "/robots.txt",
                    FakeAnswer::Redirect(302, "http://[::1]:" + v6.Port() + "/robots.txt"));
  // The run through the proxy left requests behind, which would make the check for an empty list
  // below fail.
  web_.ClearRequests();
  GetLinkInformationThread worker;
  ASSERT_TRUE(worker.Prepare(&project_, site.web.Url("/"), false, false));
  RunAsOwner(worker, 10s);
  EXPECT_NE(worker.GetTitle(), "Router admin");
  EXPECT_TRUE(web_.Requests().empty());
  EXPECT_EQ(v6.Arrivals(), 0);
}

// A site the user typed may be on his own network and is analysed there; the same address found
// on a public page is not asked for anything, with a proxy or without one.
TEST_F(GetLinkInformationThreadTest, ALocalAddressIsAnalysedWhenTypedAndNeverWhenFoundInPublic) {
  // A second web for the direct cases: it is reached by its own port, while web_ answers as the
  // proxy.
  FakeWeb local;
  for (FakeWeb* web : {&web_, &local})
    web->SetRoute(FakeWeb::kDefaultSite, "/", FakeAnswer::Html(kHomePage));
  struct Case {
    bool viaProxy;
    bool foundOnPublicPage;
  };
  for (const Case c :
       {Case{true, false}, Case{true, true}, Case{false, false}, Case{false, true}}) {
    SCOPED_TRACE(std::string(c.viaProxy ? "proxy, " : "direct, ") +
                 (c.foundOnPublicPage ? "found on a public page" : "typed"));
    // Being optional and local to the loop body, the direct setting covers one case only; a
    // proxied case leaves it empty and keeps the fixture's proxy.
    std::optional<testing::ProxyOptions> direct;
    if (!c.viaProxy) direct.emplace(false, "", "", 0);
    FakeWeb& site = c.viaProxy ? web_ : local;
    // Both webs serve two cases each, so the requests of the case before must go first.
    site.ClearRequests();
    // The proxy is given the plain name and answers for it; a direct connection needs the port on
    // which the local web listens.
    const std::string address =
        c.viaProxy ? "http://localhost/" : "http://localhost:" + std::to_string(local.Port()) + "/";
    GetLinkInformationThread worker;
    // A default TPageReach stands for a typed address. Prepare accepts the address in all four
    // cases; the refusal shows only in the run.
    ASSERT_TRUE(
        worker.Prepare(&project_, address, false, false,
                       c.foundOnPublicPage ? TPageReach::FoundOnPublicPage() : TPageReach{}));
    RunAsOwner(worker, 10s);
    // Compares two truth values: the title must be read for a typed address and must not be for a
    // found one.
    EXPECT_EQ(worker.GetTitle() == "Blue widgets", !c.foundOnPublicPage);
    EXPECT_EQ(site.Requests().empty(), c.foundOnPublicPage);
  }
}

TEST_F(GetLinkInformationThreadTest, ReadsOnlyTheCopiesTakenInPrepare) {
  // A copy on the heap can be freed between Prepare and the run. The relevance is 36, as with a
  // living project, which shows that the keywords were taken over in time.
  auto project = std::make_unique<TProject>(project_);
  GetLinkInformationThread worker;
  ASSERT_TRUE(worker.Prepare(project.get(), "http://www.partner-a.test/", false, false));
  project.reset();  // the owner may change or free its project while the worker runs
  RunAsOwner(worker, 10s);

  EXPECT_TRUE(worker.Succeeded());
  EXPECT_EQ(worker.GetRelevance(), 36);
}

TEST_F(GetLinkInformationThreadTest, NeverHangsOnASlowSite) {
  web_.SetRoute("www.slow.test", "/", {.body = kHomePage, .delay = 20s});
  GetLinkInformationThread worker;
  ASSERT_TRUE(worker.Prepare(&project_, "http://www.slow.test/", false, false));

  // The owner stops the worker after 300 ms. The whole run must then stay under 5 s, although the
  // page would take 20 s to arrive.
  EXPECT_LT(RunAsOwner(worker, 300ms), 5s);
  EXPECT_FALSE(worker.Succeeded());
  EXPECT_EQ(worker.GetTitle(), "slow.test");
}

TEST_F(GetLinkInformationThreadTest, AMissingSiteFails) {
  GetLinkInformationThread worker;
  // No route is set for this path, so the site exists but the page does not.
  ASSERT_TRUE(worker.Prepare(&project_, "http://www.partner-a.test/gone.htm", false, false));
  RunAsOwner(worker, 10s);
  EXPECT_FALSE(worker.Succeeded());
  EXPECT_EQ(worker.GetDescription(), "partner-a.test");
}

TEST_F(GetLinkInformationThreadTest, RootOnlyAndInfoOnlyReadTheRootPageAlone) {
  GetLinkInformationThread worker;
  // With both flags on, /deep/page.htm is cut back to "/" before anything is fetched.
  ASSERT_TRUE(worker.Prepare(&project_, "http://www.partner-a.test/deep/page.htm", true, true));
  RunAsOwner(worker, 10s);

  EXPECT_TRUE(worker.Succeeded());
  EXPECT_EQ(worker.GetTitle(), "Blue widgets");
  // Relevance and mail addresses stay at 0 and empty, although the same root page scores 36 in a
  // full analysis.
  EXPECT_EQ(worker.GetRelevance(), 0);
  EXPECT_EQ(worker.GetEmailAddresses(), "");
  // One request in all: neither the robots rules nor a contact page was asked for.
  ASSERT_EQ(web_.Requests().size(), 1u);
  EXPECT_EQ(web_.Requests()[0].path, "/");
}

TEST_F(GetLinkInformationThreadTest, RunsAtOnceWithOtherWorkersOnOneProject) {
  const std::vector<std::string> sites = {"www.partner-b.test", "www.partner-c.test",
                                          "www.partner-d.test"};
  for (const std::string& site : sites) {
    // These sites get no route for robots.txt, and the analysis is still expected to reach their
    // about page.
    web_.SetRoute(site, "/", FakeAnswer::Html(kHomePage));
    web_.SetRoute(site, "/about.htm", FakeAnswer::Html("info@" + site.substr(4)));
  }
  web_.SetRoute("search.test", "/find",
                FakeAnswer::Html("<a href=\"http://www.partner-b.test/\">"));
  std::vector<std::unique_ptr<GetLinkInformationThread>> analyses;
  for (const std::string& site : sites) {
    analyses.push_back(std::make_unique<GetLinkInformationThread>());
    ASSERT_TRUE(analyses.back()->Prepare(&project_, "http://" + site + "/", false, false));
  }
  TCheckLinkThread check;
  // The field name LinksBackURL makes this a check for a link back, not just for a page that
  // answers.
  ASSERT_TRUE(check.Prepare("1", "http://www.partner-a.test/", "LinksBackURL", &project_));
  GetLinksThread harvest;
  ASSERT_TRUE(harvest.Prepare(&project_, "http://search.test/find?q=x"));

  // All the workers are started before the first wait, so that they overlap. RunAsOwner then only
  // sees each one to its end.
  for (auto& analysis : analyses) analysis->Resume();
  check.Resume();
  harvest.Resume();
  for (auto& analysis : analyses) RunAsOwner(*analysis, 10s);
  RunAsOwner(check, 10s);
  RunAsOwner(harvest, 10s);

  for (size_t i = 0; i < sites.size(); ++i) {
    EXPECT_TRUE(analyses[i]->Succeeded());
    EXPECT_EQ(analyses[i]->GetEmailAddresses(), "info@" + sites[i].substr(4));
    EXPECT_EQ(analyses[i]->GetRelevance(), 36);
  }
  EXPECT_TRUE(check.Succeeded());
  EXPECT_EQ(check.GetStatus(), 1);  // partner a does not link to the project's site
  EXPECT_EQ(harvest.GetLinks().size(), 1u);
}

// A null project or an empty address is turned down by Prepare, and the worker is not started.
TEST_F(GetLinkInformationThreadTest, PrepareNeedsAProjectAndAnAddress) {
  GetLinkInformationThread worker;
  EXPECT_FALSE(worker.Prepare(nullptr, "http://www.partner-a.test/", false, false));
  EXPECT_FALSE(worker.Prepare(&project_, "", false, false));
}

}  // namespace
}  // namespace tuvaro::core
