#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/base/constants.h"  // the search-source file names
#include "core/text/string_list.h"

// The material of the partner search's query URLs: the project's competitor domains, the search
// terms made from its keywords and the query templates of the search-source file, and the query
// URL drawn from them; and the back-link templates of the competitor search. Pure functions of
// their arguments (except LoadSearchSourceFile, which reads a file); the lists are the caller's.
// Any thread.
namespace tuvaro::core {

// The descrambled text of a search-source file; empty when it is missing or cannot be read.
std::string LoadSearchSourceFile(const std::string& fileName);

// The warnings about a search-source file that is missing or empty, and about a line of it that
// holds no placeholder.
std::string SourceFileMissingMessage(std::string_view fileName);
std::string SourceLineWithoutPlaceholderMessage(std::string_view line);

// The four texts a template fills; every source line must hold at least one.
inline constexpr std::string_view kOwnDomainPlaceholder = "OWN-DOMAIN";
inline constexpr std::string_view kCompetitorDomainPlaceholder = "COMPETITOR-DOMAIN";
inline constexpr std::string_view kFullCompetitorURLPlaceholder = "FULL-COMPETITOR-URL";
inline constexpr std::string_view kSearchTermPlaceholder = "SEARCHTERM";

// The tag of a source line whose template goes into the primary list.
inline constexpr std::string_view kPrimarySourceTag = "A:";

// The registrable domains of the search engines in a descrambled search-source text: every
// non-empty line but the first product-title line, from its third character on, sorted and
// without duplicates; a line without a domain gives none.
std::vector<std::string> SearchEngineDomains(std::string_view text);

// Empties `domains` and adds the registrable domain of each competitor address. An address
// without a domain (empty or invalid) adds nothing, so no query ever names an empty competitor.
void FillCompetitorDomains(const TStringList& competitors, TStringList& domains);

// Empties `terms` and adds the search terms of the keyword entries ("keyword~frequency"): each
// frequency-1 form, every ordered pair of frequency-1 forms at different positions, every
// frequency-1 form with a different frequency-2 form, and every frequency-1, frequency-2 and
// frequency-3 form that differ pairwise, joined by "%20". A keyword gives its URLEncode form, or
// with a blank two forms in double quotes: encoded as it stands, and with its blanks made "-". An
// entry whose rounded frequency is not 1, 2 or 3 leaves `terms` empty.
void FillSearchTerms(const TStringList& keywords, TStringList& terms);

// Empties both lists and takes the templates of the descrambled search-source text: the first line
// equal to the product title (ignoring case) and empty lines are skipped; a line tagged "A:" gives
// its text from the third character on to `primary`, any other tag to `secondary`. The first line
// that holds none of the four placeholders (ignoring case) stops the reading and is returned; the
// templates before it stay in the lists.
std::optional<std::string> FillSearchSources(std::string_view text, TStringList& primary,
                                             TStringList& secondary);

// Empties `templates` and takes the back-link templates of the descrambled competitor source text,
// whole lines without tag, each once: the first line equal to the product title (ignoring case) is
// skipped; every other line that is not empty must hold "COMPETITOR-DOMAIN" or
// "FULL-COMPETITOR-URL" (ignoring case; comment lines too), else it is returned and nothing is
// taken; lines that are empty after trimming or begin with "//" after trimming are no templates.
std::optional<std::string> FillCompetitorSources(std::string_view text,
                                                 std::vector<std::string>& templates);

// `source` with every "FULL-COMPETITOR-URL" replaced by `fullURL` and every "COMPETITOR-DOMAIN" by
// `domain`, ignoring case, in one pass (a value holding a placeholder's text stays as it is).
std::string FillCompetitorTemplate(std::string_view source, std::string_view fullURL,
                                   std::string_view domain);

// The kind of placeholder a query template is filled at (see NextSourceURL).
enum class TQueryFill { kOwnDomain, kCompetitor, kSearchTerm, kNone };

// Draws a whole number from `low` to `high` inclusive.
using TRandomRangeFunction = std::function<int(int low, int high)>;

// The lists a query URL is drawn from.
struct TSearchQueryLists {
  const TStringList& PrimarySources;
  const TStringList& SecondarySources;
  const TStringList& CompetitorDomains;
  const TStringList& SearchTerms;
};

// A query URL: a template drawn from the primary list (a draw of 1..100 up to 65) or else the
// secondary list, with the first kind of placeholder it holds filled, every occurrence, ignoring
// case: "OWN-DOMAIN" by the root URL of `homePageURL`; "FULL-COMPETITOR-URL" and
// "COMPETITOR-DOMAIN" by a drawn competitor domain and its root URL without the trailing "/";
// "SEARCHTERM" by a drawn term. Empty when the list drawn is empty or the list a placeholder needs
// is. `random` is asked for the list, the template and then the competitor or term, in this order.
std::string NextSourceURL(const TSearchQueryLists& lists, std::string_view homePageURL,
                          const TRandomRangeFunction& random);

// The query URLs of one partner search run, each given once. A run that drew its queries with
// NextSourceURL alone would ask the same engine the same question again and again and could never
// tell that it had asked everything. Draws as NextSourceURL does (the list, a template of it, a
// competitor or a term, in this order of `random`), but only among the templates and values not
// yet used. Copies the lists, so they may change afterwards. Owner's thread only.
class TSearchQueryPool {
 public:
  TSearchQueryPool(const TSearchQueryLists& lists, std::string_view homePageURL);

  // The next query URL not given before; empty when the list drawn has none left (the other may),
  // or when the template and value drawn build an address already given.
  std::string Next(const TRandomRangeFunction& random);
  // True once every query that the lists can build has been drawn.
  bool UsedUp() const { return primary_.empty() && secondary_.empty(); }

 private:
  struct TTemplateQueries {
    std::string source;
    TQueryFill fill;
    std::vector<size_t> valuesLeft;  // positions in competitors_ or terms_; {0} for no value
  };
  using TTemplates = std::vector<TTemplateQueries>;

  TTemplates TemplatesOf(const TStringList& sources) const;

  std::vector<std::string> competitors_;
  std::vector<std::string> terms_;
  std::string homePageURL_;
  TTemplates primary_;
  TTemplates secondary_;
  std::unordered_set<std::string> given_;
};

}  // namespace tuvaro::core
