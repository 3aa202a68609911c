#pragma once

// The filters of the partner list's filter box: the items in the box's order, the filter text each
// sets on the partner table's data set (applied ignoring case), and the item text kept in the
// project. The item texts are written here once: the box shows them, the project stores them, and
// a stored text is read back into its choice (ListFilterChoiceOf). Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/constants.h"

namespace tuvaro::partners {

// The items of the filter box, in the box's order.
enum class TListFilterChoice {
  kAll,
  kToday,
  kInLinkDirectory,
  kUndecided,
  kLinksBack,
  kNoLinkBack,
  kRequestNotSent,
  kNotAnswered,
  kWantToLinkBack,
  kDoNotWantToLinkBack,
  kAskLaterAgain,
  kLastSearchResults,
};

inline constexpr std::string_view kFilterAll = "List all web sites";
inline constexpr std::string_view kFilterToday = "List all web sites from today";
inline constexpr std::string_view kFilterInLinkDirectory =
    "List all web sites that are included in the link directory";
inline constexpr std::string_view kFilterUndecided = "List all web sites with Status = Undecided";
inline constexpr std::string_view kFilterLinksBack = "List all web sites which link back";
inline constexpr std::string_view kFilterNoLinkBack = "List all web sites which don't link back";
inline constexpr std::string_view kFilterRequestNotSent =
    "List web sites to which the link request mail hasn't been sent yet";
inline constexpr std::string_view kFilterNotAnswered =
    "List web sites which haven't answered the link request mail yet";
inline constexpr std::string_view kFilterWantToLinkBack = "List web sites which want to link back";
inline constexpr std::string_view kFilterDoNotWantToLinkBack =
    "List web sites which don't want to link back";
inline constexpr std::string_view kFilterAskLaterAgain =
    "List web sites which want to be asked later again";
inline constexpr std::string_view kFilterLastSearchResults = "List last search results";

// The item texts in the order of TListFilterChoice (entry 1 is kAll).
inline constexpr core::TConstantTable<12> ListFilterTexts{{
    kFilterAll,
    kFilterToday,
    kFilterInLinkDirectory,
    kFilterUndecided,
    kFilterLinksBack,
    kFilterNoLinkBack,
    kFilterRequestNotSent,
    kFilterNotAnswered,
    kFilterWantToLinkBack,
    kFilterDoNotWantToLinkBack,
    kFilterAskLaterAgain,
    kFilterLastSearchResults,
}};

// The box item text of `choice`.
std::string_view ListFilterText(TListFilterChoice choice);
// The choice whose item text `storedItem` is (exact comparison); none for any other text.
std::optional<TListFilterChoice> ListFilterChoiceOf(std::string_view storedItem);

struct TListFilter {
  // Empty: every partner.
  std::string Text;
  // What the project keeps as its list filter.
  std::string StoredItem;
};

// The filter of `choice`. `timestampNow` is the 14-digit time stamp of now; `lastSearchTerm` the
// current project's last search term (none without a project): without one the last search
// results are every partner, stored as kFilterAll. The last search results also list the partners
// whose URLs are `urlsFoundWhenFolded` (those a TFoldedSearch of the term finds), which the
// filter's own text, folding ASCII only, cannot match.
TListFilter ListFilterFor(TListFilterChoice choice, std::string_view timestampNow,
                          const std::string* lastSearchTerm,
                          const std::vector<std::string>& urlsFoundWhenFolded = {});

// The texts of one partner that the list's search looks at, as stored.
struct TSearchedTexts {
  std::string_view URL;
  std::string_view LinkText;
  std::string_view Contact;
  std::string_view Domain;
};

// The partners the list's search finds beyond its filter's text: the filter's LIKE folds ASCII
// only, while the search matches without regard to case in every script ("istanbul" finds
// "İSTANBUL", "αθήνα" finds "ΑΘΗΝΑ") and names a host in either spelling ("münchen" finds
// "xn--mnchen-partner-gsb.test", "xn--e1afmkfd" and "ПРИМЕР" find "пример.test").
class TFoldedSearch {
 public:
  explicit TFoldedSearch(std::string_view term);
  // Whether the search finds the partner of `texts` while the filter's text does not; never for
  // an empty term.
  bool FindsOnlyWhenFolded(const TSearchedTexts& texts) const;

 private:
  bool FoldedTextContainsTerm(std::string_view text) const;
  bool HostNamedByTerm(std::string_view domain) const;

  std::string term_;
  std::string foldedTerm_;
  std::string foldedHostTerm_;
};

}  // namespace tuvaro::partners
