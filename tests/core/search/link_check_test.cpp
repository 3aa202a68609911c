/*
 * Checks how the answers to a link request turn into a status, a broken flag and a finished flag,
 * without any network. CheckLink calls a requester passed in by the test, which hands out scripted
 * outcomes and counts the calls. That count proves when a failed request is repeated and when it
 * is not. A table covers the finished checks, and separate tests cover stopped checks and missing
 * input.
 */
#include "core/search/link_check.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tuvaro::core {
namespace {

using TKind = TLinkRequestOutcome::TKind;

constexpr char kURL[] = "http://www.partner-a.test/links.htm";
constexpr char kMySiteDomain[] = "mysite.test";

// Builds an answered outcome whose final address equals the one asked for, as if no redirect had
// taken place. Without a page argument the body is empty.
TLinkRequestOutcome Answer(int status, std::string page = "") {
  return {.kind = TKind::kAnswered, .status = status, .page = std::move(page), .finalURL = kURL};
}

// Answers each request with the next scripted outcome (the last one repeats); counts requests.
struct ScriptedRequests {
  // Needs at least one entry, because the last index is computed as the size minus one.
  std::vector<TLinkRequestOutcome> outcomes;
  int count = 0;

  // The returned function points back to this object, which must therefore outlive it; the count
  // goes on across calls.
  TLinkRequester Requester() {
    return [this](const std::string&) {
      // With outcomes {503, 200} the calls use index 0, then 1, and stay at 1 after that. A single
      // entry answers both the first try and the retry.
      const size_t index = std::min<size_t>(count++, outcomes.size() - 1);
      return outcomes[index];
    };
  }
};

struct CheckCase {
  std::string name;
  std::string field;
  std::vector<TLinkRequestOutcome> outcomes;
  int expectedStatus;
  bool expectedBroken;
  int expectedRequests;
};

// Shown by the test runner in place of the bytes of the case.
void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

class CheckLinkTest : public ::testing::TestWithParam<CheckCase> {};

// In each case of the table the check has to finish, even when the link is broken.
TEST_P(CheckLinkTest, ReportsTheOutcome) {
  ScriptedRequests requests{GetParam().outcomes};
  const TLinkCheckResult result =
      CheckLink(kURL, GetParam().field, kMySiteDomain, requests.Requester());
  EXPECT_TRUE(result.finished);
  EXPECT_EQ(result.status, GetParam().expectedStatus);
  EXPECT_EQ(result.broken, GetParam().expectedBroken);
  EXPECT_EQ(requests.count, GetParam().expectedRequests);
}

// The host is in mixed case while the domain looked for is in lower case, so the comparison must
// ignore case.
const std::string kLinkingPage = "<a href=\"http://www.MySite.test/\">Our partner</a>";

// Answers of 400 and 404 are final after one request; 5xx answers, timeouts and other failures get
// one retry. For LinksBackURL a page without the link gives status 1 and an empty page 404. A
// timeout is reported as 10060, a network error keeps its own status, and any other failure
// becomes 500.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckLinkTest,
    ::testing::Values(
        CheckCase{"LinkBackPresent", "LinksBackURL", {Answer(200, kLinkingPage)}, 200, false, 1},
        CheckCase{
            "LinkBackMissing", "LinksBackURL", {Answer(200, "<p>www.mysite.test</p>")}, 1, true, 1},
        CheckCase{"LinkBackPageEmpty", "LinksBackURL", {Answer(200)}, 404, true, 1},
        CheckCase{"LinkBackPageGone", "LinksBackURL", {Answer(404)}, 404, true, 1},
        CheckCase{"LinkBackServerError", "LinksBackURL", {Answer(500)}, 500, true, 2},
        CheckCase{"LinkWorks", "LinksPageLink", {Answer(200, "x")}, 200, false, 1},
        CheckCase{"BadRequestNotRetried", "LinksPageLink", {Answer(400)}, 400, true, 1},
        CheckCase{"ServerErrorTwice", "LinksPageBannerURL", {Answer(500)}, 500, true, 2},
        // The retry's answer counts, not the first error.
        CheckCase{"ServerErrorThenWorking",
                  "LinksPageLink",
                  {Answer(503), Answer(200, "x")},
                  200,
                  false,
                  2},
        CheckCase{"ServerErrorThenLinkBack",
                  "LinksBackURL",
                  {Answer(502), Answer(200, kLinkingPage)},
                  200,
                  false,
                  2},
        CheckCase{"TimedOut", "LinksBackURL", {{.kind = TKind::kTimedOut}}, 10060, true, 2},
        CheckCase{"HostNotFound",
                  "LinksPageLink",
                  {{.kind = TKind::kNetworkError, .status = 11001}},
                  11001,
                  true,
                  2},
        CheckCase{"OtherFailure", "LinksPageLink", {{.kind = TKind::kFailed}}, 500, true, 2}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

// A stop reported by the requester ends the check without a retry, and the link is not called
// broken, since nothing was learned about it.
TEST(CheckLinkTest, AStoppedCheckHasNoOutcome) {
  ScriptedRequests requests{{{.kind = TKind::kStopped}}};
  const TLinkCheckResult result =
      CheckLink(kURL, "LinksPageLink", kMySiteDomain, requests.Requester());
  EXPECT_FALSE(result.finished);
  EXPECT_EQ(result.status, kLinkCheckStoppedStatus);
  EXPECT_FALSE(result.broken);
  EXPECT_EQ(requests.count, 1);

  bool stop = false;
  ScriptedRequests failing{{Answer(500)}};
  // Sets the flag while the first request is under way. The 500 would normally be retried, so a
  // count of 1 shows that the stop is looked at before the second try.
  TLinkRequester stopDuringFirst = [&](const std::string& url) {
    stop = true;
    return failing.Requester()(url);
  };
  EXPECT_FALSE(CheckLink(kURL, "LinksPageLink", kMySiteDomain, stopDuringFirst, [&] {
                 return stop;
               }).finished);
  EXPECT_EQ(failing.count, 1);
}

// An empty address or an empty own domain ends the check before any request, even for a field that
// does not look for a link back.
TEST(CheckLinkTest, NothingToCheckIsNoOutcome) {
  ScriptedRequests requests{{Answer(200)}};
  EXPECT_FALSE(CheckLink("", "LinksPageLink", kMySiteDomain, requests.Requester()).finished);
  EXPECT_FALSE(CheckLink(kURL, "LinksPageLink", "", requests.Requester()).finished);
  EXPECT_EQ(requests.count, 0);
}

// A scheme is recognised in either letter case, and an address that has one comes back unchanged,
// capitals included.
TEST(LinkCheckURLTest, PutsHttpInFrontOfAddressesWithoutScheme) {
  EXPECT_EQ(LinkCheckURL("www.partner-a.test/x"), "http://www.partner-a.test/x");
  EXPECT_EQ(LinkCheckURL("HTTP://a.test"), "HTTP://a.test");
  EXPECT_EQ(LinkCheckURL("https://a.test"), "https://a.test");
}

}  // namespace
}  // namespace tuvaro::core
