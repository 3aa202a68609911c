/*
 * Runs one site analysis on a worker thread. Prepare copies what the job needs, Execute hands
 * AnalyseSite a fetch callback built on the worker's own client, and Site gathers the results as
 * plain values. Prepare has to come before the worker is resumed, since Execute reads job_ without
 * a lock.
 */
#include "core/search/get_link_information_thread.h"

#include "core/text/text_utilities.h"
#include "core/web/page_retrieval.h"
#include "core/web/url_rules.h"

namespace tuvaro::core {
namespace {

std::string FirstItemOf(const TStringList& list) { return list.Count() > 0 ? list[0] : ""; }

}  // namespace

GetLinkInformationThread::GetLinkInformationThread() : TWorkerThread(kAnalysisReadTimeout) {}

GetLinkInformationThread::~GetLinkInformationThread() {
  Stop();
  WaitFor();
}

bool GetLinkInformationThread::Prepare(const TProject* project, std::string_view url, bool infoOnly,
                                       bool rootOnly, const TPageReach& reach) {
  if (project == nullptr || url.empty()) return false;
  ApplyPageReach(HTTP(), reach);
  job_ = {.url = std::string(url),
          .domain = GetDomainName(url),
          .infoOnly = infoOnly,
          .rootOnly = rootOnly,
          .keywordEntries = project->K.Items(),
          .excludedWords = project->KE.Items()};
  category_ = FirstItemOf(project->Cat);
  subcategory_ = FirstItemOf(project->SubCat);
  timestamp_ = DateTimeToTimestamp(Now(), false);
  result_ = {};
  return true;
}

void GetLinkInformationThread::Execute() {
  const auto terminated = [this] { return Terminated(); };
  const TPageFetcher fetch = [this, &terminated](const std::string& url, TFetchKind kind) {
    // Set anew before each fetch, because pages and robots.txt share one client and the previous
    // call may have left the other kind's limit on it.
    HTTP().SetTotalDeadline(kind == TFetchKind::kRobotsTxt ? kRobotsTxtDeadline : kPageDeadline);
    TFetchedPage page{.url = url};
    // Clearing guarantees that a failure yields empty text, whatever the download had already
    // stored.
    if (!DownloadWithRetry(HTTP(), url, page.text, terminated)) page.text.clear();
    return page;
  };
  result_ = AnalyseSite(job_, fetch, terminated);
  SetReturnValue(result_.succeeded ? 0 : -1);
  Terminate();
}

TAnalysedSite GetLinkInformationThread::Site() {
  return {.URL = GetURL(),
          .Domain = GetDomain(),
          .Title = GetTitle(),
          .Keywords = GetKeywords(),
          .Description = GetDescription(),
          .EmailAddresses = GetEmailAddresses(),
          .Category = GetCategory(),
          .Subcategory = GetSubcategory(),
          .Timestamp = GetTimestamp(),
          .Relevance = GetRelevance()};
}

// Const although it changes a result: the text comes in by reference from the non-const getters,
// so the substitute stays in the member for later calls.
const std::string& GetLinkInformationThread::FilledIn(std::string& text) const {
  if (text.empty()) text = job_.url.empty() ? " " : GetDomainName(job_.url);
  return text;
}

}  // namespace tuvaro::core
