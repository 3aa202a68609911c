/*
 * Fetches pages from a fake web, reached through a proxy, and checks what a finished worker holds:
 * the HTML, the success flag and, if asked for, a parser. A worker is prepared with an address,
 * run to its end, and read only afterwards. The fake web records the requests it gets, which lets
 * a test prove how often a page was asked for.
 */
#include "core/search/get_html_source_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/abort.h"
#include "support/fake_web.h"
#include "support/worker_fixtures.h"

namespace tuvaro::core {
namespace {

using testing::FakeAnswer;
using testing::FakeWeb;
using testing::ProxyThroughFakeWeb;
using testing::RunAsOwner;
using namespace std::chrono_literals;

constexpr char kSite[] = "www.mysite.test";
constexpr char kHtmlSourceHome[] = "http://www.mysite.test/";

class GetHTMLSourceThreadTest : public ::testing::Test {
 protected:
  GetHTMLSourceThreadTest() : proxy_(web_) {}

  // Must stand above proxy_, which is built from it: members are built top down and destroyed
  // bottom up, so the web outlives the proxy.
  FakeWeb web_;
  ProxyThroughFakeWeb proxy_;
};

TEST_F(GetHTMLSourceThreadTest, FetchesAndParsesAPage) {
  web_.SetRoute(kSite, "/", FakeAnswer::Html("<title>Mine</title><p>text</p>"));
  TGetHTMLSourceThread parsed;
  TGetHTMLSourceThread plain;
  ASSERT_TRUE(parsed.Prepare(kHtmlSourceHome, true));
  // With false as second argument the fetch still succeeds, but GetParser stays null.
  ASSERT_TRUE(plain.Prepare(kHtmlSourceHome, false));
  RunAsOwner(parsed, 10s);
  RunAsOwner(plain, 10s);

  EXPECT_TRUE(parsed.Succeeded());
  EXPECT_EQ(parsed.GetHTML(), "<title>Mine</title><p>text</p>");
  ASSERT_NE(parsed.GetParser(), nullptr);
  EXPECT_EQ(parsed.GetParser()->Text(), "Minetext");
  EXPECT_TRUE(plain.Succeeded());
  EXPECT_EQ(plain.GetParser(), nullptr);
}

TEST_F(GetHTMLSourceThreadTest, A404FailsAtOnceAndAServerErrorIsAskedAgain) {
  web_.SetRoute(kSite, "/gone", FakeAnswer::Text(404, "gone"));
  web_.SetRouteSequence(kSite, "/flaky", {FakeAnswer::Text(500, "x"), FakeAnswer::Html("ok")});
  TGetHTMLSourceThread gone;
  TGetHTMLSourceThread flaky;
  ASSERT_TRUE(gone.Prepare("http://www.mysite.test/gone", true));
  RunAsOwner(gone, 10s);
  // Counted before the second worker runs: a single request proves that the 404 was not repeated.
  EXPECT_EQ(web_.Requests().size(), 1u);
  ASSERT_TRUE(flaky.Prepare("http://www.mysite.test/flaky", true));
  RunAsOwner(flaky, 10s);

  EXPECT_FALSE(gone.Succeeded());
  EXPECT_EQ(gone.GetParser(), nullptr);
  EXPECT_TRUE(flaky.Succeeded());
  EXPECT_EQ(flaky.GetHTML(), "ok");
  // One request for the 404 plus two for the flaky page, whose 500 was followed by the good
  // answer.
  EXPECT_EQ(web_.Requests().size(), 3u);
}

TEST_F(GetHTMLSourceThreadTest, StopRaisesTheSilentAbortOnlyWhileRunning) {
  web_.SetRoute(kSite, "/slow", {.body = "late", .delay = 10s});
  web_.SetRoute(kSite, "/", FakeAnswer::Html("home"));
  TGetHTMLSourceThread slow;
  ASSERT_TRUE(slow.Prepare("http://www.mysite.test/slow", false));
  slow.Resume();
  // The answer is held back for 10 s, so the worker is still running when Stop is called.
  EXPECT_THROW(slow.Stop(), platform::EAbort);
  // Stop has thrown, but the thread may still be busy; the flag is read once it has ended.
  slow.WaitFor();
  EXPECT_FALSE(slow.Succeeded());

  TGetHTMLSourceThread done;
  ASSERT_TRUE(done.Prepare(kHtmlSourceHome, false));
  RunAsOwner(done, 10s);
  EXPECT_NO_THROW(done.Stop());
  EXPECT_TRUE(done.Succeeded());
}

TEST_F(GetHTMLSourceThreadTest, PrepareNeedsAnAddress) {
  TGetHTMLSourceThread worker;
  EXPECT_FALSE(worker.Prepare("", true));
}

}  // namespace
}  // namespace tuvaro::core
