#include "partners/partner_record.h"

#include <array>
#include <utility>

#include "dataset/dataset.h"
#include "dataset/field.h"

namespace tuvaro::partners {
namespace {

// Each member with the field it is stored in: the one list a new partner field is added to.
constexpr std::array<std::pair<const char*, std::string TPartnerRecord::*>, 21> kTextFields{{
    {"Contact", &TPartnerRecord::Contact},
    {"CrawlDate", &TPartnerRecord::CrawlDate},
    {"Domain", &TPartnerRecord::Domain},
    {"EmailHistory", &TPartnerRecord::EmailHistory},
    {"Keywords", &TPartnerRecord::Keywords},
    {"LastEmailDate", &TPartnerRecord::LastEmailDate},
    {"LinkRequestDate", &TPartnerRecord::LinkRequestDate},
    {"LinksBackCheckDate", &TPartnerRecord::LinksBackCheckDate},
    {"LinksBackURL", &TPartnerRecord::LinksBackURL},
    {"LinksPageBannerURL", &TPartnerRecord::LinksPageBannerURL},
    {"LinksPageCategory", &TPartnerRecord::LinksPageCategory},
    {"LinksPageDescription", &TPartnerRecord::LinksPageDescription},
    {"LinksPageLink", &TPartnerRecord::LinksPageLink},
    {"LinksPageLinkText", &TPartnerRecord::LinksPageLinkText},
    {"LinksPageSubCategory", &TPartnerRecord::LinksPageSubCategory},
    {"Notes", &TPartnerRecord::Notes},
    {"SelectedContactEmail", &TPartnerRecord::SelectedContactEmail},
    {"SelectedContactName", &TPartnerRecord::SelectedContactName},
    {"Status", &TPartnerRecord::Status},
    {"Title", &TPartnerRecord::Title},
    {"URL", &TPartnerRecord::URL},
}};
constexpr std::array<std::pair<const char*, bool TPartnerRecord::*>, 3> kBooleanFields{{
    {"IncludeInDirectory", &TPartnerRecord::IncludeInDirectory},
    {"LinksBack", &TPartnerRecord::LinksBack},
    {"LinksToCompetitors", &TPartnerRecord::LinksToCompetitors},
}};
constexpr std::array<std::pair<const char*, int TPartnerRecord::*>, 2> kNumberFields{{
    {"LinksBackCheckHTTPCode", &TPartnerRecord::LinksBackCheckHTTPCode},
    {"Relevance", &TPartnerRecord::Relevance},
}};

}  // namespace

TPartnerRecord ReadPartnerRecord(const dataset::TDataSet& row) {
  TPartnerRecord partner;
  partner.AutoInc = row.FieldByName("AutoInc").AsInteger();
  for (const auto& [name, member] : kTextFields) partner.*member = row.FieldByName(name).AsString();
  for (const auto& [name, member] : kBooleanFields)
    partner.*member = row.FieldByName(name).AsBoolean();
  for (const auto& [name, member] : kNumberFields)
    partner.*member = row.FieldByName(name).AsInteger();
  return partner;
}

void WritePartnerRecord(dataset::TDataSet& row, const TPartnerRecord& partner) {
  for (const auto& [name, member] : kTextFields) row.FieldByName(name).SetAsString(partner.*member);
  for (const auto& [name, member] : kBooleanFields)
    row.FieldByName(name).SetAsBoolean(partner.*member);
  for (const auto& [name, member] : kNumberFields)
    row.FieldByName(name).SetAsInteger(partner.*member);
}

}  // namespace tuvaro::partners
