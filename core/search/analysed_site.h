#pragma once

#include <string>

// What the analysis of one candidate site found, handed from the search to whoever keeps the
// partners: plain values, no worker.
namespace tuvaro::core {

struct TAnalysedSite {
  std::string URL;
  std::string Domain;  // registrable domain of URL
  std::string Title;   // the domain of URL when the page has none
  std::string Keywords;
  std::string Description;  // the domain of URL when the page has none
  std::string EmailAddresses;
  std::string Category;     // the project's first category
  std::string Subcategory;  // the project's first sub-category
  std::string Timestamp;    // 14 digits: when the analysis was prepared
  int Relevance = 0;
};

// Where the search hands each relevant analysed site: the keeper of the current project's
// partners. Main thread only.
class TAnalysedSiteSink {
 public:
  virtual ~TAnalysedSiteSink() = default;
  // True when the site became a new partner; false when it was known already. Raises when it could
  // not be stored, which ends the search.
  virtual bool AddAnalysedSite(const TAnalysedSite& site) = 0;
};

}  // namespace tuvaro::core
