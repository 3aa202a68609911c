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

// Whether `part` occurs in `text`, ASCII letters in either case, as the filter's LIKE matches.
bool ContainsAsciiNoCase(std::string_view text, std::string_view part) {
  const auto found = std::ranges::search(text, part, [](char a, char b) {
    return platform::AsciiLower(a) == platform::AsciiLower(b);
  });
  return part.empty() || !found.empty();
}

// "URL IN (a, b, ...)" of the quoted `urls`.
std::string URLIsOneOf(const std::vector<std::string>& urls) {
  std::string condition(kURLField);
  condition += " IN (";
  for (std::size_t index = 0; index < urls.size(); ++index) {
    if (index > 0) condition += ", ";
    condition += QuotedSQLText(urls[index]);
  }
  return condition + ")";
}

std::string SearchResultsFilter(std::string_view term,
                                const std::vector<std::string>& urlsFoundWhenFolded) {
  std::string filter = "(" + Contains(kURLField, term) + " OR " +
                       Contains(kLinksPageLinkTextField, term) + " OR " +
                       Contains(kContactField, term);
  if (!urlsFoundWhenFolded.empty()) filter += " OR (" + URLIsOneOf(urlsFoundWhenFolded) + ")";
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
                          const std::vector<std::string>& urlsFoundWhenFolded) {
  if (choice != TListFilterChoice::kLastSearchResults) {
    return {.Text = FixedFilterText(choice, timestampNow),
            .StoredItem = std::string(ListFilterText(choice))};
  }
  if (lastSearchTerm == nullptr || lastSearchTerm->empty())
    return {.Text = {}, .StoredItem = std::string(kFilterAll)};
  return {.Text = SearchResultsFilter(*lastSearchTerm, urlsFoundWhenFolded),
          .StoredItem = std::string(kFilterLastSearchResults)};
}

TFoldedSearch::TFoldedSearch(std::string_view term)
    : term_(term),
      foldedTerm_(core::FoldCase(term)),
      foldedHostTerm_(core::FoldCase(core::NormalHost(term))) {}

bool TFoldedSearch::FindsOnlyWhenFolded(const TSearchedTexts& texts) const {
  if (term_.empty()) return false;
  const std::string_view searched[] = {texts.URL, texts.LinkText, texts.Contact};
  // What the filter's LIKE finds it lists itself: the filter stays short for an ASCII search.
  if (std::ranges::any_of(
          searched, [this](std::string_view text) { return ContainsAsciiNoCase(text, term_); }))
    return false;
  return std::ranges::any_of(
             searched, [this](std::string_view text) { return FoldedTextContainsTerm(text); }) ||
         HostNamedByTerm(texts.Domain);
}

bool TFoldedSearch::FoldedTextContainsTerm(std::string_view text) const {
  // Plain ASCII text folds to its ASCII lower case: compared in place, without a folded copy.
  if (platform::IsAsciiText(text))
    return platform::IsAsciiText(foldedTerm_) && ContainsAsciiNoCase(text, foldedTerm_);
  return core::FoldCase(text).find(foldedTerm_) != std::string::npos;
}

bool TFoldedSearch::HostNamedByTerm(std::string_view domain) const {
  // A host that reads the same in both spellings is found as the filter's text finds it.
  if (platform::IsAsciiText(domain) && !ContainsAsciiNoCase(domain, "xn--")) return false;
  const std::string unicode = core::NormalHost(domain);
  return !platform::IsAsciiText(unicode) &&
         core::FoldCase(unicode).find(foldedHostTerm_) != std::string::npos;
}

}  // namespace tuvaro::partners
