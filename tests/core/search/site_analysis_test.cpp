/*
 * Runs AnalyseSite on scripted pages and checks the texts, score and addresses it returns as well
 * as the exact list of URLs it asked for. Each test fills a FakeSite with Set, hands its Fetcher
 * to AnalyseSite in place of real web access, and reads Fetched afterwards. Job builds the common
 * starting job, and the tests then change single fields of it to select a mode.
 */
#include "core/search/site_analysis.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/fake_site.h"

namespace tuvaro::core {
namespace {

using ::testing::ElementsAre;
using testing::FakeSite;

constexpr char kHome[] = "http://www.partner-a.test/";

// The text carries the cases the first test relies on: blanks round a comma, entities for & and
// the quotes, and a relative link to a contact page.
constexpr char kHomePage[] = R"(<html><head><title>Blue widgets</title>
<meta name="keywords" content="blue widgets , widgets &amp; gadgets">
<meta name="description" content="The &quot;best&quot; blue widgets">
</head><body><p>Blue widgets for everyone.</p>
<a href="contact.htm">Contact us</a></body></html>)";

// Fields not named here keep their defaults, so a test sets just the switch it is about.
TSiteAnalysisJob Job(const std::string& url) {
  return {.url = url, .domain = "partner-a.test", .keywordEntries = {"blue widgets~1"}};
}

TEST(AnalyseSiteTest, ReadsTextsScoresAndFindsContactAddresses) {
  FakeSite site;
  site.Set(kHome, kHomePage);
  site.Set("http://www.partner-a.test/contact.htm", "Write to sales&#64;partner-a.test");

  const TSiteAnalysisResult result = AnalyseSite(Job(kHome), site.Fetcher());

  EXPECT_TRUE(result.succeeded);
  EXPECT_EQ(result.title, "Blue widgets");
  EXPECT_EQ(result.keywords, "blue widgets,widgets & gadgets");
  // The decoded quotes are gone and single blanks remain between the words.
  EXPECT_EQ(result.description, "The best blue widgets");
  EXPECT_GT(result.relevance, 0);
  // The contact page holds the @ as &#64;, so the address shows up only once the page is decoded.
  EXPECT_EQ(result.emailAddresses, "sales@partner-a.test");
  // The order counts, and one extra fetch would fail the match too.
  EXPECT_THAT(site.Fetched(), ElementsAre(kHome, "http://www.partner-a.test/robots.txt",
                                          "http://www.partner-a.test/contact.htm"));
}

TEST(AnalyseSiteTest, InfoOnlyStopsAfterTheTexts) {
  FakeSite site;
  site.Set(kHome, kHomePage);
  TSiteAnalysisJob job = Job(kHome);
  job.infoOnly = true;

  const TSiteAnalysisResult result = AnalyseSite(job, site.Fetcher());

  EXPECT_TRUE(result.succeeded);
  EXPECT_EQ(result.title, "Blue widgets");
  // The same page scores above 0 in a full run, so 0 shows that scoring was skipped.
  EXPECT_EQ(result.relevance, 0);
  EXPECT_EQ(result.emailAddresses, "");
  EXPECT_THAT(site.Fetched(), ElementsAre(kHome));
}

TEST(AnalyseSiteTest, RootOnlyReadsTheSiteRootWithItsScheme) {
  FakeSite site;
  site.Set("https://www.partner-a.test/", "<title>Secure</title>");
  // The fetch list below shows the path cut back to "/", the host in lower case and https kept.
  TSiteAnalysisJob job = Job("https://WWW.Partner-A.test/deep/page.htm");
  job.rootOnly = true;
  job.infoOnly = true;

  EXPECT_EQ(AnalyseSite(job, site.Fetcher()).title, "Secure");
  EXPECT_THAT(site.Fetched(), ElementsAre("https://www.partner-a.test/"));
}

TEST(AnalyseSiteTest, AnExcludedWordMakesTheSiteIrrelevant) {
  FakeSite site;
  site.Set(kHome, kHomePage);
  TSiteAnalysisJob job = Job(kHome);
  // The word stands in the body of kHomePage. The analysis still counts as succeeded; just the
  // score drops to 0.
  job.excludedWords = {"everyone"};

  const TSiteAnalysisResult result = AnalyseSite(job, site.Fetcher());
  EXPECT_TRUE(result.succeeded);
  EXPECT_EQ(result.relevance, 0);
}

TEST(AnalyseSiteTest, AMissingOrEmptyPageOrAStopFails) {
  FakeSite site;
  site.Set(kHome, kHomePage);
  EXPECT_FALSE(AnalyseSite(Job("http://www.gone.test/"), site.Fetcher()).succeeded);
  EXPECT_FALSE(AnalyseSite(Job(""), site.Fetcher()).succeeded);
  // The stop callback answers true from its first call, so even a page that exists gives no
  // success.
  EXPECT_FALSE(AnalyseSite(Job(kHome), site.Fetcher(), [] { return true; }).succeeded);
}

TEST(AnalyseSiteTest, APageWithoutTitleIsNamedAfterItsDomain) {
  FakeSite site;
  site.Set(kHome, "<p>no head at all</p>");
  TSiteAnalysisJob job = Job(kHome);
  job.infoOnly = true;

  const TSiteAnalysisResult result = AnalyseSite(job, site.Fetcher());
  // The title falls back to the job's domain and the description to the same text, while the
  // keywords stay empty.
  EXPECT_EQ(result.title, "partner-a.test");
  EXPECT_EQ(result.description, "partner-a.test");
  EXPECT_EQ(result.keywords, "");
}

}  // namespace
}  // namespace tuvaro::core
