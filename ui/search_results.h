#pragma once

#include <string>
#include <string_view>

namespace tuvaro::core {
class GetLinkInformationThread;
class TProject;
}  // namespace tuvaro::core

namespace tuvaro::dataset {
class TVDBQuery;
}  // namespace tuvaro::dataset

// Turning a finished site analysis into a new row of a project's partner table. Main thread only,
// as the dataset components are.
namespace tuvaro::ui {

// How a partner came into the table.
enum TPartnerKind : int {
  kPartnerFoundBySearch = 1,
  kPartnerFromLinksPage = 2,
  kPartnerEnteredByHand = 3,
  kPartnerFromCompetitorSearch = 4,
  kPartnerFromZeusDirectory = 5,
};

// The partner table's name as an SQL text names it: in double quotes, a double quote of the name
// doubled.
std::string QuotedTableName(std::string_view tableName);

// Appends the analysed site to the partner table of `project` through `query` (a live query on
// the project's database; the table itself must be closed) unless the table holds it already: by
// URL for kPartnerFromLinksPage and kPartnerFromCompetitorSearch, by domain for every other kind.
// The address and domain reach the SQL text only as parameters. True when a row was appended;
// every failure gives false without a message and writes nothing. `query` is closed afterwards.
bool AppendSearchResult(dataset::TVDBQuery& query, const core::TProject& project,
                        core::GetLinkInformationThread& analysis, int kind);

}  // namespace tuvaro::ui
