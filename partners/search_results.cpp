#include "partners/search_results.h"

#include <exception>
#include <optional>

#include "core/base/constants.h"
#include "core/project/project.h"
#include "core/search/analysed_site.h"
#include "core/text/text_utilities.h"
#include "core/web/host_identity.h"
#include "core/web/url_resolution.h"
#include "core/web/url_rules.h"
#include "dataset/field.h"
#include "dataset/vdb_query.h"
#include "engine/base/engine_error.h"
#include "partners/partner_record.h"
#include "platform/exception_log.h"
#include "platform/text_encoding.h"

namespace tuvaro::partners {
namespace {

constexpr int kFullRelevance = 100;

bool TestsByURL(int kind) {
  return kind == kPartnerFromLinksPage || kind == kPartnerFromCompetitorSearch;
}

void OpenDuplicateTest(dataset::TVDBQuery& query, const core::TProject& project,
                       std::string_view site, bool byURL) {
  query.SetSQL({"SELECT * FROM " + QuotedTableName(project.DatabaseFileName) +
                (byURL ? " WHERE URL = :Site" : " WHERE DOMAIN = :Site")});
  query.ParamByName("Site").SetAsString(site);
  query.Open();
  query.First();
}

// Whether the table holds the site under another spelling of its host than the live query that
// appends looks for: rows keep the spelling they were stored in (ASCII or Unicode form, escapes,
// a domain stored before hosts had one form). By URL, a row of the domain in either form whose
// address is the same (URLKey); by domain, a row of the domain in its Unicode form. The rows of one
// domain are few, so they are compared here rather than in the SQL text.
bool HoldsOtherSpelling(dataset::TVDBQuery& query, const core::TProject& project,
                        const TNewPartnerRow& row, bool byURL) {
  const std::string domain = byURL ? core::GetDomainName(row.URL) : core::HostKey(row.Domain);
  const std::string unicode = core::NormalHost(domain);
  if (!byURL && unicode == domain) return false;
  query.SetSQL({"SELECT * FROM " + QuotedTableName(project.DatabaseFileName) +
                " WHERE DOMAIN = :Domain OR DOMAIN = :Unicode"});
  query.ParamByName("Domain").SetAsString(domain);
  query.ParamByName("Unicode").SetAsString(unicode);
  query.Open();
  bool held = false;
  const std::string key = byURL ? core::URLKey(row.URL) : std::string();
  for (query.First(); !held && !query.Eof(); query.Next()) {
    held = !byURL || core::URLKey(query.FieldByName(kURLField).AsString()) == key;
  }
  query.Close();
  return held;
}

// The row as the table takes it: its texts clean UTF-8 (pages are strangers' bytes), its address
// and link absolute http or https addresses and its banner one or none. False when the address is
// none: a script or data address must never become a partner that the link pages link to.
bool TakeInRow(TNewPartnerRow& row) {
  row.URL = core::WebLinkURL(row.URL);
  if (row.URL.empty()) return false;
  row.Link = core::WebLinkURL(row.Link);
  if (row.Link.empty()) row.Link = row.URL;
  row.BannerURL = core::WebLinkURL(row.BannerURL);
  for (std::string* text : {&row.Domain, &row.Title, &row.Category, &row.SubCategory, &row.LinkText,
                            &row.Description, &row.Contact, &row.Keywords, &row.Notes}) {
    *text = platform::CleanUtf8Text(*text);
  }
  return true;
}

void SetFieldsOfNewRow(dataset::TVDBQuery& query, const TNewPartnerRow& row) {
  const auto set = [&query](std::string_view name, std::string_view text) {
    query.FieldByName(name).SetAsString(text);
  };
  set(kURLField, row.URL);
  set(kDomainField, row.Domain);
  set(kTitleField, row.Title);
  set(kStatusField, core::kStatusUndecided);
  query.FieldByName(kRelevanceField).SetAsInteger(row.Relevance);
  query.FieldByName(kLinksBackField).SetAsBoolean(false);
  query.FieldByName(kIncludeInDirectoryField).SetAsBoolean(row.IncludeInDirectory);
  query.FieldByName(kLinksToCompetitorsField).SetAsBoolean(false);
  set(kLinksPageCategoryField, row.Category);
  set(kLinksPageSubCategoryField, row.SubCategory);
  set(kLinksPageLinkField, row.Link);
  set(kLinksPageLinkTextField, row.LinkText);
  set(kLinksPageDescriptionField, row.Description);
  set(kLinksPageBannerURLField, row.BannerURL);
  set(kLinksBackURLField, "");
  set(kLinksBackCheckDateField, core::kNeverTimestamp);
  query.FieldByName(kLinksBackCheckHTTPCodeField).SetAsInteger(0);
  set(kCrawlDateField, row.CrawlDate);
  set(kLinkRequestDateField, core::kNeverTimestamp);
  set(kLastEmailDateField, core::kNeverTimestamp);
  set(kContactField, row.Contact);
  set(kSelectedContactNameField, "");
  set(kSelectedContactEmailField, "");
  set(kEmailHistoryField, "");
  set(kKeywordsField, row.Keywords);
  set(kNotesField, row.Notes);
}

TNewPartnerRow RowOfAnalysis(const core::TAnalysedSite& site, int kind) {
  return {
      .URL = site.URL,
      .Domain = site.Domain,
      .Title = site.Title,
      .Relevance = kind == kPartnerFoundBySearch ? site.Relevance : kFullRelevance,
      .IncludeInDirectory = kind == kPartnerFromLinksPage,
      .Category = site.Category,
      .SubCategory = site.Subcategory,
      .Link = kind == kPartnerFromCompetitorSearch ? core::GetRootURL(site.URL, true) : site.URL,
      .LinkText = site.Title,
      .Description = site.Description,
      .BannerURL = "",
      .CrawlDate = site.Timestamp,
      .Contact = site.EmailAddresses,
      .Keywords = site.Keywords,
      .Notes = ""};
}

void TraceStage(std::string_view traceName, char stage) {
  if (!traceName.empty()) core::RaiseTraceException(std::string(traceName) + '.' + stage);
}

}  // namespace

std::string QuotedSQLText(std::string_view text) {
  return "\"" + core::ReplaceText(text, "\"", "\"\"", true) + "\"";
}

std::string PartnersStoppedMessage(std::string_view message, const EPartnerNotStored& failure,
                                   int added) {
  return core::ReplaceText(core::ReplaceText(message, "%0", failure.what(), false), "%1",
                           std::to_string(added), false);
}

bool AppendPartnerRow(dataset::TVDBQuery& query, const core::TProject& project, TNewPartnerRow row,
                      bool byURL, std::string_view traceName) {
  if (!TakeInRow(row)) return false;
  bool appended = false;
  std::optional<std::string> failure;
  try {
    query.SetSQL({});
    const bool heldOtherwise = HoldsOtherSpelling(query, project, row, byURL);
    if (!heldOtherwise) {
      OpenDuplicateTest(query, project, byURL ? row.URL : core::HostKey(row.Domain), byURL);
    }
    TraceStage(traceName, '2');
    if (!heldOtherwise && query.Eof()) {
      TraceStage(traceName, '3');
      query.Append();
      TraceStage(traceName, '4');
      SetFieldsOfNewRow(query, row);
      query.Post();
      appended = true;
    }
  } catch (const engine::EVDBEngineError& error) {
    // The unique URL index refuses a URL the duplicate test missed (in other letter case): that
    // partner is listed already.
    if (error.ErrorCode() != engine::VDB_KEYVIOL) {
      failure = error.what();
      platform::LogCaughtException(error);
    }
  } catch (const std::exception& error) {
    failure = error.what();
    platform::LogCaughtException(error);
  }
  TraceStage(traceName, '5');
  try {
    // An unposted row is dropped with the query.
    if (query.Active()) query.Close();
  } catch (const std::exception& error) {
    platform::LogCaughtException(error);
    if (!failure) failure = error.what();
  }
  TraceStage(traceName, '6');
  if (failure) throw EPartnerNotStored(*failure);
  return appended;
}

bool AppendSearchResult(dataset::TVDBQuery& query, const core::TProject& project,
                        const core::TAnalysedSite& site, int kind) {
  return AppendPartnerRow(query, project, RowOfAnalysis(site, kind), TestsByURL(kind));
}

}  // namespace tuvaro::partners
