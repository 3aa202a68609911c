/*
 * Builds query URLs for the partner search in two stages. The Fill functions empty the caller's
 * lists and fill them from the descrambled source text, the competitors and the keywords; then a
 * URL is drawn from those lists. NextSourceURL draws without memory, while TSearchQueryPool copies
 * the lists and crosses off each template and value it has used. Both go through FillOf and
 * FillQuery, so a template is filled in the same way whichever of them draws it. FindPos gives 0
 * for "not found", and random draws are 1-based with both ends included.
 */
#include "core/search/search_queries.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <numeric>
#include <utility>
#include <vector>

#include "core/base/constants.h"
#include "core/project/file_utilities.h"
#include "core/project/text_scrambler.h"
#include "core/text/ascii_text.h"
#include "core/text/text_utilities.h"
#include "core/web/url_rules.h"
#include "platform/ascii_case.h"

namespace tuvaro::core {
namespace {

constexpr std::string_view kTermSeparator = "%20";
constexpr std::string_view kCompetitorPlaceholderStart = "COMPETITOR-";
// Compared with a draw of 1..100: 1 to 65 takes the primary list, 66 to 100 the secondary one.
constexpr int kPrimarySourceShare = 65;

using TForms = std::vector<std::string>;

// The encoded forms of one keyword (see FillSearchTerms).
void AddKeywordForms(std::string_view keyword, TForms& forms) {
  if (FindPos(keyword, " ", true) == 0) {
    forms.push_back(URLEncode(keyword));
    return;
  }
  // The quotes go on after the encoding, so they stay literal characters in the form. "red ski"
  // gives two forms, the second made from "red-ski".
  forms.push_back("\"" + URLEncode(keyword) + "\"");
  forms.push_back("\"" + URLEncode(ReplaceText(keyword, " ", "-", true)) + "\"");
}

// Sorts the forms of each entry into `byFrequency` (index = frequency - 1). False at the first
// entry whose frequency is not 1, 2 or 3.
bool SortFormsByFrequency(const TStringList& keywords, std::array<TForms, 3>& byFrequency) {
  for (const std::string& entry : keywords) {
    // Rounds half to even in the default rounding mode: 2.5 counts as 2, while 0.5 becomes 0 and
    // 3.5 becomes 4, which are both refused.
    const double frequency = std::nearbyint(StrToNumber(GetNthField(entry, "~", 2)));
    if (frequency < 1 || frequency > 3) return false;
    AddKeywordForms(GetNthField(entry, "~", 1), byFrequency[static_cast<size_t>(frequency) - 1]);
  }
  return true;
}

// Appends singles, then pairs, then triples; without a frequency-1 form the result is empty. With
// f1 = {a, b}, f2 = {c} and f3 = {d} it gives a, b, a%20b, b%20a, a%20c, b%20c, a%20c%20d and
// b%20c%20d. For forms that all differ, the count is n1 * (n1 + n2 + n2 * n3), here 2 * (2 + 1 +
// 1) = 8, so long keyword lists grow quickly.
std::vector<std::string> CombinedTerms(const TForms& f1, const TForms& f2, const TForms& f3) {
  std::vector<std::string> terms(f1);
  for (size_t i = 0; i < f1.size(); ++i) {
    for (size_t j = 0; j < f1.size(); ++j) {
      // Compares positions, not texts: a form listed twice at frequency 1 is still paired with its
      // twin. The loops below compare the texts instead.
      if (i != j) terms.push_back(f1[i] + std::string(kTermSeparator) + f1[j]);
    }
  }
  for (const std::string& first : f1) {
    for (const std::string& second : f2) {
      if (first != second) terms.push_back(first + std::string(kTermSeparator) + second);
    }
  }
  for (const std::string& first : f1) {
    for (const std::string& second : f2) {
      if (first == second) continue;
      for (const std::string& third : f3) {
        if (third == first || third == second) continue;
        terms.push_back(first + std::string(kTermSeparator) + second + std::string(kTermSeparator) +
                        third);
      }
    }
  }
  return terms;
}

bool HoldsAPlaceholder(std::string_view line) {
  for (const std::string_view placeholder :
       {kOwnDomainPlaceholder, kCompetitorDomainPlaceholder, kFullCompetitorURLPlaceholder,
        kSearchTermPlaceholder}) {
    if (FindPos(line, placeholder, false) > 0) return true;
  }
  return false;
}

// The lines of a text split at CR LF, LF or CR.
std::vector<std::string_view> LinesOf(std::string_view text) {
  // The views point into `text`, which must outlive them. Empty lines between two breaks are kept,
  // but a break at the very end adds no further empty line.
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // At the last character compare() sees just one character, so a final lone CR does not match
    // and the step is 1. In "a\r\nb" the break is at 1 and the next line starts at 3.
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

// Stops at the first match, because erase invalidates the loop's iterator. A second title line
// stays and is then treated like an ordinary line.
void RemoveTitleLine(std::vector<std::string_view>& lines) {
  for (auto line = lines.begin(); line != lines.end(); ++line) {
    if (platform::EqualsNoCase(*line, kProductTitle)) {
      lines.erase(line);
      return;
    }
  }
}

// The root URL with its scheme; an empty or invalid address gives the empty text.
std::string RootURLWithScheme(std::string_view url) {
  return url.empty() ? std::string() : GetRootURL(url, true);
}

// Both competitor placeholders replaced in one pass, so a competitor's own text is never searched
// again (a domain may itself contain "competitor-domain").
std::string FillCompetitorPlaceholders(std::string_view text, std::string_view fullURL,
                                       std::string_view domain) {
  const std::array<std::pair<std::string_view, std::string_view>, 2> replacements{
      {{kFullCompetitorURLPlaceholder, fullURL}, {kCompetitorDomainPlaceholder, domain}}};
  std::string result;
  size_t position = 0;
  // A match moves `position` past the placeholder in the source: in "x=COMPETITOR-DOMAIN" it goes
  // from 2 to 19. Neither placeholder begins with the other, so the order in which they are tried
  // does not matter.
  while (position < text.size()) {
    bool replaced = false;
    for (const auto& [placeholder, value] : replacements) {
      if (platform::StartsWithNoCase(text.substr(position), placeholder)) {
        result += value;
        position += placeholder.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) result += text[position++];
  }
  return result;
}

// The list must not be empty, or the range would be 1..0; callers check Count first. A draw of 1
// gives item 0.
const std::string& DrawItem(const TStringList& list, const TRandomRangeFunction& random) {
  return list[random(1, list.Count()) - 1];
}

// The kind of placeholder a template is filled at: the first of these that it holds.
TQueryFill FillOf(std::string_view source) {
  if (FindPos(source, kOwnDomainPlaceholder, false) > 0) return TQueryFill::kOwnDomain;
  // This prefix occurs in both competitor placeholders, as "FULL-COMPETITOR-URL" contains it too,
  // so one test covers the two.
  if (FindPos(source, kCompetitorPlaceholderStart, false) > 0) return TQueryFill::kCompetitor;
  if (FindPos(source, kSearchTermPlaceholder, false) > 0) return TQueryFill::kSearchTerm;
  return TQueryFill::kNone;
}

// The template filled at its kind of placeholder with `value` (a competitor domain or a search
// term; unused for the own domain, whose root URL comes from `homePageURL`).
std::string FillQuery(std::string_view source, TQueryFill fill, std::string_view homePageURL,
                      std::string_view value) {
  switch (fill) {
    case TQueryFill::kOwnDomain:
      return ReplaceText(source, kOwnDomainPlaceholder, RootURLWithScheme(homePageURL), false);
    case TQueryFill::kCompetitor: {
      std::string root = RootURLWithScheme(value);
      // The slash goes so that a template can put its own path or parameter straight after the
      // domain. The own-domain case above keeps the root URL as GetRootURL gives it.
      if (root.ends_with('/')) root.pop_back();
      return FillCompetitorPlaceholders(source, value, root);
    }
    case TQueryFill::kSearchTerm:
      return ReplaceText(source, kSearchTermPlaceholder, value, false);
    case TQueryFill::kNone:
      break;
  }
  return std::string(source);
}

}  // namespace

std::string LoadSearchSourceFile(const std::string& fileName) {
  try {
    // The try block covers both reading and descrambling, so a failure in either gives the same
    // empty text as an empty file.
    return ScrambleText(LoadStringFromFile(fileName));
  } catch (const std::exception&) {
    return {};
  }
}

std::string SourceFileMissingMessage(std::string_view fileName) {
  return "The file \"" + std::string(fileName) +
         "\" could not be found. Please download the program again from our web site and install "
         "it again.";
}

std::string SourceLineWithoutPlaceholderMessage(std::string_view line) {
  return "The line \"" + std::string(line) + "\" does not contain any variable to replace.";
}

std::vector<std::string> SearchEngineDomains(std::string_view text) {
  std::vector<std::string_view> lines = LinesOf(text);
  RemoveTitleLine(lines);
  std::vector<std::string> domains;
  for (std::string_view line : lines) {
    // The first two characters are the tag, such as "A:", so a line this short has no address
    // after it.
    if (line.size() <= 2) continue;
    std::string domain = GetDomainName(line.substr(2));
    if (!domain.empty()) domains.push_back(std::move(domain));
  }
  // std::unique drops equal neighbours only, so the sort has to come first.
  std::sort(domains.begin(), domains.end());
  domains.erase(std::unique(domains.begin(), domains.end()), domains.end());
  return domains;
}

void FillCompetitorDomains(const TStringList& competitors, TStringList& domains) {
  domains.Clear();
  for (const std::string& competitor : competitors) {
    if (competitor.empty()) continue;
    const std::string domain = GetDomainName(competitor);
    if (!domain.empty()) domains.Add(domain);
  }
}

void FillSearchTerms(const TStringList& keywords, TStringList& terms) {
  terms.Clear();
  std::array<TForms, 3> byFrequency;
  // The terms were cleared above and the forms are collected in a local array, so a bad entry late
  // in the list also discards the forms of the good entries before it.
  if (!SortFormsByFrequency(keywords, byFrequency)) return;
  terms.AddItems(CombinedTerms(byFrequency[0], byFrequency[1], byFrequency[2]));
}

std::optional<std::string> FillSearchSources(std::string_view text, TStringList& primary,
                                             TStringList& secondary) {
  primary.Clear();
  secondary.Clear();
  std::vector<std::string_view> lines = LinesOf(text);
  RemoveTitleLine(lines);
  for (const std::string_view line : lines) {
    if (line.empty()) continue;
    if (!HoldsAPlaceholder(line)) return std::string(line);
    // The tag is compared with regard to case, so "a:" goes to the secondary list. CopyFrom counts
    // from 1: position 3 is the first character after the tag.
    TStringList& list = line.starts_with(kPrimarySourceTag) ? primary : secondary;
    list.Add(CopyFrom(line, 3));
  }
  return std::nullopt;
}

std::optional<std::string> FillCompetitorSources(std::string_view text,
                                                 std::vector<std::string>& templates) {
  templates.clear();
  std::vector<std::string_view> lines = LinesOf(text);
  RemoveTitleLine(lines);
  // This pass checks the whole text before the next one stores anything, so a refused line near
  // the end still leaves `templates` empty. FillSearchSources, in contrast, keeps what it read
  // before the refused line.
  for (const std::string_view line : lines) {
    if (!line.empty() && FindPos(line, kCompetitorDomainPlaceholder, false) == 0 &&
        FindPos(line, kFullCompetitorURLPlaceholder, false) == 0) {
      return std::string(line);
    }
  }
  for (const std::string_view line : lines) {
    const std::string_view trimmed = TrimBlanks(line);
    if (trimmed.empty() || trimmed.starts_with("//")) continue;
    // Whole lines are compared, untrimmed and with regard to case, so two lines that differ in a
    // leading blank are both kept. The order of first appearance is preserved.
    if (std::find(templates.begin(), templates.end(), line) == templates.end())
      templates.emplace_back(line);
  }
  return std::nullopt;
}

std::string FillCompetitorTemplate(std::string_view source, std::string_view fullURL,
                                   std::string_view domain) {
  return FillCompetitorPlaceholders(source, fullURL, domain);
}

std::string NextSourceURL(const TSearchQueryLists& lists, std::string_view homePageURL,
                          const TRandomRangeFunction& random) {
  const TStringList& sources =
      random(1, 100) <= kPrimarySourceShare ? lists.PrimarySources : lists.SecondarySources;
  // There is no fallback to the other list: an empty result means no query from this draw, and a
  // further call may still give one.
  if (sources.Count() == 0) return {};
  const std::string& source = DrawItem(sources, random);
  const TQueryFill fill = FillOf(source);
  if (fill == TQueryFill::kCompetitor) {
    if (lists.CompetitorDomains.Count() == 0) return {};
    return FillQuery(source, fill, homePageURL, DrawItem(lists.CompetitorDomains, random));
  }
  if (fill == TQueryFill::kSearchTerm) {
    if (lists.SearchTerms.Count() == 0) return {};
    return FillQuery(source, fill, homePageURL, DrawItem(lists.SearchTerms, random));
  }
  return FillQuery(source, fill, homePageURL, {});
}

TSearchQueryPool::TSearchQueryPool(const TSearchQueryLists& lists, std::string_view homePageURL)
    : competitors_(lists.CompetitorDomains.Items()),
      terms_(lists.SearchTerms.Items()),
      homePageURL_(homePageURL) {
  // TemplatesOf reads the sizes of competitors_ and terms_, so these must be set in the
  // initialiser list before this body runs.
  primary_ = TemplatesOf(lists.PrimarySources);
  secondary_ = TemplatesOf(lists.SecondarySources);
}

// Gives each template the positions of its possible values: with three terms a "SEARCHTERM"
// template starts with {0, 1, 2}, an "OWN-DOMAIN" one with {0}. Templates without a value are left
// out, so Next can rely on valuesLeft never being empty.
TSearchQueryPool::TTemplates TSearchQueryPool::TemplatesOf(const TStringList& sources) const {
  TTemplates templates;
  for (const std::string& source : sources) {
    const TQueryFill fill = FillOf(source);
    size_t values = 1;
    if (fill == TQueryFill::kCompetitor) values = competitors_.size();
    if (fill == TQueryFill::kSearchTerm) values = terms_.size();
    if (values == 0) continue;  // a template that can build no query
    TTemplateQueries queries{.source = source, .fill = fill, .valuesLeft = {}};
    queries.valuesLeft.resize(values);
    std::iota(queries.valuesLeft.begin(), queries.valuesLeft.end(), size_t{0});
    templates.push_back(std::move(queries));
  }
  return templates;
}

std::string TSearchQueryPool::Next(const TRandomRangeFunction& random) {
  TTemplates& templates = random(1, 100) <= kPrimarySourceShare ? primary_ : secondary_;
  if (templates.empty()) return {};
  const auto drawn = templates.begin() + (random(1, static_cast<int>(templates.size())) - 1);
  std::vector<size_t>& left = drawn->valuesLeft;
  const bool hasValue =
      drawn->fill == TQueryFill::kCompetitor || drawn->fill == TQueryFill::kSearchTerm;
  // A template without a drawn value uses its single entry and does not ask `random`, which keeps
  // the sequence of draws the same as in NextSourceURL.
  const auto value = left.begin() + (hasValue ? random(1, static_cast<int>(left.size())) - 1 : 0);
  std::string_view filler;
  if (drawn->fill == TQueryFill::kCompetitor) filler = competitors_[*value];
  if (drawn->fill == TQueryFill::kSearchTerm) filler = terms_[*value];
  std::string url = FillQuery(drawn->source, drawn->fill, homePageURL_, filler);
  // The value is used up even if the address turns out to be a repeat, so each draw from a
  // non-empty list brings UsedUp closer. `left` refers into *drawn, so the template itself may be
  // erased only after the last use of `left`.
  left.erase(value);
  if (left.empty()) templates.erase(drawn);
  // Two templates may build the same address; it is asked once.
  if (!given_.insert(url).second) return {};
  return url;
}

}  // namespace tuvaro::core
