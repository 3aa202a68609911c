/*
 * Runs the analysis of one site in steps: fetch the page, clean its texts, then, unless only the
 * information is wanted, score it, read the robots rules and look for addresses. Each step writes
 * into one shared result, and the stop check is repeated between steps. Later steps use what
 * earlier ones stored, so their order matters.
 */
#include "core/search/site_analysis.h"

#include <exception>

#include "core/search/relevance.h"
#include "core/search/site_texts.h"
#include "core/web/html_entities.h"
#include "core/web/html_extraction.h"
#include "core/web/robots_rules.h"
#include "core/web/url_rules.h"

namespace tuvaro::core {
namespace {

void ReadSiteTexts(std::string_view page, std::string_view domain, TSiteAnalysisResult& result) {
  result.title = CleanSiteTitle(GetHTMLTitle(page), domain);
  result.keywords = CleanSiteKeywords(DecodeHTMLEntities(GetMetaContent("keywords", page)));
  // The title must be set before this, as it stands in for an empty description.
  result.description =
      CleanSiteDescription(DecodeHTMLEntities(GetMetaContent("description", page)), result.title);
}

void AnalyseFully(const TSiteAnalysisJob& job, const TFetchedPage& page, const TPageFetcher& fetch,
                  const TTerminatedCheck& terminated, TSiteAnalysisResult& result) {
  result.relevance =
      CalculateRelevance({job.url, result.title, result.keywords, result.description, page.text},
                         job.keywordEntries, job.excludedWords, terminated);
  if (IsTerminated(terminated)) return;
  TRobotsRules robots;
  ReadRobotsTxt(robots, page.url, fetch, terminated);
  if (IsTerminated(terminated)) return;
  result.emailAddresses =
      FindEmailAddresses(job.url, page.text, page.url, job.domain, robots, fetch, terminated);
}

}  // namespace

TSiteAnalysisResult AnalyseSite(const TSiteAnalysisJob& job, const TPageFetcher& fetch,
                                const TTerminatedCheck& terminated) {
  TSiteAnalysisResult result;
  if (IsTerminated(terminated) || job.url.empty()) return result;
  try {
    const std::string address = job.rootOnly ? GetRootURL(job.url, true) : job.url;
    TFetchedPage page = fetch(address, TFetchKind::kPage);
    if (page.text.empty() || IsTerminated(terminated)) return result;
    // Without a final address from the fetch, the requested one serves as the base for the robots
    // rules and contact pages.
    if (page.url.empty()) page.url = address;
    ReadSiteTexts(page.text, job.domain, result);
    if (IsTerminated(terminated)) return result;
    if (!job.infoOnly) AnalyseFully(job, page, fetch, terminated, result);
    // Asked again because AnalyseFully returns early and silently when stopped.
    result.succeeded = !IsTerminated(terminated);
  } catch (const std::exception&) {
    // Texts stored before the error stay in the result, so `succeeded` has to be checked before
    // they are used.
    result.succeeded = false;
  }
  return result;
}

}  // namespace tuvaro::core
