#pragma once

#include <string>
#include <string_view>

namespace tuvaro::dataset {
class TDataSet;
}  // namespace tuvaro::dataset

// One partner of a project's partner table as the program reads it: every field of the table as a
// member of its own type. Main thread only, as the dataset components are.
namespace tuvaro::partners {

// Field names the operations and the windows name a field by (a grid column, a batch change, the
// link check's field of a link).
inline constexpr std::string_view kURLField = "URL";
inline constexpr std::string_view kStatusField = "Status";
inline constexpr std::string_view kLinksPageCategoryField = "LinksPageCategory";
inline constexpr std::string_view kLinksPageSubCategoryField = "LinksPageSubCategory";
inline constexpr std::string_view kLinksPageLinkField = "LinksPageLink";
inline constexpr std::string_view kLinksPageBannerURLField = "LinksPageBannerURL";

struct TPartnerRecord {
  int AutoInc = 0;
  std::string Contact;
  std::string CrawlDate;
  std::string Domain;
  std::string EmailHistory;
  bool IncludeInDirectory = false;
  std::string Keywords;
  std::string LastEmailDate;
  std::string LinkRequestDate;
  bool LinksBack = false;
  std::string LinksBackCheckDate;
  int LinksBackCheckHTTPCode = 0;
  std::string LinksBackURL;
  std::string LinksPageBannerURL;
  std::string LinksPageCategory;
  std::string LinksPageDescription;
  std::string LinksPageLink;
  std::string LinksPageLinkText;
  std::string LinksPageSubCategory;
  bool LinksToCompetitors = false;
  std::string Notes;
  int Relevance = 0;
  std::string SelectedContactEmail;
  std::string SelectedContactName;
  std::string Status;
  std::string Title;
  std::string URL;

  bool operator==(const TPartnerRecord&) const = default;
};

// The current row of `row` (a data set over a partner table). Raises the engine's error when the
// row cannot be read.
TPartnerRecord ReadPartnerRecord(const dataset::TDataSet& row);

// Writes every field of `partner` but AutoInc into the current row of `row`, which must be in edit
// or insert state.
void WritePartnerRecord(dataset::TDataSet& row, const TPartnerRecord& partner);

}  // namespace tuvaro::partners
