#pragma once

#include <string>
#include <string_view>

#include "core/project/project.h"
#include "core/search/analysed_site.h"
#include "core/search/site_analysis.h"
#include "core/search/worker_thread.h"
#include "core/web/browser_page_loader.h"

namespace tuvaro::core {

// Analyses one candidate partner site on a worker thread: title, META keywords and description,
// relevance to the project's keywords, robots rules and contact addresses (AnalyseSite). The
// partner search and the dialogs that add or import sites own it and follow the protocol of
// TWorkerThread. What it needs of the project is copied in Prepare, so the job never reads a list
// another thread may change.
class GetLinkInformationThread : public TWorkerThread {
 public:
  GetLinkInformationThread();
  ~GetLinkInformationThread() override;

  // Stores the job: the project's keywords, excluded words and first category and sub-category
  // (copied), the address, its registrable domain and the time of preparation. `infoOnly` stops
  // after title, keywords and description; `rootOnly` analyses the site's root address instead.
  // `reach` binds every fetch of the job (the page, robots.txt, contact pages): an address found
  // on a public page never leads to the local network. False when the project or the address is
  // missing.
  bool Prepare(const TProject* project, std::string_view url, bool infoOnly, bool rootOnly,
               const TPageReach& reach = {});

  // Results, valid after the owner has waited for the worker.
  const std::string& GetURL() const { return job_.url; }
  const std::string& GetDomain() const { return job_.domain; }
  const std::string& GetTimestamp() const { return timestamp_; }  // 14 digits
  const std::string& GetCategory() const { return category_; }
  const std::string& GetSubcategory() const { return subcategory_; }
  const std::string& GetKeywords() const { return result_.keywords; }
  int GetRelevance() const { return result_.relevance; }
  const std::string& GetEmailAddresses() const { return result_.emailAddresses; }
  // The title and description; an empty one is first replaced, and kept, by the domain of the
  // address (one blank without an address).
  const std::string& GetTitle() { return FilledIn(result_.title); }
  const std::string& GetDescription() { return FilledIn(result_.description); }
  // Every result as plain values, the title and description filled in as above.
  TAnalysedSite Site();

 protected:
  void Execute() override;

 private:
  const std::string& FilledIn(std::string& text) const;

  TSiteAnalysisJob job_;
  std::string category_;
  std::string subcategory_;
  std::string timestamp_;
  TSiteAnalysisResult result_{.title = " ", .description = " "};
};

}  // namespace tuvaro::core
