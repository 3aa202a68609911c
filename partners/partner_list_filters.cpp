#include "partners/partner_list_filters.h"

#include <array>
#include <utility>

#include "core/base/constants.h"
#include "core/text/text_utilities.h"
#include "partners/partner_record.h"
#include "partners/search_results.h"

namespace tuvaro::partners {
namespace {

// The date part of a 14-digit time stamp: year, month and day.
constexpr std::size_t kDateDigits = 8;

// "Field = value"; `value` is SQL already.
std::string FieldIs(std::string_view field, std::string_view value) {
  std::string condition(field);
  condition += " = ";
  condition += value;
  return condition;
}

std::string StatusIs(std::string_view status) {
  return FieldIs(kStatusField, QuotedSQLText(status));
}

std::string FieldLike(std::string_view field, const std::string& pattern) {
  return "(" + std::string(field) + " LIKE " + QuotedSQLText(pattern) + ")";
}

std::string Contains(std::string_view field, std::string_view term) {
  return FieldLike(field, "%" + std::string(term) + "%");
}

std::string SearchResultsFilter(std::string_view term) {
  return "(" + Contains(kURLField, term) + " OR " + Contains(kLinksPageLinkTextField, term) +
         " OR " + Contains(kContactField, term) + ")";
}

}  // namespace

TListFilter ListFilterFor(std::string_view item, std::string_view timestampNow,
                          const std::string* lastSearchTerm) {
  using namespace core;
  const std::array<std::pair<std::string_view, std::string>, 9> fixed{{
      {kFilterInLinkDirectory, FieldIs(kIncludeInDirectoryField, "true")},
      {kFilterUndecided, "(" + StatusIs(kStatusUndecided) + ")"},
      {kFilterLinksBack, FieldIs(kLinksBackField, "true")},
      {kFilterNoLinkBack, FieldIs(kLinksBackField, "false")},
      {kFilterRequestNotSent,
       "((" + StatusIs(kStatusRequestNotSent) + ") OR (" + StatusIs(kStatusUndecided) + "))"},
      {kFilterNotAnswered, StatusIs(kStatusWaitingForAnswer)},
      {kFilterWantToLinkBack,
       "((" + StatusIs(kStatusLinksBack) + ") OR (" + StatusIs(kStatusWantsToLinkBack) + "))"},
      {kFilterDoNotWantToLinkBack, StatusIs(kStatusDoesNotWantToLinkBack)},
      {kFilterAskLaterAgain, StatusIs(kStatusAskLaterAgain)},
  }};
  TListFilter filter{.Text = {}, .StoredItem = std::string(item)};
  if (item == kFilterToday) {
    filter.Text =
        FieldLike(kCrawlDateField, std::string(timestampNow.substr(0, kDateDigits)) + "%");
  } else if (item == kFilterLastSearchResults) {
    if (lastSearchTerm != nullptr && !lastSearchTerm->empty()) {
      filter.Text = SearchResultsFilter(*lastSearchTerm);
    } else {
      filter.StoredItem = std::string(kFilterAll);
    }
  } else {
    for (const auto& [text, condition] : fixed) {
      if (item == text) filter.Text = condition;
    }
  }
  return filter;
}

}  // namespace tuvaro::partners
