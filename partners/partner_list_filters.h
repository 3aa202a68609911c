#pragma once

// The filters of the partner list's filter box: the filter text each item sets on the partner
// table's data set (applied ignoring case), and the item text kept in the project.

#include <string>
#include <string_view>

namespace tuvaro::partners {

struct TListFilter {
  // Empty: every partner.
  std::string Text;
  // What the project keeps as its list filter.
  std::string StoredItem;
};

// The filter of the box item `item`. `timestampNow` is the 14-digit time stamp of now;
// `lastSearchTerm` the current project's last search term (none without a project). An unknown
// item gives the empty filter.
TListFilter ListFilterFor(std::string_view item, std::string_view timestampNow,
                          const std::string* lastSearchTerm);

}  // namespace tuvaro::partners
