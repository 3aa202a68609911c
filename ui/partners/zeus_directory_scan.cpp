#include "ui/partners/zeus_directory_scan.h"

#include "core/text/ascii_text.h"
#include "core/text/string_list.h"
#include "core/text/text_utilities.h"
#include "core/web/html_entities.h"
#include "core/web/html_parser.h"
#include "core/web/url_resolution.h"
#include "core/web/url_rules.h"
#include "platform/ascii_case.h"
#include "platform/text_encoding.h"
#include "ui/partners/category_names.h"

namespace tuvaro::ui {
namespace {

constexpr std::size_t kNone = std::string_view::npos;
constexpr std::string_view kLinkEnd = "</a>";
constexpr std::string_view kOption = "<option value=";
constexpr std::string_view kNonBreakingSpace = "\xC2\xA0";

// The next position of one byte at or after a position, remembering the last answer: the scans
// ask with rising positions, often many times before the same byte, which then costs nothing.
class TNextByte {
 public:
  TNextByte(std::string_view text, char byte) : text_(text), byte_(byte) {}

  std::size_t From(std::size_t from) {
    const bool known =
        searched_ != kNone && from >= searched_ && (found_ == kNone || from <= found_);
    if (!known) {
      searched_ = from;
      found_ = text_.find(byte_, from);
    }
    return found_;
  }

 private:
  std::string_view text_;
  char byte_;
  std::size_t searched_ = kNone;
  std::size_t found_ = kNone;
};

// A page with its ASCII-lower-cased twin: markers are found without regard to case in the twin
// (same length, same positions) and the pieces are taken from the page. The browser fetch gives
// its document with lower-case tags, the directory program writes them in upper case.
struct TMarkedText {
  explicit TMarkedText(std::string_view page) : Text(page), Lower(platform::AsciiLowerCase(page)) {}
  std::size_t Find(std::string_view lowerMarker, std::size_t from) const {
    return Lower.find(lowerMarker, from);
  }
  std::string_view Between(std::size_t begin, std::size_t end) const {
    return Text.substr(begin, end - begin);
  }
  std::string_view Text;
  std::string Lower;
};

std::string TrimmedCopy(std::string_view text) { return std::string(core::TrimBlanks(text)); }

// A category name as the lists keep it: entities decoded, non-breaking spaces as blanks, then
// cleaned as every name from the web (it reaches the project file, the link pages and the
// windows), without the separator of the category list's entries.
std::string CategoryName(std::string_view raw) {
  return CleanWebCategoryName(
      core::ReplaceText(core::DecodeHTMLEntities(raw), kNonBreakingSpace, " ", true),
      kZeusCategorySeparator);
}

// A link attribute's value as the browser follows it (core::WebLinkURL after the references are
// decoded); empty for anything but an absolute http or https address.
std::string LinkOf(std::string_view attributeValue) {
  return core::WebLinkURL(core::DecodeHTMLEntities(attributeValue));
}

// The count after a category link, or 0: the text up to the next tag without "_" and "-".
int LinkedCount(std::string_view countText) {
  std::string digits;
  for (const char c : countText) {
    if (c != '_' && c != '-') digits += c;
  }
  return core::ReadInteger(digits);
}

// Adds the category; its name must not be empty.
void AddCategory(std::string_view url, std::string_view rawName, core::TStringList& categories,
                 const std::function<void(const std::string&)>& found) {
  const std::string name = CategoryName(rawName);
  // The list's entries are split at the separator: a page address holding it would file the
  // category's entries under another name.
  if (name.empty() || url.find(kZeusCategorySeparator) != std::string_view::npos) return;
  categories.Add(TrimmedCopy(url) + std::string(kZeusCategorySeparator) + name);
  found(name);
}

// The link that ends at `linkEnd` ("</a>"), followed by its entry count.
void ReadLinkedCategory(const TMarkedText& page, std::size_t linkEnd, TNextByte& nextTag,
                        core::TStringList& categories,
                        const std::function<void(const std::string&)>& found) {
  const std::string_view text = page.Text;
  const std::size_t countStart = linkEnd + kLinkEnd.size();
  const std::size_t countEnd = nextTag.From(countStart);
  if (countEnd == kNone || LinkedCount(page.Between(countStart, countEnd)) == 0) return;
  const std::size_t tagEnd = linkEnd == 0 ? kNone : text.rfind('>', linkEnd - 1);
  if (tagEnd == kNone || tagEnd < 2) return;
  // The link target is quoted inside the opening tag, its closing quote right before the '>'.
  const std::size_t tagStart = text.rfind('<', tagEnd);
  const std::size_t searchFrom = tagStart == kNone ? 0 : tagStart + 1;
  if (searchFrom > tagEnd - 2) return;
  const std::size_t quote = page.Between(searchFrom, tagEnd - 1).rfind('"');
  if (quote == kNone) return;
  const std::string_view url = page.Between(searchFrom + quote + 1, tagEnd - 1);
  if (!core::IsValidURL(url)) return;
  AddCategory(url, page.Between(tagEnd + 1, linkEnd), categories, found);
}

// Whether an option's name carries a count (" - 12"); the name then loses it.
bool TakeOptionCount(std::string_view& name) {
  const std::size_t dash = name.find(" - ");
  if (dash == kNone || core::ReadInteger(name.substr(dash + 3)) <= 0) return false;
  name = name.substr(0, dash);
  return true;
}

// Whether `url` names `domain` as a whole name (a site that merely contains it in its name is
// another's); an empty domain names nothing.
bool LiesOnDomain(std::string_view url, std::string_view domain) {
  if (domain.empty()) return false;
  const std::string name(domain);
  return core::NamesDomain(url, {&name, 1});
}

void ReadOptionCategories(const TMarkedText& page, std::string_view startDomain,
                          core::TStringList& categories,
                          const std::function<void(const std::string&)>& found) {
  const std::string_view text = page.Text;
  TNextByte nextQuote(text, '"');
  TNextByte nextTag(text, '<');
  for (std::size_t option = page.Find(kOption, 0); option != kNone;
       option = page.Find(kOption, option + kOption.size())) {
    // The byte after "=" opens the value, the next double quote closes it.
    const std::size_t valueStart = option + kOption.size() + 1;
    if (valueStart > text.size()) return;
    const std::size_t valueEnd = nextQuote.From(valueStart);
    // No later option can find a closing quote either.
    if (valueEnd == kNone) return;
    // A value running into a tag has no closing quote of its own.
    if (nextTag.From(valueStart) < valueEnd) continue;
    const std::string_view url = page.Between(valueStart, valueEnd);
    if (!core::IsValidURL(url)) continue;
    const std::size_t nameStart = std::min(valueEnd + 2, text.size());
    const std::size_t nameEnd = std::min(nextTag.From(nameStart), text.size());
    std::string_view name = page.Between(nameStart, nameEnd);
    const bool counted = TakeOptionCount(name);
    if (!counted && (!LiesOnDomain(url, startDomain) || !core::ContainsNoCase(url, "/links/"))) {
      continue;
    }
    AddCategory(url, name, categories, found);
  }
}

// The quoted value after `marker` in `part` (lower-cased twin `lowerPart`), trimmed; empty when
// absent.
std::string QuotedAfter(std::string_view part, std::string_view lowerPart,
                        std::string_view marker) {
  const std::size_t at = lowerPart.find(marker);
  if (at == kNone) return {};
  const std::size_t open = part.find('"', at + marker.size());
  if (open == kNone) return {};
  const std::size_t close = part.find('"', open + 1);
  if (close == kNone) return {};
  return TrimmedCopy(part.substr(open + 1, close - open - 1));
}

// The text of an entry's markup; the hidden layout controls go, which would make a title or a
// description read backwards.
std::string PlainText(std::string_view html) {
  return TrimmedCopy(platform::WithoutHiddenLayoutControls(core::HTMLToText(html)));
}

// One "<DL>" block, from after "<DL>" to the end of its "</DL>"; false when it is no entry.
bool ReadEntry(std::string block, std::string lower, TZeusEntry& entry) {
  const std::size_t cite = lower.find("<cite>");
  const std::size_t citeEnd = cite == kNone ? kNone : lower.find("</cite>", cite);
  if (citeEnd != kNone) {
    const std::size_t length = citeEnd + 7 - cite;
    block.erase(cite, length);
    lower.erase(cite, length);
  }
  entry.URL = LinkOf(QuotedAfter(block, lower, "<a href="));
  if (entry.URL.empty() || !core::IsValidURL(entry.URL)) return false;
  const std::size_t title = lower.find("<dt>");
  const std::size_t titleEnd = title == kNone ? kNone : lower.find("</dt>", title);
  entry.Title = titleEnd == kNone ? "" : PlainText(block.substr(title + 4, titleEnd - title - 4));
  const std::size_t description = lower.find("<dd>");
  if (description == kNone) return false;
  std::size_t descriptionEnd = lower.find("</dd>", description);
  if (descriptionEnd == kNone) descriptionEnd = lower.find("</dl>", description);
  if (descriptionEnd == kNone) descriptionEnd = lower.size();
  const std::string_view part =
      std::string_view(block).substr(description, descriptionEnd - description);
  entry.Description = PlainText(part.substr(4));
  entry.BannerURL = LinkOf(
      QuotedAfter(part, std::string_view(lower).substr(description, descriptionEnd - description),
                  "<img src="));
  return true;
}

}  // namespace

bool ParseZeusCategories(std::string_view page, std::string_view startDomain,
                         core::TStringList& categories, const std::function<bool()>& keepGoing,
                         const std::function<void(const std::string& name)>& found) {
  categories.Clear();
  const std::string text = core::NormalizeWhitespace(page);
  if (text.empty()) return true;
  const TMarkedText marked(text);
  TNextByte nextTag(text, '<');
  std::size_t from = 0;
  while (true) {
    if (!keepGoing()) {
      categories.Clear();
      return false;
    }
    const std::size_t linkEnd = marked.Find(kLinkEnd, from);
    if (linkEnd == kNone) break;
    ReadLinkedCategory(marked, linkEnd, nextTag, categories, found);
    from = linkEnd + kLinkEnd.size();
  }
  ReadOptionCategories(marked, startDomain, categories, found);
  return true;
}

bool IsOnStartSite(std::string_view url, std::string_view startURL) {
  const std::string site = core::SiteOfURL(url);
  return !site.empty() && site == core::SiteOfURL(startURL);
}

bool ScanZeusEntries(std::string_view page, const std::function<bool()>& keepGoing,
                     const std::function<void(const TZeusEntry& entry)>& found) {
  const TMarkedText marked(page);
  std::size_t from = 0;
  while (true) {
    if (!keepGoing()) return false;
    const std::size_t list = marked.Find("<dl>", from);
    if (list == kNone) return true;
    const std::size_t listEnd = marked.Find("</dl>", list + 4);
    if (listEnd == kNone) return true;
    // Blocks are read one after the other, so a page full of unclosed lists costs one pass.
    from = listEnd + 5;
    TZeusEntry entry;
    if (ReadEntry(std::string(marked.Between(list + 4, from)),
                  marked.Lower.substr(list + 4, from - list - 4), entry)) {
      found(entry);
    }
  }
}

}  // namespace tuvaro::ui
