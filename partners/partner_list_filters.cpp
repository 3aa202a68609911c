#include "partners/partner_list_filters.h"

#include "core/base/constants.h"
#include "core/text/unicode_case.h"
#include "core/web/host_identity.h"
#include "engine/base/like_pattern.h"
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

std::string SearchResultsFilter(std::string_view term) {
  return "(" + Contains(kURLField, term) + " OR " + Contains(kLinksPageLinkTextField, term) +
         " OR " + Contains(kContactField, term) + ")";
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
                          const std::string* lastSearchTerm) {
  if (choice != TListFilterChoice::kLastSearchResults) {
    return {.Text = FixedFilterText(choice, timestampNow),
            .StoredItem = std::string(ListFilterText(choice)),
            .SearchTerm = {}};
  }
  if (lastSearchTerm == nullptr || lastSearchTerm->empty())
    return {.Text = {}, .StoredItem = std::string(kFilterAll), .SearchTerm = {}};
  return {.Text = SearchResultsFilter(*lastSearchTerm),
          .StoredItem = std::string(kFilterLastSearchResults),
          .SearchTerm = *lastSearchTerm};
}

TListSearch::TListSearch(std::string_view term, uint16_t language, uint16_t sort)
    : term_(term),
      termSearch_(term_),
      likePattern_("%" + std::string(term) + "%"),
      foldedTerm_(core::FoldCase(term)),
      foldedHostTerm_(core::FoldCase(core::NormalHost(term))),
      language_(language),
      sort_(sort),
      termIsAscii_(platform::IsAsciiText(term)),
      foldedTermIsAscii_(platform::IsAsciiText(foldedTerm_)),
      termHasWildcards_(term.find_first_of("%_") != std::string_view::npos),
      likeFindsAsciiTermInPlace_(language == 0 && termIsAscii_ && !termHasWildcards_) {}

bool TListSearch::Finds(const TSearchedTexts& texts) {
  return FindsText(texts.URL) || FindsText(texts.LinkText) || FindsText(texts.Contact) ||
         NamesHost(texts.Domain);
}

bool TListSearch::FindsText(std::string_view text) {
  if (term_.empty()) return false;
  if (likeFindsAsciiTermInPlace_) {
    // The LIKE finds a plain ASCII term wherever the text holds it in either case, and the folded
    // text holds it nowhere else when no other character folds to ASCII: then nothing is folded.
    if (termSearch_.In(text)) return true;
    return !platform::IsAsciiText(text) && !folder_.KeepsAsciiOnlyInPlace(text) &&
           FoldedTextHoldsTerm(text, false);
  }
  const bool textIsAscii = platform::IsAsciiText(text);
  if (textIsAscii) return LikeFinds(text, true) || FoldedTextHoldsTerm(text, true);
  // Folding costs less than a LIKE over other scripts: it goes first.
  return FoldedTextHoldsTerm(text, false) || LikeFinds(text, false);
}

bool TListSearch::LikeFinds(std::string_view text, bool textIsAscii) const {
  // Under language 0 an ASCII character equals only itself in either case: a term with other
  // characters is not in an ASCII text. (A plain ASCII term never comes here: FindsText looks for
  // it as it is written.)
  if (language_ == 0 && textIsAscii && !termIsAscii_) return false;
  return engine::MatchesLikePattern(language_, sort_, text, likePattern_, true);
}

bool TListSearch::FoldedTextHoldsTerm(std::string_view text, bool textIsAscii) {
  // Plain ASCII text folds to its ASCII lower case: compared in place, and left to the LIKE for
  // an ASCII term, which finds there what folding finds.
  if (textIsAscii)
    return !termIsAscii_ && foldedTermIsAscii_ && platform::ContainsAsciiNoCase(text, foldedTerm_);
  return folder_.Fold(text).find(foldedTerm_) != std::string_view::npos;
}

bool TListSearch::NamesHost(std::string_view domain) {
  // A host that reads the same in both spellings is found by its URL: an ASCII host with no label
  // in the other spelling ("xn--").
  if (term_.empty() || (platform::IsAsciiText(domain) && !otherSpellingLabel_.In(domain)))
    return false;
  const std::string unicode = core::NormalHost(domain);
  return !platform::IsAsciiText(unicode) &&
         folder_.Fold(unicode).find(foldedHostTerm_) != std::string_view::npos;
}

}  // namespace tuvaro::partners
