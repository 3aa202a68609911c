#pragma once

#include <string>
#include <utility>

// Which partners a removal of web sites takes: all of them, or those meeting the one condition the
// "Remove A Set Of Web Pages" dialog lets the user choose (its choices exclude one another). The
// partner table turns it into its DELETE statement (TPartnerTable::DeleteWebSites), with the
// chosen value as a parameter, so no typed text reaches the SQL. A plain value; any thread.
namespace tuvaro::partners {

struct TWebSiteRemoval {
  enum class TCondition {
    kEverything,
    kNotInLinkDirectory,
    kRelevanceBelow,
    kStatusIs,
  };

  static TWebSiteRemoval Everything() { return {}; }
  static TWebSiteRemoval NotInLinkDirectory() {
    return {.Condition = TCondition::kNotInLinkDirectory, .Relevance = 0, .Status = {}};
  }
  // The relevance may have decimals ("5.5" keeps 6 and removes 5), as the dialog takes it.
  static TWebSiteRemoval RelevanceBelow(double relevance) {
    return {.Condition = TCondition::kRelevanceBelow, .Relevance = relevance, .Status = {}};
  }
  // The status as the table stores it, compared exactly.
  static TWebSiteRemoval StatusIs(std::string status) {
    return {.Condition = TCondition::kStatusIs, .Relevance = 0, .Status = std::move(status)};
  }

  TCondition Condition = TCondition::kEverything;
  double Relevance = 0;  // kRelevanceBelow only
  std::string Status;    // kStatusIs only
};

}  // namespace tuvaro::partners
