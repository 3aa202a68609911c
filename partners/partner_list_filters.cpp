#include "partners/partner_list_filters.h"

#include <algorithm>

#include "core/base/constants.h"
#include "core/text/unicode_case.h"
#include "core/web/host_identity.h"
#include "partners/partner_record.h"
#include "partners/search_results.h"
#include "platform/ascii_case.h"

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

std::string SearchResultsFilter(std::string_view term,
                                const std::vector<std::string>& domainsSpelledOtherwise) {
  std::string filter = "(" + Contains(kURLField, term) + " OR " +
                       Contains(kLinksPageLinkTextField, term) + " OR " +
                       Contains(kContactField, term);
  for (const std::string& domain : domainsSpelledOtherwise) {
    filter += " OR (" + FieldIs(kDomainField, QuotedSQLText(domain)) + ")";
  }
  return filter + ")";
}

// Two statuses: "((Status = a) OR (Status = b))".
std::string StatusIsEither(std::string_view a, std::string_view b) {
  return "((" + StatusIs(a) + ") OR (" + StatusIs(b) + "))";
}

// The filter text of every choice but the last search results.
std::string FixedFilterText(TListFilterChoice choice, std::string_view timestampNow) {
  using enum TListFilterChoice;
  switch (choice) {
    case kToday:
      return FieldLike(kCrawlDateField, std::string(timestampNow.substr(0, kDateDigits)) + "%");
    case kInLinkDirectory:
      return FieldIs(kIncludeInDirectoryField, "true");
    case kUndecided:
      return "(" + StatusIs(core::kStatusUndecided) + ")";
    case kLinksBack:
      return FieldIs(kLinksBackField, "true");
    case kNoLinkBack:
      return FieldIs(kLinksBackField, "false");
    case kRequestNotSent:
      return StatusIsEither(core::kStatusRequestNotSent, core::kStatusUndecided);
    case kNotAnswered:
      return StatusIs(core::kStatusWaitingForAnswer);
    case kWantToLinkBack:
      return StatusIsEither(core::kStatusLinksBack, core::kStatusWantsToLinkBack);
    case kDoNotWantToLinkBack:
      return StatusIs(core::kStatusDoesNotWantToLinkBack);
    case kAskLaterAgain:
      return StatusIs(core::kStatusAskLaterAgain);
    case kAll:
    case kLastSearchResults:
      break;
  }
  return {};
}

}  // namespace

std::string_view ListFilterText(TListFilterChoice choice) {
  return ListFilterTexts[static_cast<std::size_t>(choice) + 1];
}

std::optional<TListFilterChoice> ListFilterChoiceOf(std::string_view storedItem) {
  for (std::size_t index = 1; index <= ListFilterTexts.Count(); ++index) {
    if (ListFilterTexts[index] == storedItem) return static_cast<TListFilterChoice>(index - 1);
  }
  return std::nullopt;
}

TListFilter ListFilterFor(TListFilterChoice choice, std::string_view timestampNow,
                          const std::string* lastSearchTerm,
                          const std::vector<std::string>& domainsSpelledOtherwise) {
  if (choice != TListFilterChoice::kLastSearchResults) {
    return {.Text = FixedFilterText(choice, timestampNow),
            .StoredItem = std::string(ListFilterText(choice))};
  }
  if (lastSearchTerm == nullptr || lastSearchTerm->empty())
    return {.Text = {}, .StoredItem = std::string(kFilterAll)};
  return {.Text = SearchResultsFilter(*lastSearchTerm, domainsSpelledOtherwise),
          .StoredItem = std::string(kFilterLastSearchResults)};
}

std::vector<std::string> DomainsSpelledOtherwise(std::string_view term,
                                                 std::vector<std::string> domains) {
  if (term.empty()) return {};
  std::sort(domains.begin(), domains.end());
  domains.erase(std::unique(domains.begin(), domains.end()), domains.end());
  const std::string shownTerm = core::FoldCase(core::HostForDisplay(term));
  // A host that reads the same in both spellings is found as the filter's text finds it.
  std::erase_if(domains, [&](const std::string& domain) {
    const std::string shown = core::HostForDisplay(domain);
    return platform::IsAsciiText(shown) ||
           core::FoldCase(shown).find(shownTerm) == std::string::npos;
  });
  return domains;
}

}  // namespace tuvaro::partners
