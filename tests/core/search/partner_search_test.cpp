#include "core/search/partner_search.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/constants.h"
#include "core/options/options.h"
#include "core/project/project.h"
#include "core/search/get_link_information_thread.h"
#include "core/search/get_links_thread.h"
#include "core/text/text_utilities.h"
#include "platform/abort.h"
#include "support/arrival_counter.h"
#include "support/fake_web.h"
#include "support/patience.h"
#include "support/public_stand_in.h"
#include "support/worker_fixtures.h"

namespace tuvaro::core {
namespace {

using testing::FakeAnswer;
using testing::FakeWeb;
using testing::ProxyThroughFakeWeb;
using testing::RecordedRequest;
using namespace std::chrono_literals;

constexpr char kPartnerSearchQuery[] = "http://search.test/find?q=widgets";

constexpr char kRelevantPage[] = R"(<html><head><title>Blue widgets</title>
<meta name="description" content="All about blue widgets"></head>
<body><p>blue widgets are great</p> info@partner-a.test</body></html>)";

// Navigation, a site about widgets, one about nothing, a known partner, an excluded site, a dead
// site and hostile addresses.
constexpr char kPartnerSearchResultPage[] = R"page(<html><body>
<a href="/find?q=widgets&page=2">Next</a>
<a href="http://www.partner-a.test/">Widgets A</a>
<a href="http://www.Plain.test/Index.htm">Plain</a>
<a href="http://www.known.test/page.htm">Known</a>
<a href="http://www.shunned.test/x.htm">Shunned</a>
<a href="http://www.dead.test/">Dead</a>
<a href="javascript:alert('x')">Script</a> <a href="http://">Empty</a>
<a href="http://www.partner-a.test/a%22b'c.htm?x=<y>">Quotes
</body>)page";

class PartnerSearchTest : public ::testing::Test {
 protected:
  PartnerSearchTest() : proxy_(web_) {
    project_.URL = "http://www.mysite.test/";
    project_.K.Add("blue widgets~1");
    project_.UE.Add("http://shunned.test/");
    knownDomains_.Add("known.test");
    web_.SetRoute("search.test", "/find", FakeAnswer::Html(kPartnerSearchResultPage));
    web_.SetRoute("www.partner-a.test", "/", FakeAnswer::Html(kRelevantPage));
    web_.SetRoute("www.plain.test", "/Index.htm", FakeAnswer::Html("<title>Plain</title>nothing"));
  }

  // A search whose query URLs are `queries`, one after the other, then none.
  std::unique_ptr<TPartnerSearch> NewSearch(std::vector<std::string> queries,
                                            int maximumAdded = 100) {
    queries_ = std::move(queries);
    return std::make_unique<TPartnerSearch>(
        project_, knownDomains_, competitorDomains_, foundURLs_, workers_,
        TPartnerSearchHooks{.NextSourceURL = [this] { return NextQuery(); },
                            .QueriesUsedUp = [this] { return QueriesUsedUp(); },
                            .ProcessMessages = [] {},
                            .MaxRunning = [] { return 4; }},
        results_, maximumAdded);
  }

  // Runs passes as the window does until the run is complete, on a clock that moves a quarter
  // second a pass, so that the engines' pauses pass quickly; true when the run was aborted.
  bool RunUntilIdle(TPartnerSearch& search) {
    const auto deadline = std::chrono::steady_clock::now() + test_support::kPatience;
    try {
      do {
        const int before = search.Running();
        search.StartNextWorker(now_);
        if (search.Running() > before) NoteStart(workers_[search.Running() - 1]);
        NoteHarvestsPerHost();
        std::this_thread::sleep_for(20ms);
        search.CollectWorkers(now_);
        now_ += kPassTicks;
      } while (!search.Complete() && std::chrono::steady_clock::now() < deadline);
    } catch (const platform::EAbort&) {
      return true;
    }
    EXPECT_LT(std::chrono::steady_clock::now(), deadline);
    return false;
  }

  // The host of a harvest that has just started, with its start tick.
  void NoteStart(TWorkerThread& worker) {
    if (auto* harvest = dynamic_cast<GetLinksThread*>(&worker)) {
      harvestStarts_.push_back({HostOf(harvest->GetURL()), worker.GetStartTicks()});
    }
  }

  // The most harvests of one host that ran at once.
  void NoteHarvestsPerHost() {
    std::map<std::string, int> running;
    for (int index = 0; index < workers_.Count(); ++index) {
      if (auto* harvest = dynamic_cast<GetLinksThread*>(&workers_[index])) {
        mostHarvestsOfAHost_ = std::max(mostHarvestsOfAHost_, ++running[HostOf(harvest->GetURL())]);
      }
    }
  }

  static std::string HostOf(const std::string& url) {
    const size_t start = url.find("://") + 3;
    return url.substr(start, url.find('/', start) - start);
  }

  int RequestsTo(std::string_view site) {
    const std::vector<RecordedRequest> requests = web_.Requests();
    return static_cast<int>(
        std::count_if(requests.begin(), requests.end(),
                      [&](const RecordedRequest& request) { return request.site == site; }));
  }

  bool QueriesUsedUp() const { return askedQueries_ >= static_cast<int>(queries_.size()); }

  std::string NextQuery() {
    const int index = askedQueries_++;
    return index < static_cast<int>(queries_.size()) ? queries_[index] : "";
  }

  // Stores a site once per domain, as the partner table does.
  class TDomainSink : public TAnalysedSiteSink {
   public:
    explicit TDomainSink(std::vector<std::string>& added) : added_(added) {}
    bool AddAnalysedSite(const TAnalysedSite& site) override {
      EXPECT_GT(site.Relevance, 0);
      if (std::find(added_.begin(), added_.end(), site.Domain) != added_.end()) return false;
      added_.push_back(site.Domain);
      return true;
    }

   private:
    std::vector<std::string>& added_;
  };

  bool SiteRequested(std::string_view site) {
    const std::vector<RecordedRequest> requests = web_.Requests();
    return std::any_of(requests.begin(), requests.end(),
                       [&](const RecordedRequest& request) { return request.site == site; });
  }

  FakeWeb web_;
  ProxyThroughFakeWeb proxy_;
  TProject project_{"Widgets"};
  TStringList knownDomains_{true};
  TStringList competitorDomains_{true};
  TStringList foundURLs_{true};
  TLinkWorkers workers_;
  static constexpr std::uint64_t kPassTicks = 250;
  std::uint64_t now_ = 1000000;
  std::vector<std::string> queries_;
  int askedQueries_ = 0;
  std::vector<std::string> added_;
  TDomainSink results_{added_};
  std::vector<std::pair<std::string, std::uint64_t>> harvestStarts_;
  int mostHarvestsOfAHost_ = 0;
};

TEST_F(PartnerSearchTest, TheFilterDropsKnownCompetingAndExcludedSites) {
  knownDomains_.Add("partner.test");
  competitorDomains_.Add("rival.test");
  for (const char* url :
       {"http://www.Known.test/a", "HTTP://BLOG.RIVAL.TEST/", "http://www.shunned.test/x?y",
        "http://www.New.test/Page", "http://www.partner.test/", "http://PARTNER.test/other"}) {
    foundURLs_.Add(url);
  }
  FilterFoundURLs(foundURLs_, knownDomains_, competitorDomains_, project_);
  EXPECT_EQ(foundURLs_.Items(), (std::vector<std::string>{"http://www.New.test/Page"}));
}

TEST_F(PartnerSearchTest, AddsRelevantSitesAndExcludesIrrelevantOnes) {
  auto search = NewSearch({kPartnerSearchQuery});
  EXPECT_FALSE(RunUntilIdle(*search));

  EXPECT_EQ(added_, (std::vector<std::string>{"partner-a.test"}));
  EXPECT_EQ(search->Added(), 1);
  EXPECT_GE(knownDomains_.IndexOf("partner-a.test"), 0);
  // The irrelevant site is excluded by its lower-cased URL; the dead one failed and is not.
  EXPECT_GE(project_.UE.IndexOf("http://www.plain.test/index.htm"), 0);
  EXPECT_TRUE(project_.IsExcludedURL("http://plain.test/other.htm"));
  EXPECT_FALSE(project_.IsExcludedURL("http://www.dead.test/"));
  EXPECT_TRUE(SiteRequested("www.dead.test"));
  // Known and excluded sites never reach the analysis.
  EXPECT_FALSE(SiteRequested("www.known.test"));
  EXPECT_FALSE(SiteRequested("www.shunned.test"));
  EXPECT_EQ(workers_.Count(), 0);
}

TEST_F(PartnerSearchTest, TheMostNewPartnersEndTheRun) {
  web_.SetRoute("www.partner-b.test", "/", FakeAnswer::Html(kRelevantPage));
  web_.SetRoute("search.test", "/two",
                FakeAnswer::Html("<a href=\"http://www.partner-a.test/\">A</a>"
                                 "<a href=\"http://www.partner-b.test/\">B</a>"));
  struct {
    int maximum;
    bool ended;
    int added;
  } const cases[] = {{1, true, 1}, {0, true, 1}, {-5, true, 1}, {2, true, 2}, {3, false, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maximum);
    added_.clear();
    knownDomains_.Clear();
    askedQueries_ = 0;
    auto search = NewSearch({"http://search.test/two"}, c.maximum);
    EXPECT_EQ(RunUntilIdle(*search), c.ended);
    EXPECT_EQ(search->Added(), c.added);
    workers_.CancelAll({}, {});
    foundURLs_.Clear();
  }
}

TEST_F(PartnerSearchTest, QueriesOfAnEngineNotToUseAreDroppedAndTheNextPassMayStartAtOnce) {
  SearchEngineConnectModes[0] = "search.test," + std::string(kDoNotUseSearchEngine);
  auto search = NewSearch({kPartnerSearchQuery, kPartnerSearchQuery});
  search->StartNextWorker(10000);
  search->StartNextWorker(10000);
  EXPECT_EQ(askedQueries_, 2);
  EXPECT_EQ(search->Running(), 0);
  EXPECT_FALSE(SiteRequested("search.test"));
}

TEST_F(PartnerSearchTest, WorkerStartsAreMoreThanAQuarterSecondApart) {
  web_.SetRoute("search.test", "/slow", {.body = "", .delay = 60s});
  web_.SetRoute("other-search.test", "/slow", {.body = "", .delay = 60s});
  auto search = NewSearch({"http://search.test/slow?1", "http://other-search.test/slow?2"});
  search->StartNextWorker(10000);
  search->StartNextWorker(10250);
  EXPECT_EQ(search->Running(), 1);
  search->StartNextWorker(10251);
  EXPECT_EQ(search->Running(), 2);
  EXPECT_EQ(workers_[1].GetStartTicks(), 10251u);
  workers_.CancelAll({}, {});
}

TEST_F(PartnerSearchTest, AnOverdueHarvestIsStoppedAndCollectedLater) {
  web_.SetRoute("search.test", "/slow", {.body = "", .delay = 60s});
  auto search = NewSearch({"http://search.test/slow"});
  const std::uint64_t start = GetTickCountNonZero();
  search->StartNextWorker(start);
  search->CollectWorkers(start + kHarvestTimeLimitMs);
  EXPECT_EQ(search->Running(), 1);
  search->CollectWorkers(start + kHarvestTimeLimitMs + 1);
  ASSERT_TRUE(workers_[0].Terminated());
  const auto deadline = std::chrono::steady_clock::now() + test_support::kPatience;
  while (search->Running() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
    search->CollectWorkers(start + kHarvestTimeLimitMs + 1);
  }
  EXPECT_EQ(search->Running(), 0);
  EXPECT_EQ(foundURLs_.Count(), 0);
}

TEST_F(PartnerSearchTest, AnUnreachableWebEndsNoRun) {
  int deadPort = 0;
  {
    FakeWeb gone;
    deadPort = gone.Port();
  }
  const testing::ProxyOptions deadProxy(true, "HTTP", "127.0.0.1", deadPort);
  auto search = NewSearch({kPartnerSearchQuery, kPartnerSearchQuery});
  EXPECT_FALSE(RunUntilIdle(*search));
  EXPECT_TRUE(added_.empty());
  EXPECT_EQ(foundURLs_.Count(), 0);
}

TEST_F(PartnerSearchTest, ACandidateThatCannotBePreparedEndsTheRun) {
  foundURLs_.Add("");
  auto search = NewSearch({});
  EXPECT_THROW(search->StartNextWorker(10000), EWorkerNotStarted);
  EXPECT_EQ(search->Running(), 0);
}

// Every result page of a local engine names a site that answers 500. The site is analysed once
// (its request and the one retry), each engine host is asked one query at a time with the pause
// between, another host meanwhile, and the run ends by itself once every query has been asked.
TEST_F(PartnerSearchTest, AFailedSiteIsAskedOnceEnginesArePacedAndTheRunEndsByItself) {
  web_.SetRoute("www.failing.test", "/", FakeAnswer::Text(500, "down"));
  const std::string results = "<a href=\"http://www.failing.test/\">Failing</a>";
  // The later pages come slowly, so the failure is known before they name the site again.
  FakeAnswer slowResults = FakeAnswer::Html(results);
  slowResults.delay = 500ms;
  web_.SetRouteSequence("search.test", "/find", {FakeAnswer::Html(results), slowResults});
  web_.SetRoute("engine-b.test", "/find", slowResults);
  auto search = NewSearch({"http://search.test/find?q=1", "http://search.test/find?q=2",
                           "http://engine-b.test/find?q=1", "http://search.test/find?q=3"});

  EXPECT_FALSE(RunUntilIdle(*search));

  EXPECT_TRUE(search->Complete());
  EXPECT_EQ(RequestsTo("www.failing.test"), 2);
  EXPECT_EQ(RequestsTo("search.test"), 3);
  EXPECT_EQ(RequestsTo("engine-b.test"), 1);
  EXPECT_EQ(mostHarvestsOfAHost_, 1);
  std::vector<std::uint64_t> searchTestStarts;
  std::uint64_t engineBStart = 0;
  for (const auto& [host, ticks] : harvestStarts_) {
    if (host == "search.test") searchTestStarts.push_back(ticks);
    if (host == "engine-b.test") engineBStart = ticks;
  }
  ASSERT_EQ(searchTestStarts.size(), 3u);
  for (size_t index = 1; index < searchTestStarts.size(); ++index) {
    EXPECT_GE(searchTestStarts[index] - searchTestStarts[index - 1], kSearchEnginePauseMs);
  }
  // The pause holds one host back, not the others.
  EXPECT_LT(engineBStart, searchTestStarts[1]);
  EXPECT_TRUE(added_.empty());
  EXPECT_EQ(workers_.Count(), 0);
}

// A slow site named by every result page, under several addresses, while its analysis runs: it is
// analysed once (one home page, one robots.txt), its later hits wait for that result and end with
// it, and the site is added once.
TEST_F(PartnerSearchTest, ASlowSiteIsAnalysedOnceWhileItsLaterHitsWait) {
  constexpr char kSlowPage[] = R"(<title>Blue widgets</title><p>blue widgets</p> info@slow.test)";
  FakeAnswer slowSite = FakeAnswer::Html(kSlowPage);
  slowSite.delay = 1500ms;
  web_.SetRoute("www.slow.test", "/", slowSite);
  web_.SetRoute("www.slow.test", "/about.htm", slowSite);
  web_.SetRoute("www.slow.test", "/robots.txt", FakeAnswer::Text(404, "none"));
  web_.SetRoute("search.test", "/find",
                FakeAnswer::Html("<a href=\"http://www.slow.test/\">S</a>"));
  for (const char* engine : {"engine-b.test", "engine-c.test", "engine-d.test"}) {
    web_.SetRoute(engine, "/find",
                  FakeAnswer::Html("<a href=\"http://www.slow.test/\">S</a> "
                                   "<a href=\"http://WWW.SLOW.TEST/about.htm\">About</a>"));
  }
  auto search = NewSearch({"http://search.test/find?q=1", "http://engine-b.test/find?q=1",
                           "http://engine-c.test/find?q=1", "http://engine-d.test/find?q=1"});

  EXPECT_FALSE(RunUntilIdle(*search));

  const std::vector<RecordedRequest> requests = web_.Requests();
  std::map<std::string, int> slowPaths;
  for (const RecordedRequest& request : requests) {
    if (request.site == "www.slow.test") ++slowPaths[request.path];
  }
  EXPECT_EQ(slowPaths, (std::map<std::string, int>{{"/", 1}, {"/robots.txt", 1}}));
  EXPECT_EQ(added_, std::vector<std::string>{"slow.test"});
  EXPECT_EQ(foundURLs_.Count(), 0);
}

// A site of the user's own network as the search could find it: a relevant page with a contact
// page, and robots rules, all counted where they arrive.
void ServeLocalSite(FakeWeb& web) {
  for (const char* path : {"/", "/index.htm"}) {
    web.SetRoute(FakeWeb::kDefaultSite, path,
                 FakeAnswer::Html(R"(<title>Blue widgets</title><p>blue widgets</p>
<a href="/contact.htm">Contact us</a>)"));
  }
  web.SetRoute(FakeWeb::kDefaultSite, "/contact.htm",
               FakeAnswer::Html("Write to admin@router.test"));
  web.SetRoute(FakeWeb::kDefaultSite, "/robots.txt",
               FakeAnswer::Text(200, "User-agent: *\nDisallow:\n"));
}

// A result page linking to each of `addresses`.
std::string ResultPageOf(const std::vector<std::string>& addresses) {
  std::string page = "<html><body>";
  for (const std::string& address : addresses) page += "<a href=\"" + address + "\">hit</a> ";
  return page + "</body></html>";
}

std::set<std::string> SitesAsked(FakeWeb& web) {
  std::set<std::string> sites;
  for (const RecordedRequest& request : web.Requests()) sites.insert(request.site);
  return sites;
}

std::set<std::string> PathsAsked(FakeWeb& web, std::string_view site) {
  std::set<std::string> paths;
  for (const RecordedRequest& request : web.Requests()) {
    if (request.site == site) paths.insert(request.path);
  }
  return paths;
}

// A public result page may list the user's router, by its address or by a name that resolves
// there: its candidates are analysed as the page was read, from the public Internet, so nothing
// arrives there (no page, no robots.txt, no contact page). A result page that is itself on the
// local network, a search engine of the user's own, keeps its links' own reach. Through a proxy
// the names are judged by their spelling.
TEST_F(PartnerSearchTest, ThroughAProxyAPublicResultPageNeverLeadsToTheLocalNetwork) {
  ServeLocalSite(web_);  // 127.0.0.1 and localhost through the proxy
  const std::string hits = ResultPageOf({
      "http://localhost/index.htm",
      "http://127.100.0.2/index.htm",
      "http://[::1]/index.htm",
      "http://ip6-localhost/index.htm",
      "http://router.lan/index.htm",
      "http://printer.home.arpa/index.htm",
      "http://192.168.1.1/admin/index.htm",
  });
  web_.SetRoute("search.test", "/local", FakeAnswer::Html(hits));
  auto search = NewSearch({"http://search.test/local?q=widgets"});
  EXPECT_FALSE(RunUntilIdle(*search));
  EXPECT_EQ(SitesAsked(web_), std::set<std::string>{"search.test"});
  EXPECT_TRUE(added_.empty());

  // The same links on the user's own search engine are his to follow.
  web_.ClearRequests();
  web_.SetRoute("router.lan", "/find", FakeAnswer::Html(hits));
  askedQueries_ = 0;
  search = NewSearch({"http://router.lan/find?q=widgets"});
  EXPECT_FALSE(RunUntilIdle(*search));
  EXPECT_EQ(PathsAsked(web_, FakeWeb::kDefaultSite),
            (std::set<std::string>{"/index.htm", "/", "/robots.txt", "/contact.htm"}));
  EXPECT_TRUE(SitesAsked(web_).count("printer.home.arpa"));
}

// Without a proxy the place of a candidate is where its connection goes: literal addresses of
// the machine and names that resolve there alike.
TEST_F(PartnerSearchTest, WithoutAProxyAPublicResultPageNeverLeadsToTheLocalNetwork) {
  testing::ProxyOptions direct(false, "", "", 0);
  FakeWeb local;
  ServeLocalSite(local);
  testing::ArrivalCounter v4(AF_INET);
  testing::ArrivalCounter v6(AF_INET6);
  const std::string localPort = std::to_string(local.Port());
  testing::PublicStandIn engine;
  engine.web.SetRoute(FakeWeb::kDefaultSite, "/find",
                      FakeAnswer::Html(ResultPageOf({
                          "http://localhost:" + localPort + "/index.htm",
                          "http://127.100.0.2:" + v4.Port() + "/index.htm",
                          "http://[::1]:" + v6.Port() + "/index.htm",
                          "http://ip6-localhost:" + v6.Port() + "/index.htm",
                      })));
  auto search = NewSearch({engine.web.Url("/find?q=widgets")});
  EXPECT_FALSE(RunUntilIdle(*search));
  EXPECT_EQ(engine.web.Requests().size(), 1u);
  EXPECT_TRUE(local.Requests().empty());
  EXPECT_EQ(v4.Arrivals() + v6.Arrivals(), 0);
  EXPECT_TRUE(added_.empty());

  // A search engine on the user's machine lists his own sites.
  local.SetRoute(FakeWeb::kDefaultSite, "/find",
                 FakeAnswer::Html(ResultPageOf({"http://localhost:" + localPort + "/index.htm"})));
  askedQueries_ = 0;
  search = NewSearch({local.Url("/find?q=widgets")});
  EXPECT_FALSE(RunUntilIdle(*search));
  EXPECT_EQ(PathsAsked(local, FakeWeb::kDefaultSite),
            (std::set<std::string>{"/find?q=widgets", "/index.htm", "/robots.txt"}));
}
}  // namespace
}  // namespace tuvaro::core
