/*
 * Adds a finished site analysis to a project's partner table as one new row, unless a lookup finds
 * the site there already. The partner kind steers both steps: it picks the column the lookup
 * compares and decides several values of the new row. One query object serves both, so the row is
 * appended to the lookup's own open result. Standard exceptions end here and become a false
 * result.
 */
#include "ui/search_results.h"

#include <exception>

#include "core/constants.h"
#include "core/get_link_information_thread.h"
#include "core/project.h"
#include "core/text_utilities.h"
#include "core/url_rules.h"
#include "dataset/field.h"
#include "dataset/vdb_query.h"

namespace tuvaro::ui {
namespace {

// Stored for partners that no search found; the analysis is asked for its relevance only for
// kPartnerFoundBySearch.
constexpr int kFullRelevance = 100;

// Compared by URL, several pages of one domain can each have a row. For the other kinds, any row
// with the same domain keeps the new one out, whatever its URL.
bool TestsByURL(int kind) {
  return kind == kPartnerFromLinksPage || kind == kPartnerFromCompetitorSearch;
}

void OpenDuplicateTest(dataset::TVDBQuery& query, const core::TProject& project,
                       core::GetLinkInformationThread& analysis, int kind) {
  const bool byURL = TestsByURL(kind);
  // A table name cannot be passed as an SQL parameter, so it is quoted into the text, while the
  // compared value is bound to :Site.
  query.SetSQL({"SELECT * FROM " + QuotedTableName(project.DatabaseFileName) +
                (byURL ? " WHERE URL = :Site" : " WHERE DOMAIN = :Site")});
  query.ParamByName("Site").SetAsString(byURL ? analysis.GetURL() : analysis.GetDomain());
  query.Open();
  // Moves to the first match, so Eof() straight afterwards means that there is none.
  query.First();
}

// Needs the query between Append and Post: the values go into the pending row and are stored only
// by the caller's Post.
void SetFieldsOfNewRow(dataset::TVDBQuery& query, core::GetLinkInformationThread& analysis,
                       int kind) {
  const auto set = [&query](const char* name, std::string_view text) {
    query.FieldByName(name).SetAsString(text);
  };
  set("URL", analysis.GetURL());
  set("Domain", analysis.GetDomain());
  set("Title", analysis.GetTitle());
  set("Status", core::kStatusUndecided);
  query.FieldByName("Relevance")
      .SetAsInteger(kind == kPartnerFoundBySearch ? analysis.GetRelevance() : kFullRelevance);
  query.FieldByName("LinksBack").SetAsBoolean(false);
  query.FieldByName("IncludeInDirectory").SetAsBoolean(kind == kPartnerFromLinksPage);
  query.FieldByName("LinksToCompetitors").SetAsBoolean(false);
  set("LinksPageCategory", analysis.GetCategory());
  set("LinksPageSubCategory", analysis.GetSubcategory());
  set("LinksPageLink", kind == kPartnerFromCompetitorSearch
                           ? core::GetRootURL(analysis.GetURL(), true)
                           : analysis.GetURL());
  set("LinksPageLinkText", analysis.GetTitle());
  set("LinksPageDescription", analysis.GetDescription());
  set("LinksPageBannerURL", "");
  set("LinksBackURL", "");
  set("LinksBackCheckDate", core::kNeverTimestamp);
  query.FieldByName("LinksBackCheckHTTPCode").SetAsInteger(0);
  set("CrawlDate", analysis.GetTimestamp());
  set("LinkRequestDate", core::kNeverTimestamp);
  set("LastEmailDate", core::kNeverTimestamp);
  set("Contact", analysis.GetEmailAddresses());
  set("SelectedContactName", "");
  set("SelectedContactEmail", "");
  set("EmailHistory", "");
  set("Keywords", analysis.GetKeywords());
  set("Notes", "");
}

}  // namespace

std::string QuotedTableName(std::string_view tableName) {
  // Doubling keeps a quote inside the name from ending the identifier early: my"list becomes
  // "my""list".
  return "\"" + core::ReplaceText(tableName, "\"", "\"\"", true) + "\"";
}

bool AppendSearchResult(dataset::TVDBQuery& query, const core::TProject& project,
                        core::GetLinkInformationThread& analysis, int kind) {
  bool appended = false;
  try {
    query.SetSQL({});
    OpenDuplicateTest(query, project, analysis, kind);
    if (query.Eof()) {
      query.Append();
      SetFieldsOfNewRow(query, analysis, kind);
      query.Post();
      // Set only after Post has returned, so an exception in any earlier step leaves the result
      // false.
      appended = true;
    }
  } catch (const std::exception&) {
    appended = false;
  }
  try {
    // Closing has its own try block so that it is still reached after a failure above. Active()
    // skips it when the query never opened.
    if (query.Active()) query.Close();
  } catch (const std::exception&) {
    appended = false;
  }
  return appended;
}

}  // namespace tuvaro::ui
