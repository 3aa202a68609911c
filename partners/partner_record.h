#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "core/search/link_check.h"
#include "dataset/field_type.h"

namespace tuvaro::dataset {
class TDataSet;
}  // namespace tuvaro::dataset

// One partner of a project's partner table as the program reads it: every field of the table as a
// member of its own type, and the one table of the fields (name, type, size, member) from which
// the table's schema, the record's reading and writing and every window's field names come. A
// new partner field is added here and in the windows that show it. Main thread only, as the
// dataset components are.
namespace tuvaro::partners {

// The stored field names, by which the windows, the list's filters and a batch change name a
// field. They are written into every project's table, so none may change.
inline constexpr std::string_view kAutoIncField = "AutoInc";
inline constexpr std::string_view kContactField = "Contact";
inline constexpr std::string_view kCrawlDateField = "CrawlDate";
inline constexpr std::string_view kDomainField = "Domain";
inline constexpr std::string_view kEmailHistoryField = "EmailHistory";
inline constexpr std::string_view kIncludeInDirectoryField = "IncludeInDirectory";
inline constexpr std::string_view kKeywordsField = "Keywords";
inline constexpr std::string_view kLastEmailDateField = "LastEmailDate";
inline constexpr std::string_view kLinkRequestDateField = "LinkRequestDate";
inline constexpr std::string_view kLinksBackField = "LinksBack";
inline constexpr std::string_view kLinksBackCheckDateField = "LinksBackCheckDate";
inline constexpr std::string_view kLinksBackCheckHTTPCodeField = "LinksBackCheckHTTPCode";
// The core's link check names the link back by the same field, so the name has one spelling.
inline constexpr std::string_view kLinksBackURLField = core::kLinksBackURLField;
inline constexpr std::string_view kLinksPageBannerURLField = "LinksPageBannerURL";
inline constexpr std::string_view kLinksPageCategoryField = "LinksPageCategory";
inline constexpr std::string_view kLinksPageDescriptionField = "LinksPageDescription";
inline constexpr std::string_view kLinksPageLinkField = "LinksPageLink";
inline constexpr std::string_view kLinksPageLinkTextField = "LinksPageLinkText";
inline constexpr std::string_view kLinksPageSubCategoryField = "LinksPageSubCategory";
inline constexpr std::string_view kLinksToCompetitorsField = "LinksToCompetitors";
inline constexpr std::string_view kNotesField = "Notes";
inline constexpr std::string_view kRelevanceField = "Relevance";
inline constexpr std::string_view kSelectedContactEmailField = "SelectedContactEmail";
inline constexpr std::string_view kSelectedContactNameField = "SelectedContactName";
inline constexpr std::string_view kStatusField = "Status";
inline constexpr std::string_view kTitleField = "Title";
inline constexpr std::string_view kURLField = "URL";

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

// The member of TPartnerRecord a field is read into, of the member's own type.
using TPartnerMember =
    std::variant<std::string TPartnerRecord::*, bool TPartnerRecord::*, int TPartnerRecord::*>;

struct TPartnerField {
  std::string_view Name;
  dataset::TFieldType DataType;
  std::size_t Size;  // characters of a string field; 0 for the other types
  bool Required;
  TPartnerMember Member;
};

// AutoInc first, then alphabetical: the order in which every project's table was made.
inline constexpr std::array<TPartnerField, 27> kPartnerFields{{
    {kAutoIncField, dataset::TFieldType::ftAutoInc, 0, true, &TPartnerRecord::AutoInc},
    {kContactField, dataset::TFieldType::ftMemo, 0, false, &TPartnerRecord::Contact},
    {kCrawlDateField, dataset::TFieldType::ftString, 14, true, &TPartnerRecord::CrawlDate},
    {kDomainField, dataset::TFieldType::ftString, 250, true, &TPartnerRecord::Domain},
    {kEmailHistoryField, dataset::TFieldType::ftMemo, 0, false, &TPartnerRecord::EmailHistory},
    {kIncludeInDirectoryField, dataset::TFieldType::ftBoolean, 0, true,
     &TPartnerRecord::IncludeInDirectory},
    {kKeywordsField, dataset::TFieldType::ftMemo, 0, false, &TPartnerRecord::Keywords},
    {kLastEmailDateField, dataset::TFieldType::ftString, 14, true, &TPartnerRecord::LastEmailDate},
    {kLinkRequestDateField, dataset::TFieldType::ftString, 14, true,
     &TPartnerRecord::LinkRequestDate},
    {kLinksBackField, dataset::TFieldType::ftBoolean, 0, true, &TPartnerRecord::LinksBack},
    {kLinksBackCheckDateField, dataset::TFieldType::ftString, 14, true,
     &TPartnerRecord::LinksBackCheckDate},
    {kLinksBackCheckHTTPCodeField, dataset::TFieldType::ftWord, 0, true,
     &TPartnerRecord::LinksBackCheckHTTPCode},
    {kLinksBackURLField, dataset::TFieldType::ftString, 250, false, &TPartnerRecord::LinksBackURL},
    {kLinksPageBannerURLField, dataset::TFieldType::ftString, 250, false,
     &TPartnerRecord::LinksPageBannerURL},
    {kLinksPageCategoryField, dataset::TFieldType::ftString, 250, false,
     &TPartnerRecord::LinksPageCategory},
    {kLinksPageDescriptionField, dataset::TFieldType::ftMemo, 0, false,
     &TPartnerRecord::LinksPageDescription},
    {kLinksPageLinkField, dataset::TFieldType::ftString, 250, false,
     &TPartnerRecord::LinksPageLink},
    {kLinksPageLinkTextField, dataset::TFieldType::ftString, 250, false,
     &TPartnerRecord::LinksPageLinkText},
    {kLinksPageSubCategoryField, dataset::TFieldType::ftString, 250, false,
     &TPartnerRecord::LinksPageSubCategory},
    {kLinksToCompetitorsField, dataset::TFieldType::ftBoolean, 0, true,
     &TPartnerRecord::LinksToCompetitors},
    {kNotesField, dataset::TFieldType::ftMemo, 0, false, &TPartnerRecord::Notes},
    {kRelevanceField, dataset::TFieldType::ftWord, 0, true, &TPartnerRecord::Relevance},
    {kSelectedContactEmailField, dataset::TFieldType::ftString, 250, false,
     &TPartnerRecord::SelectedContactEmail},
    {kSelectedContactNameField, dataset::TFieldType::ftString, 250, false,
     &TPartnerRecord::SelectedContactName},
    {kStatusField, dataset::TFieldType::ftString, 250, true, &TPartnerRecord::Status},
    {kTitleField, dataset::TFieldType::ftString, 250, false, &TPartnerRecord::Title},
    {kURLField, dataset::TFieldType::ftString, 250, true, &TPartnerRecord::URL},
}};

// The current row of `row` (a data set over a partner table). Raises the engine's error when the
// row cannot be read.
TPartnerRecord ReadPartnerRecord(const dataset::TDataSet& row);

// Writes every field of `partner` but AutoInc into the current row of `row`, which must be in edit
// or insert state.
void WritePartnerRecord(dataset::TDataSet& row, const TPartnerRecord& partner);

}  // namespace tuvaro::partners
