/*
 * Expands a template into the text of the index page and collects the separate category and
 * sub-category pages. Build drives it: old variable names are brought up to date, repeat markers
 * counted, site-wide variables filled in and the partners collected; then the table variable and
 * the nested category, sub-category and link blocks are expanded. A level copies its block once
 * per item, fills in the variables and expands the level below, and SavePageBlock moves marked
 * parts into pages_. Inserted names and link texts carry a changed '[' until Release restores it,
 * so Release must follow the last replacement.
 */
#include "ui/link_directory/link_directory_template.h"

#include <QDate>
#include <QLocale>
#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <new>
#include <utility>

#include "core/base/constants.h"
#include "core/base/message_box.h"
#include "core/project/file_utilities.h"
#include "core/project/project.h"
#include "core/text/ascii_text.h"
#include "core/text/string_list.h"
#include "core/text/text_utilities.h"
#include "core/web/host_identity.h"
#include "core/web/html_entities.h"
#include "core/web/url_resolution.h"
#include "core/web/url_rules.h"
#include "platform/ascii_case.h"
#include "platform/file_io.h"
#include "ui/progress/status_window.h"

namespace tuvaro::ui {
namespace {

// The closing bracket belongs to the marker: without it a search for the start marker would also
// hit "[T-Category-Repeat-End]", and the counts compared in Build would be wrong.
constexpr std::string_view kCategoryRepeat = "[T-Category-Repeat]";
constexpr std::string_view kCategoryRepeatEnd = "[T-Category-Repeat-End]";
constexpr std::string_view kSubCategoryRepeat = "[T-Sub-Category-Repeat]";
constexpr std::string_view kSubCategoryRepeatEnd = "[T-Sub-Category-Repeat-End]";
constexpr std::string_view kLinkRepeat = "[T-Link-Repeat]";
constexpr std::string_view kLinkRepeatEnd = "[T-Link-Repeat-End]";
constexpr std::string_view kCategorySave = "[T-Category-Save]";
constexpr std::string_view kCategorySaveEnd = "[T-Category-Save-End]";
constexpr std::string_view kSubCategorySave = "[T-Sub-Category-Save]";
constexpr std::string_view kSubCategorySaveEnd = "[T-Sub-Category-Save-End]";
constexpr std::string_view kCreditVariable = "[TUVARO]";
constexpr std::string_view kTableVariable = "[T-Insert-Category-Table";

constexpr std::string_view kUnbalancedMessage =
    "There are not as many %1 commands as %2 commands in the template file \"%0\".";
constexpr std::string_view kNoCreditVariableMessage =
    "Your affiliate link could not be written to the links directory because the template "
    "variable \"[TUVARO]\" is missing. Add the text \"[TUVARO]\" to your template.";
constexpr std::string_view kNoColumnCountMessage =
    "The command \"ColumnCount\" is missing (or \"ColumnCount=0\") in the template variable "
    "\"[T-Insert-Category-Table]\".";
constexpr std::string_view kNoCellHTMLMessage =
    "The \"CategoryHTML\" and the \"SubCategoryHTML\" commands are empty in the template variable "
    "\"[T-Insert-Category-Table]\". You must use either one or both of them.";
constexpr std::string_view kGettingLinksStatus = "Getting links for \"%0\": %1";
constexpr int kLinksBetweenMessageProcessing = 3;

// Text taken from partners and categories has its '[' held as this byte until the pages are
// done, so that no partner text can ever open a block or name a variable.
constexpr char kHeldBracket = '\x01';

std::string Held(std::string value) {
  std::replace(value.begin(), value.end(), '[', kHeldBracket);
  return value;
}

// Called in two places: by SavePageBlock for a page it cuts out, and by Build for the index text
// that remains. A variable replaced after this point could be one that a partner text spells out.
void Release(std::string& text) { std::replace(text.begin(), text.end(), kHeldBracket, '['); }

void Replace(std::string& text, std::string_view variable, std::string_view value) {
  if (core::FindPos(text, variable, false) > 0)
    text = core::ReplaceText(text, variable, value, false);
}

// `text` with every character that can end an attribute value written without quotes, or the tag
// around it, as a character reference: blanks, line breaks, quotes, '<', '=', '>' and '`'. The
// browser decodes a reference inside the value, so the value reads as the text and goes on.
std::string WithValueEndsAsReferences(std::string_view text) {
  // A blank becomes &#32; and '=' becomes &#61;, for example. '&', '#' and ';' pass unchanged, so
  // references already in the text stay whole; the callers rely on this and run it last.
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case ' ':
      case '\t':
      case '\n':
      case '\f':
      case '\r':
      case '"':
      case '\'':
      case '<':
      case '=':
      case '>':
      case '`':
        result += "&#" + std::to_string(static_cast<int>(c)) + ";";
        break;
      default:
        result += c;
    }
  }
  return result;
}

// A partner text in HTML mode: its characters as entities (an '&' stays, so that a text may hold
// a character reference), and whatever could end an attribute value as a reference as well, so
// that the text cannot end an attribute a template puts it in, quoted or not.
std::string HTMLText(std::string_view value) {
  return WithValueEndsAsReferences(core::EncodeHTMLEntities(value));
}

// A text as a value of the attributes the pages' own markup writes: '&' and both quotes as
// references too, so that the browser reads back the text itself.
std::string AttributeText(std::string_view value) {
  return core::EncodeHTMLEntities(core::EscapeHTMLAttribute(value));
}

// A web address (core::WebLinkURL) as an attribute value, quoted or not: what the browser reads
// back is the address (a blank sent as a browser sends it), and nothing in it ends the value.
std::string AttributeURL(std::string_view url) {
  // The blank must become %20 first: left to the outer call it would turn into &#32;, which the
  // browser reads back as a blank. "?q=a b" ends as "?q&#61;a%20b".
  return WithValueEndsAsReferences(
      core::EscapeHTMLAttribute(core::ReplaceText(url, " ", "%20", true)));
}

std::string PictureTag(std::string_view source, std::string_view title) {
  return "<IMG SRC=\"" + AttributeURL(source) + "\" ALT=\"" + AttributeText(title) +
         "\" BORDER=\"0\">";
}

int CountOf(std::string_view text, std::string_view marker) {
  int count = 0;
  for (int at = core::FindPos(text, marker, false); at > 0;
       at = core::FindPosFrom(at + static_cast<int>(marker.size()), text, marker, false)) {
    ++count;
  }
  return count;
}

// Replaces the block whose markers are at `startPos` and `endPos` (1-based) by `replacement`.
void ReplaceBlock(std::string& text, int startPos, int endPos, std::string_view endMarker,
                  std::string_view replacement) {
  // Both markers go with the block. In "a[X]b[Y]c" with positions 2 and 6 and the end marker
  // "[Y]", `from` is 1 and 5 + 3 - 1 = 7 characters are replaced, which leaves "a", the
  // replacement and "c".
  const auto from = static_cast<std::size_t>(startPos - 1);
  text.replace(from, static_cast<std::size_t>(endPos - 1) + endMarker.size() - from, replacement);
}

// A day that cannot be decoded gives an empty text, so its variable vanishes from the page. The
// format is that of the user's system.
std::string ShortDateText(core::TDateTime day) {
  const auto parts = core::TryDecodeDateTime(day);
  if (!parts) return {};
  return QLocale::system()
      .toString(QDate(parts->year, parts->month, parts->day), QLocale::ShortFormat)
      .toStdString();
}

void CutDescription(std::string& text) {
  const int begin = core::FindPos(text, "[T-Description-Begin]", false);
  if (begin == 0) return;
  constexpr std::string_view kEnd = "[T-Description-End]";
  const int end = core::FindPosFrom(begin, text, kEnd, false);
  if (end > 0) ReplaceBlock(text, begin, end, kEnd, "");
}

// Where the page begins: at the first "<HTML", or at a document type declaration that stands
// right before it (only blanks and line breaks between), which an HTML5 page needs to be shown in
// standards mode. 0 when there is no "<HTML".
std::size_t PageStart(std::string_view text) {
  // For "xx<!DOCTYPE html>", a line break and "<HTML>", the last character before "<HTML" that is
  // not blank is the declaration's '>', "<!" is found at index 2, and the result is 3, so
  // TrimToHTML erases the two characters in front.
  const int open = core::FindPos(text, "<HTML", false);
  if (open == 0) return 0;
  const auto openAt = static_cast<std::size_t>(open);
  const std::string_view before = text.substr(0, openAt - 1);
  const std::size_t declarationEnd = before.find_last_not_of(" \t\r\n");
  if (declarationEnd == std::string_view::npos || before[declarationEnd] != '>') return openAt;
  const std::size_t declaration = before.rfind("<!", declarationEnd);
  // The last test demands that the declaration's own first '>' is the one right before "<HTML". In
  // "<!DOCTYPE html><p><HTML>" the first is at index 14 and the last at 17, so other markup lies
  // between and the page begins at "<HTML".
  if (declaration == std::string_view::npos ||
      !platform::StartsWithNoCase(before.substr(declaration), "<!DOCTYPE") ||
      before.find('>', declaration) != declarationEnd) {
    return openAt;
  }
  return declaration + 1;
}

// Everything before the page's beginning (PageStart) and after the first "</HTML>" goes.
void TrimToHTML(std::string& text) {
  const std::size_t start = PageStart(text);
  if (start > 1) text.erase(0, start - 1);
  constexpr std::string_view kClose = "</HTML>";
  const int close = core::FindPos(text, kClose, false);
  if (close > 0) text.erase(static_cast<std::size_t>(close - 1) + kClose.size());
}

// --- The category table variable

struct TTableCommands {
  // 0 also covers a missing command; the caller reports it and uses one column.
  int ColumnCount = 0;
  std::string CategoryHTML;
  std::string SubCategoryHTML;
  std::string InsertBetweenSubCategories;
  std::string InsertAfterLastSubCategory;
};

// Reads the commands from `from` (0-based) up to the first "]" outside quotes, whose index goes
// to `close` (npos when there is none). Commas and "]" inside single or double quotes belong to
// the command; a closing quote ends it.
core::TStringList ReadTableCommands(std::string_view text, std::size_t from, std::size_t& close) {
  // From ColumnCount=2, CategoryHTML="[T-Category-Name], "] come two commands, ColumnCount=2 and
  // CategoryHTML="[T-Category-Name], ", and `close` is the index of the last bracket. A value that
  // holds a "]" or a comma therefore has to be quoted.
  core::TStringList commands(true);
  std::string current;
  char quote = 0;
  // Blank pieces are dropped, such as the one between a closing quote and the comma after it,
  // where the command has already been finished.
  const auto finish = [&] {
    const std::string_view trimmed = core::TrimBlanks(current);
    if (!trimmed.empty()) commands.Add(trimmed);
    current.clear();
  };
  close = std::string_view::npos;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      current += c;
      // Inside one kind of quote the other kind is plain text, so a value in double quotes may
      // hold attributes in single ones.
      if (quote == 0) {
        quote = c;
      } else if (c == quote) {
        quote = 0;
        finish();
      }
    } else if (quote == 0 && (c == ',' || c == ']')) {
      finish();
      if (c == ']') {
        close = i;
        return commands;
      }
    } else {
      current += c;
    }
  }
  finish();
  return commands;
}

int ColumnCountOf(std::string_view value) {
  const double number = std::round(core::StrToNumber(value));
  // Clamped before the cast, because converting a double outside the range of int is undefined.
  // Halves round away from zero: 2.5 gives 3.
  return static_cast<int>(std::clamp(number, static_cast<double>(INT_MIN), double{INT_MAX}));
}

// The first '=' splits a command and later ones belong to the value: CategoryHTML="<B CLASS=x>"
// gives the key categoryhtml and the value <B CLASS=x>. Keys match in any case, unknown ones are
// ignored, and a repeated command replaces the earlier one. A command without '=' has an empty
// value.
TTableCommands ParseTableCommands(const core::TStringList& commands) {
  TTableCommands table;
  for (const std::string& command : commands) {
    const std::size_t equals = command.find('=');
    const std::string key =
        platform::AsciiLowerCase(core::TrimBlanks(std::string_view(command).substr(0, equals)));
    std::string value(equals == std::string::npos
                          ? std::string_view()
                          : core::TrimBlanks(std::string_view(command).substr(equals + 1)));
    if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
      const char quote = value.front();
      value.erase(std::remove(value.begin(), value.end(), quote), value.end());
    }
    if (key == "columncount") {
      table.ColumnCount = ColumnCountOf(value);
    } else if (key == "categoryhtml") {
      table.CategoryHTML = std::move(value);
    } else if (key == "subcategoryhtml") {
      table.SubCategoryHTML = std::move(value);
    } else if (key == "insertbetweensubcategories") {
      table.InsertBetweenSubCategories = std::move(value);
    } else if (key == "insertafterlastsubcategory") {
      table.InsertAfterLastSubCategory = std::move(value);
    }
  }
  return table;
}

}  // namespace

// A category as its variables show it.
struct TLinkPageBuilder::TCategoryRef {
  // Both members refer into the entry tree, so a TCategoryRef may be used only while that tree
  // exists unchanged; ExpandCategoryBlock makes one per category and drops it at the end of the
  // pass.
  const std::string& Name;
  const TLinkPageEntries::TSubCategories& SubCategories;
};

namespace {

int LinkCount(const TLinkPageEntries::TSubCategories& subCategories) {
  int count = 0;
  for (const auto& subCategory : subCategories)
    count += static_cast<int>(subCategory.second.size());
  return count;
}

// `text` is a copy, so the caller can reuse its template for the next category. `encode` is true
// for table cells and follows html_ for repeat blocks.
std::string WithCategoryVariables(std::string text, const std::string& name, int number,
                                  const TLinkPageEntries::TSubCategories& subCategories,
                                  const TLinkPageNames& names, bool encode) {
  Replace(text, "[T-Category-Name]", Held(encode ? HTMLText(name) : name));
  Replace(text, "[T-Category-Nr]", std::to_string(number));
  Replace(text, "[T-Category-Filename]", PageFileLink(names.Category(name)));
  Replace(text, "[T-Number-of-sub-categories]", std::to_string(subCategories.size()));
  Replace(text, "[T-Number-of-links-in-category]", std::to_string(LinkCount(subCategories)));
  return text;
}

// Takes the category as well, because the page name is asked for by both names: two categories may
// hold sub-categories of the same name.
std::string WithSubCategoryVariables(std::string text, const std::string& category,
                                     const std::string& name, int number, std::size_t linkCount,
                                     const TLinkPageNames& names, bool encode) {
  Replace(text, "[T-Sub-Category-Name]", Held(encode ? HTMLText(name) : name));
  Replace(text, "[T-Sub-Category-Nr]", std::to_string(number));
  Replace(text, "[T-Sub-Category-Filename]", PageFileLink(names.SubCategory(category, name)));
  Replace(text, "[T-Number-of-links-in-sub-category]", std::to_string(linkCount));
  return text;
}

// The rows of the category table: the categories fill the columns top to bottom, the first
// columns one longer when they do not divide evenly.
std::string CategoryTableRows(const TLinkPageEntries& entries, const TTableCommands& table,
                              const TLinkPageNames& names) {
  std::vector<const TLinkPageEntries::TCategories::value_type*> categories;
  for (const auto& category : entries.Categories()) categories.push_back(&category);
  const int count = static_cast<int>(categories.size());
  const int columns = table.ColumnCount;
  // Columns past the number of categories stay empty in every row.
  const int filledColumns = std::min(columns, count);
  // With 7 categories in 3 columns the sizes are 3, 2 and 2 and there are 3 rows: row 1 shows
  // categories 1, 4 and 6, row 2 shows 2, 5 and 7, row 3 shows 3 alone. `columns` must be at least
  // 1 because it divides; the caller sees to that.
  const auto columnSize = [&](int column) {
    return count / columns + (column <= count % columns ? 1 : 0);
  };
  const int rows = count / columns + (count % columns != 0 ? 1 : 0);
  const std::string cellStart =
      "<td width=\"" + std::to_string(100 / columns) + "%\" valign=\"top\">";
  std::string text;
  for (int row = 1; row <= rows; ++row) {
    text += "\r\n<tr>\r\n";
    int before = 0;
    for (int column = 1; column <= filledColumns; before += columnSize(column), ++column) {
      // A shorter column gets no cell in the last row, but the loop step still adds its size to
      // `before`.
      if (row > columnSize(column)) continue;
      const int number = before + row;
      const auto& [name, subCategories] = *categories[static_cast<std::size_t>(number - 1)];
      text += cellStart;
      text += WithCategoryVariables(table.CategoryHTML, name, number, subCategories, names, true);
      int subNumber = 0;
      for (const auto& [subName, links] : subCategories) {
        if (++subNumber > 1) text += table.InsertBetweenSubCategories;
        text += WithSubCategoryVariables(table.SubCategoryHTML, name, subName, subNumber,
                                         links.size(), names, true);
      }
      text += table.InsertAfterLastSubCategory;
      text += "</td>\r\n";
    }
    text += "</tr>\r\n";
  }
  return text;
}

}  // namespace

TLinkPageBuilder::TLinkPageBuilder(QWidget* owner, TLinkPagesProgress& progress, TLinkPageSite site,
                                   TCollect collect)
    : owner_(owner), progress_(progress), site_(std::move(site)), collect_(std::move(collect)) {}

// Works on the caller's text in place, so after a false result the text may be partly expanded. An
// empty text gives false without a message; otherwise the pages of an earlier run are discarded
// first.
bool TLinkPageBuilder::Build(std::string& text, const std::string& indexFilePath, bool html,
                             std::string_view templateName) {
  if (text.empty()) return false;
  html_ = html;
  folder_ = core::GetParentFolder(indexFilePath);
  indexFileName_ = indexFilePath.substr(folder_.size());
  pages_.clear();
  names_.reset();
  try {
    // Templates of earlier versions name their variables "[PLV-...]".
    text = core::ReplaceText(text, "[PLV-PLV]", kCreditVariable, false);
    text = core::ReplaceText(text, "[T-PLV]", kCreditVariable, false);
    // Runs after the two credit forms: a "[PLV-PLV]" that reached this line would become
    // "[T-PLV]", which nothing after it replaces.
    text = core::ReplaceText(text, "[PLV-", "[T-", false);
    for (const auto& [start, end] : {std::pair{kCategoryRepeat, kCategoryRepeatEnd},
                                     std::pair{kSubCategoryRepeat, kSubCategoryRepeatEnd},
                                     std::pair{kLinkRepeat, kLinkRepeatEnd}}) {
      // Equal numbers are what is checked, not the order or nesting of the markers. One stray
      // repeat marker ends the run before the partners are collected.
      if (CountOf(text, start) != CountOf(text, end)) {
        std::string message = core::ReplaceText(kUnbalancedMessage, "%1", start, false);
        message = core::ReplaceText(message, "%2", end, false);
        core::ShowMessageBox(owner_, core::ReplaceText(message, "%0", templateName, false), 'i');
        return false;
      }
    }
    // This message does not stop the run; the page is then built without the credit.
    if (!site_.AffiliateURL.empty() && core::FindPos(text, kCreditVariable, false) == 0)
      core::ShowMessageBox(owner_, kNoCreditVariableMessage, 'i');
    Replace(text, kCreditVariable, CreditLine());
    CutDescription(text);
    ReplaceGlobalVariables(text, indexFilePath);
    TLinkPageEntries entries;
    int count = 0;
    // Collecting comes after the marker check, so an unbalanced template is reported without
    // waiting for the partners. A false result ends the run with no message from here.
    if (!collect_(entries, count)) return false;
    Replace(text, "[T-Total-Number-Of-Links]", FormatCount(count).toStdString());
    // The table goes first: a table variable inside a category block is expanded once and then
    // copied with the block.
    ReplaceCategoryTableVariable(entries, text, indexFileName_);
    if (!ReplaceCategoryVariables(entries, text, indexFilePath, html)) return false;
    Release(text);
    if (html_) TrimToHTML(text);
    return true;
  } catch (const std::bad_alloc&) {
    core::ShowMessageBox(owner_, kNotEnoughMemoryForLinkPagesMessage, '!');
  } catch (const std::exception& error) {
    core::ShowMessageBox(owner_, error.what(), 'i');
  }
  return false;
}

std::string TLinkPageBuilder::CreditLine() const {
  std::string url = std::string(core::kMakerSiteURL) + "/";
  if (!site_.AffiliateURL.empty()) {
    const std::string affiliate = core::FindPos(site_.AffiliateURL, "://", true) > 0
                                      ? site_.AffiliateURL
                                      : "http://" + site_.AffiliateURL;
    // The credit links to the maker's site when the affiliate link is no web address.
    if (const std::string link = core::WebLinkURL(affiliate); !link.empty()) url = link;
  }
  const std::string title(core::kProductTitle);
  if (!html_) return "Built with " + title + ", " + url;
  return "Built with <A HREF=\"" + AttributeURL(url) + "\" TARGET=\"_blank\">" + title + "</A>";
}

std::string TLinkPageBuilder::Encoded(std::string_view value) const {
  return html_ ? HTMLText(value) : std::string(value);
}

void TLinkPageBuilder::ReplaceGlobalVariables(std::string& text,
                                              const std::string& indexFilePath) const {
  const std::string& home = site_.HomepageURL;
  Replace(text, "[T-Domain]",
          home.empty() ? std::string() : core::HostForDisplay(core::GetDomainName(home)));
  Replace(text, "[T-Homepage-URL]", home);
  Replace(text, "[T-Home-File-Name]", indexFilePath.substr(folder_.size()));
  Replace(text, "[T-Company-Name]", Encoded(site_.CompanyName));
  Replace(text, "[T-Today-Date-Short]", Encoded(ShortDateText(site_.Today)));
  Replace(text, "[T-Today-Date-Long]", Encoded(core::FormatLongDate(site_.Today)));
}

void TLinkPageBuilder::ReplaceCategoryTableVariable(const TLinkPageEntries& entries,
                                                    std::string& text,
                                                    std::string_view indexFileName) {
  progress_.Reset();
  progress_.SetStatus("Replacing table variables...");
  // A local object, because names_ is not set until ReplaceCategoryVariables runs.
  const TLinkPageNames names(entries, indexFileName);
  for (int at = core::FindPos(text, kTableVariable, false); at > 0;) {
    const auto begin = static_cast<std::size_t>(at - 1);
    // One separating character after the name is skipped unread.
    std::size_t close = 0;
    const core::TStringList commands =
        ReadTableCommands(text, begin + kTableVariable.size() + 1, close);
    TTableCommands table = ParseTableCommands(commands);
    // A count below 1 is reported and then taken as 1, since CategoryTableRows divides by it.
    if (table.ColumnCount < 1) {
      core::ShowMessageBox(owner_, kNoColumnCountMessage, 'i');
      table.ColumnCount = 1;
    }
    if (table.CategoryHTML.empty() && table.SubCategoryHTML.empty())
      core::ShowMessageBox(owner_, kNoCellHTMLMessage, 'i');
    const std::string rows = CategoryTableRows(entries, table, names);
    // Without a closing bracket the variable reaches to the end of the text, and the rows replace
    // that whole rest.
    const std::size_t stop = close == std::string::npos ? text.size() : close + 1;
    text.replace(begin, stop - begin, rows);
    // The rows are not read again: a cell that shows the variable's text cannot expand forever.
    at = core::FindPosFrom(static_cast<int>(begin + rows.size()) + 1, text, kTableVariable, false);
  }
}

// html_, names_ and linkBackImageURL_ are set before a block is expanded, because the Expand
// methods and LinkText read them. False means that the user cancelled, passed up from
// ExpandLinkBlocks.
bool TLinkPageBuilder::ReplaceCategoryVariables(const TLinkPageEntries& entries, std::string& text,
                                                const std::string& indexFilePath, bool html) {
  html_ = html;
  folder_ = core::GetParentFolder(indexFilePath);
  indexFileName_ = indexFilePath.substr(folder_.size());
  names_.emplace(entries, indexFileName_);
  // An image address equal to kNewProjectLinkBackImageURL counts as none, and an empty one makes
  // "[T-Link-Back-Image]" vanish from the links.
  linkBackImageURL_ = site_.LinkBackImageURL == core::kNewProjectLinkBackImageURL
                          ? ""
                          : core::WebLinkURL(site_.LinkBackImageURL);
  progress_.Reset();
  progress_.SetStatus("Replacing category variables...");
  Replace(text, "[T-Number-of-categories]", std::to_string(entries.Categories().size()));
  for (;;) {
    std::string body;
    int startPos = 0;
    int endPos = 0;
    core::GetTextBlock(text, kCategoryRepeat, kCategoryRepeatEnd, body, startPos, endPos);
    if (startPos == 0) return true;
    std::string result;
    if (!ExpandCategoryBlock(entries, body, result)) return false;
    ReplaceBlock(text, startPos, endPos, kCategoryRepeatEnd, result);
  }
}

bool TLinkPageBuilder::ExpandCategoryBlock(const TLinkPageEntries& entries, const std::string& body,
                                           std::string& result) {
  int number = 0;
  for (const auto& [name, subCategories] : entries.Categories()) {
    const TCategoryRef category{name, subCategories};
    std::string copy = WithCategoryVariables(body, name, ++number, subCategories, *names_, html_);
    if (!ExpandSubCategoryBlocks(category, copy)) return false;
    // The save block is cut out after the category's variables and inner blocks are expanded, so
    // that the page is stored complete. What lies around it stays in the copy and goes on into the
    // index page.
    SavePageBlock(copy, kCategorySave, kCategorySaveEnd, names_->Category(name));
    result += copy;
  }
  return true;
}

// A category's text may hold several such blocks; each runs through the sub-categories again and
// numbers them from 1.
bool TLinkPageBuilder::ExpandSubCategoryBlocks(const TCategoryRef& category, std::string& text) {
  for (;;) {
    std::string body;
    int startPos = 0;
    int endPos = 0;
    core::GetTextBlock(text, kSubCategoryRepeat, kSubCategoryRepeatEnd, body, startPos, endPos);
    if (startPos == 0) return true;
    std::string result;
    int number = 0;
    for (const auto& [name, links] : category.SubCategories) {
      std::string copy = WithSubCategoryVariables(body, category.Name, name, ++number, links.size(),
                                                  *names_, html_);
      if (!ExpandLinkBlocks(category, links, copy)) return false;
      SavePageBlock(copy, kSubCategorySave, kSubCategorySaveEnd,
                    names_->SubCategory(category.Name, name));
      result += copy;
    }
    ReplaceBlock(text, startPos, endPos, kSubCategoryRepeatEnd, result);
  }
}

bool TLinkPageBuilder::ExpandLinkBlocks(const TCategoryRef& category,
                                        const TLinkPageEntries::TEntries& links,
                                        std::string& text) {
  for (;;) {
    std::string body;
    int startPos = 0;
    int endPos = 0;
    core::GetTextBlock(text, kLinkRepeat, kLinkRepeatEnd, body, startPos, endPos);
    if (startPos == 0) return true;
    // Raised block by block, since the total is not known before the blocks are met:
    // sub-categories with 4 and 6 links take the maximum from 0 to 4 and then to 10.
    progress_.SetMaximum(progress_.Maximum() + static_cast<int>(links.size()));
    std::string result;
    int number = 0;
    for (const auto& link : links) {
      ++number;
      const std::string status =
          core::ReplaceText(kGettingLinksStatus, "%1", FormatCount(number).toStdString(), false);
      progress_.SetStatus(core::ReplaceText(status, "%0", category.Name, false));
      result += LinkText(body, link.second, number);
      progress_.StepBy(1);
      // Cancel is looked at after the 3rd, 6th, 9th link of a block and so on, right after the
      // pending events were handled. The false result leaves the block unreplaced.
      if (number % kLinksBetweenMessageProcessing == 0) {
        progress_.ProcessMessages();
        if (progress_.Canceled()) return false;
      }
    }
    ReplaceBlock(text, startPos, endPos, kLinkRepeatEnd, result);
  }
}

// Fills one copy of the link block. In HTML mode values are encoded first and then held; the
// finished picture and anchor are not encoded again, since PictureTag and AttributeURL have
// already escaped their parts.
std::string TLinkPageBuilder::LinkText(const std::string& body, const TLinkPageEntry& link,
                                       int number) const {
  std::string text = body;
  const std::string url = html_ ? AttributeURL(link.URL) : link.URL;
  // Empty in text mode and for a link without a banner, which also leaves "[T-Link-Banner-Full]"
  // empty.
  const std::string picture =
      html_ && !link.BannerURL.empty() ? PictureTag(link.BannerURL, link.Title) : "";
  Replace(text, "[T-Link-Title]", Held(Encoded(link.Title)));
  Replace(text, "[T-Link-Description]", Held(Encoded(link.Description)));
  Replace(text, "[T-Link-URL]", Held(url));
  // The domain is taken from a partner's address, which a stranger's page supplied.
  Replace(text, "[T-Link-Domain]", Held(Encoded(link.Domain)));
  Replace(text, "[T-Link-Nr]", std::to_string(number));
  Replace(text, "[T-Link-Banner-URL]", Held(html_ ? AttributeURL(link.BannerURL) : link.BannerURL));
  // Text mode cannot show a picture, so the banner's address takes its place.
  Replace(text, "[T-Link-Banner]", Held(html_ ? picture : link.BannerURL));
  Replace(
      text, "[T-Link-Banner-Full]",
      Held(picture.empty() ? "" : "<A HREF=\"" + url + "\" TARGET=\"_blank\">" + picture + "</A>"));
  const bool linkBackPicture = html_ && link.LinksBack && !linkBackImageURL_.empty();
  Replace(text, "[T-Link-Back-Image]",
          Held(linkBackPicture ? PictureTag(linkBackImageURL_, link.Title) : ""));
  return text;
}

// Moves the first block between the markers into pages_ under `fileName` and cuts it from the
// text; without such a block nothing is stored. One call handles one block, so a copy yields at
// most one page at its level.
void TLinkPageBuilder::SavePageBlock(std::string& text, std::string_view startMarker,
                                     std::string_view endMarker, const std::string& fileName) {
  std::string body;
  int startPos = 0;
  int endPos = 0;
  core::GetTextBlock(text, startMarker, endMarker, body, startPos, endPos);
  if (startPos == 0) return;
  Release(body);
  pages_.push_back({fileName, std::move(body)});
  ReplaceBlock(text, startPos, endPos, endMarker, "");
}

}  // namespace tuvaro::ui
