#pragma once

// The filters of the partner list's filter box: the items in the box's order, the filter text each
// sets on the partner table's data set (applied ignoring case) or the search that lets the last
// search results through, and the item text kept in the project. The item texts are written here
// once: the box shows them, the project stores them, and a stored text is read back into its choice
// (ListFilterChoiceOf). Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/constants.h"
#include "core/text/unicode_case.h"
#include "platform/ascii_case.h"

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
  // The last search results: the term whose TListSearch lets the rows through, record by record,
  // in place of `Text` (which the search's LIKE cannot widen to every script). Empty otherwise.
  std::string SearchTerm;
};

// The filter of `choice`. `timestampNow` is the 14-digit time stamp of now; `lastSearchTerm` the
// current project's last search term (none without a project): without one the last search
// results are every partner, stored as kFilterAll.
TListFilter ListFilterFor(TListFilterChoice choice, std::string_view timestampNow,
                          const std::string* lastSearchTerm);

// The texts of one partner that the list's search looks at, as stored.
struct TSearchedTexts {
  std::string_view URL;
  std::string_view LinkText;
  std::string_view Contact;
  std::string_view Domain;
};

// The partners the list's search for a term finds: those whose URL, link text or contact the
// search filter's text finds (its LIKE, ASCII letters in either case), those whose texts hold the
// term without regard to case in every script ("istanbul" finds "İSTANBUL", "αθήνα" finds
// "ΑΘΗΝΑ", "café" finds "cafe" + U+0301), and those whose host the term names in its other
// spelling ("münchen" finds "xn--mnchen-partner-gsb.test", "xn--e1afmkfd" and "ПРИМЕР" find
// "пример.test"). Asked partner by partner while the list's filter runs: it keeps its buffers, so
// that a question allocates nothing once they have grown. One thread at a time.
class TListSearch {
 public:
  // `language` and `sort` are the partner table's, under which its LIKE compares. A search for an
  // empty term finds nothing.
  TListSearch(std::string_view term, uint16_t language, uint16_t sort);
  // Its searches read its own term.
  TListSearch(const TListSearch&) = delete;
  TListSearch& operator=(const TListSearch&) = delete;
  // Whether the search finds the partner of `texts`.
  bool Finds(const TSearchedTexts& texts);
  // Whether the search finds the partner by one of its searched texts (URL, link text, contact),
  // and by its domain: a caller may read the texts one at a time and stop at the first found.
  bool FindsText(std::string_view text);
  bool NamesHost(std::string_view domain);

 private:
  // Both are told whether `text` is plain ASCII, which the caller works out once per text.
  bool LikeFinds(std::string_view text, bool textIsAscii) const;
  bool FoldedTextHoldsTerm(std::string_view text, bool textIsAscii);

  std::string term_;
  platform::TAsciiNoCaseSearch termSearch_;
  // A label of a host in the other spelling begins so.
  platform::TAsciiNoCaseSearch otherSpellingLabel_{"xn--"};
  std::string likePattern_;
  std::string foldedTerm_;
  std::string foldedHostTerm_;
  uint16_t language_;
  uint16_t sort_;
  bool termIsAscii_;
  bool foldedTermIsAscii_;
  bool termHasWildcards_;
  // Under language 0 the LIKE of a plain ASCII term finds it wherever a text holds it, ASCII
  // letters in either case.
  bool likeFindsAsciiTermInPlace_;
  core::TCaseFolder folder_;
};

}  // namespace tuvaro::partners
