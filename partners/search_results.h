#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tuvaro::core {
struct TAnalysedSite;
class TProject;
}  // namespace tuvaro::core

namespace tuvaro::dataset {
class TVDBQuery;
}  // namespace tuvaro::dataset

// Turning a finished site analysis into a new row of a project's partner table. Main thread only,
// as the dataset components are.
namespace tuvaro::partners {

// How a partner came into the table.
enum TPartnerKind : int {
  kPartnerFoundBySearch = 1,
  kPartnerFromLinksPage = 2,
  kPartnerEnteredByHand = 3,
  kPartnerFromCompetitorSearch = 4,
  kPartnerFromZeusDirectory = 5,
};

// A name or a text constant as SQL and filter texts write it: in double quotes, a double quote of
// the text doubled, so the text can never end the quotes and add words of its own.
std::string QuotedSQLText(std::string_view text);

// The partner table's name as an SQL text names it.
inline std::string QuotedTableName(std::string_view tableName) { return QuotedSQLText(tableName); }

// The values of a new partner row that differ by how the partner came into the table; every other
// field starts as a partner nobody has written to or checked yet.
// Every member has an initializer, so that a designated initializer may leave any of them out.
struct TNewPartnerRow {
  std::string URL{};
  std::string Domain{};
  std::string Title{};
  int Relevance = 0;
  bool IncludeInDirectory = false;
  std::string Category{};
  std::string SubCategory{};
  std::string Link{};
  std::string LinkText{};
  std::string Description{};
  std::string BannerURL{};
  std::string CrawlDate{};
  std::string Contact{};
  std::string Keywords{};
  std::string Notes{};
};

// A partner could not be stored: the table could not be read or refused the new row (a full disk,
// a read-only folder, a damaged table). what() is the engine's reason. Nothing was written.
class EPartnerNotStored : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `message` (kAddingStoppedMessage or kSearchStoppedMessage) filled with the reason of `failure`
// and the number of partners `added` before it.
std::string PartnersStoppedMessage(std::string_view message, const EPartnerNotStored& failure,
                                   int added);

// A run that adds partners stopped at one it could not store; what() is PartnersStoppedMessage's
// text. The run first ends and gives the partner table back to the list, and only then tells it:
// a message shown while the table is closed would stand before a list without rows.
class EPartnersStopped : public std::runtime_error {
 public:
  EPartnersStopped(std::string_view message, const EPartnerNotStored& failure, int added)
      : std::runtime_error(PartnersStoppedMessage(message, failure, added)) {}
};

// Appends `row` to the partner table of `project` through `query` (a live query on the project's
// database; the table itself must be closed) unless a row has the same URL (`byURL`) or domain
// already. Texts are stored as clean UTF-8 (platform::CleanUtf8Text), addresses as
// core::WebLinkURL reads them; a URL that is no absolute http or https address gives false. URL and
// domain reach the SQL text only as parameters. True when the row was appended, false when the
// table holds it already or the address is no web address; raises EPartnerNotStored when the
// table could not be read or written, so that no caller takes a lost row for a duplicate.
// `query` is closed afterwards. A non-empty `traceName` records the stages
// in the exception log as "<traceName>.2" (duplicate test open),
// ".3" (no duplicate), ".4" (row appended), ".5" (before closing) and ".6" (closed).
bool AppendPartnerRow(dataset::TVDBQuery& query, const core::TProject& project, TNewPartnerRow row,
                      bool byURL, std::string_view traceName = {});

// Appends the analysed site to the partner table of `project` through `query` (a live query on
// the project's database; the table itself must be closed) unless the table holds it already: by
// URL for kPartnerFromLinksPage and kPartnerFromCompetitorSearch, by domain for every other kind.
// The address and domain reach the SQL text only as parameters. True when a row was appended,
// false when the table holds the site already; raises EPartnerNotStored as AppendPartnerRow does.
// `query` is closed afterwards.
bool AppendSearchResult(dataset::TVDBQuery& query, const core::TProject& project,
                        const core::TAnalysedSite& site, int kind);

}  // namespace tuvaro::partners
