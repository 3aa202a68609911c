#include "core/mail/mail_composing.h"

#include <algorithm>
#include <vector>

#include "core/base/constants.h"
#include "core/text/ascii_text.h"
#include "core/text/text_utilities.h"
#include "core/web/host_identity.h"
#include "core/web/url_rules.h"
#include "platform/ascii_case.h"

namespace tuvaro::core {
namespace {

constexpr std::string_view kSubjectMarker = "Subject:";
constexpr std::string_view kTemplateExtension = ".txt";

bool IsWrapBreakChar(char c) {
  return c == '\t' || c == ' ' || c == '!' || c == ',' || c == '-' || c == '.' || c == ';' ||
         c == '?';
}

// UTF-8 continuation bytes belong to the character before them and take no column.
bool TakesColumn(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

bool IsWordSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether a word (text between blanks, tabs and line breaks) is a web or an e-mail address.
bool IsLinkOrAddress(std::string_view word) {
  if (word.find("://") != std::string_view::npos || ContainsNoCase(word, "www.")) return true;
  const std::size_t at = word.find('@');
  return at != std::string_view::npos && at > 0 && word.find('.', at) != std::string_view::npos;
}

// For each byte of `text`: whether it lies inside a web or e-mail address, where a break would
// cut the address the partner is asked to copy. An address's last character may still end a
// line, as the blank after it would.
std::vector<bool> InsideLinksAndAddresses(std::string_view text) {
  std::vector<bool> inside(text.size(), false);
  std::size_t start = 0;
  while (start < text.size()) {
    if (IsWordSeparator(text[start])) {
      ++start;
      continue;
    }
    std::size_t end = start;
    while (end < text.size() && !IsWordSeparator(text[end])) ++end;
    if (IsLinkOrAddress(text.substr(start, end - start))) {
      std::fill(inside.begin() + static_cast<std::ptrdiff_t>(start),
                inside.begin() + static_cast<std::ptrdiff_t>(end - 1), true);
    }
    start = end;
  }
  return inside;
}

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

std::size_t ColumnsOf(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), TakesColumn));
}

std::string_view WithoutTrailingBlanks(std::string_view text) {
  while (!text.empty() && IsBlankOrTab(text.back())) text.remove_suffix(1);
  return text;
}

// What a wrapped line's continuations repeat so that they read as part of it: its leading blanks
// and tabs, and the quote marks of a quoted reply ("> ", ">> ") with the blanks among them.
std::string_view IndentOf(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && (IsBlankOrTab(line[n]) || line[n] == '>')) ++n;
  return line.substr(0, n);
}

// Where the piece of `line` that starts at `start` (its text taking `width` columns at most after
// `leadColumns` of indent) ends: after the last break character at which it still fits, else
// after the first one at all, for a word longer than the width stays whole. A break needs text
// before it on the piece, never falls inside double quotes nor inside a web or e-mail address,
// and takes the blanks after it along, so that no piece begins with a blank. npos when the piece
// holds no break and runs to the line's end.
std::size_t PieceEnd(std::string_view line, std::size_t start, std::size_t leadColumns,
                     std::size_t width, const std::vector<bool>& insideAddress) {
  std::size_t chosen = std::string_view::npos;
  std::size_t columns = leadColumns;
  std::size_t textColumns = leadColumns;  // through the last character that is no blank or tab
  bool quoted = false;
  bool textSeen = false;
  for (std::size_t pos = start; pos < line.size(); ++pos) {
    const char c = line[pos];
    if (TakesColumn(c)) ++columns;
    if (!IsBlankOrTab(c)) textColumns = columns;
    if (c == '"') quoted = !quoted;
    const bool candidate = textSeen && !quoted && IsWrapBreakChar(c) && !insideAddress[pos];
    if (!IsWrapBreakChar(c)) textSeen = true;
    if (!candidate) continue;
    if (textColumns > width && chosen != std::string_view::npos) break;
    chosen = pos;
    if (textColumns > width) break;
  }
  if (chosen == std::string_view::npos) return chosen;
  std::size_t end = chosen + 1;
  while (end < line.size() && IsBlankOrTab(line[end])) ++end;
  return end < line.size() ? end : std::string_view::npos;
}

// Appends `line` (without its line end), broken into pieces of at most `width` columns where it
// is longer; each continuation repeats the line's indent.
void AppendWrappedLine(std::string_view line, std::size_t width, std::string& result) {
  const std::string_view indent = IndentOf(line);
  const std::vector<bool> insideAddress = InsideLinksAndAddresses(line);
  std::size_t start = 0;
  std::size_t leadColumns = 0;
  while (leadColumns + ColumnsOf(WithoutTrailingBlanks(line.substr(start))) > width) {
    const std::size_t scanFrom = start == 0 ? indent.size() : start;
    const std::size_t end =
        PieceEnd(line, scanFrom, leadColumns + ColumnsOf(line.substr(start, scanFrom - start)),
                 width, insideAddress);
    if (end == std::string_view::npos) break;
    result.append(line.substr(start, end - start)).append(kCrLf).append(indent);
    start = end;
    leadColumns = ColumnsOf(indent);
  }
  result.append(line.substr(start));
}

}  // namespace

TMailTemplate ParseMailTemplate(std::string_view content) {
  const int p = FindPos(content, kSubjectMarker, false);
  if (p == 0) return {std::string(kNoSubject), std::string(content)};
  const int q = FindPos(content, kCrLf, true);
  const int subjectStart = p + static_cast<int>(kSubjectMarker.size());
  if (q == 0 || q - subjectStart <= 0) return {};
  return {MidStr(content, subjectStart, q - subjectStart), CopyFrom(content, q + 2)};
}

std::string MailTemplateFileText(std::string_view subject, std::string_view text) {
  std::string content(kSubjectMarker);
  content.append(subject).append(kCrLf).append(text);
  return content;
}

std::string MailTemplateFileName(std::string_view typedName) {
  const std::string cleaned = ReplaceInvalidFileNameChars(typedName, "");
  std::string name(TrimBlanks(cleaned));
  if (name.empty()) return name;
  if (!name.ends_with(kTemplateExtension)) name.append(kTemplateExtension);
  return name;
}

std::string GetShortURL(std::string_view url) {
  std::string shortUrl(url);
  if (platform::StartsWithNoCase(shortUrl, "http://www.")) shortUrl.erase(0, 7);
  if (shortUrl.ends_with('/')) shortUrl.pop_back();
  return shortUrl;
}

std::string GetDomainWithoutTopLevelDomain(std::string_view url) {
  if (url.empty()) return {};
  std::string domain = HostForDisplay(GetDomainName(url));
  std::size_t dot = domain.rfind('.');
  if (dot != std::string::npos && dot > 0) domain.erase(dot);
  dot = domain.rfind('.');
  if (dot != std::string::npos && dot > 0 && domain.compare(dot + 1, 2, "co") == 0) {
    domain.erase(dot);
  }
  return domain;
}

std::string GetFirstName(std::string_view fullName) {
  const std::size_t blank = fullName.rfind(' ');
  if (blank == std::string_view::npos || blank == 0) return std::string(fullName);
  return std::string(fullName.substr(0, blank));
}

std::string GetLastName(std::string_view fullName) {
  const std::size_t blank = fullName.rfind(' ');
  if (blank == std::string_view::npos) return std::string(fullName);
  return std::string(fullName.substr(blank + 1));
}

std::string ReplaceTemplateVariables(std::string_view text,
                                     const std::function<std::string(int index)>& valueOf) {
  std::string result(text);
  for (std::size_t index = 1; index <= TemplateVariables.Count(); ++index) {
    const std::string_view variable = TemplateVariables[index];
    if (FindPos(result, variable, false) == 0) continue;
    result = ReplaceText(result, variable, valueOf(static_cast<int>(index)), false);
  }
  return result;
}

bool FindPlaceholder(std::string_view text, std::string_view open, std::string_view close,
                     int& start, int& length) {
  const std::size_t a = text.find(open);
  const std::size_t b = text.find(close);
  if (a == std::string_view::npos || b == std::string_view::npos || b <= a) return false;
  start = static_cast<int>(a);
  length = static_cast<int>(b + close.size() - a);
  return true;
}

TMailtoParts SplitMailtoLink(std::string_view text) {
  if (!platform::StartsWithNoCase(text, "mailto:")) return {std::string(text), {}};
  std::string address(text.substr(7));
  std::string subject;
  const int p = FindPos(address, "?subject=", false);
  if (p > 0) {
    const std::size_t valueStart = static_cast<std::size_t>(p) - 1 + 9;
    const std::size_t ampersand = address.find('&', static_cast<std::size_t>(p));
    const std::size_t valueEnd = ampersand == std::string::npos ? address.size() : ampersand;
    subject = address.substr(valueStart, valueEnd - std::min(valueStart, valueEnd));
    address.erase(static_cast<std::size_t>(p) - 1);
  }
  return {address, subject};
}

std::string WrapEmailMessage(std::string_view text, int width) {
  const std::size_t limit = static_cast<std::size_t>(std::max(width, 1));
  std::string result;
  result.reserve(text.size() + text.size() / limit * 2);
  std::size_t lineStart = 0;
  while (lineStart <= text.size()) {
    const std::size_t lineFeed = std::min(text.find('\n', lineStart), text.size());
    std::size_t lineEnd = lineFeed;
    if (lineEnd > lineStart && text[lineEnd - 1] == '\r') --lineEnd;
    AppendWrappedLine(text.substr(lineStart, lineEnd - lineStart), limit, result);
    result.append(text.substr(lineEnd, std::min(lineFeed + 1, text.size()) - lineEnd));
    lineStart = lineFeed + 1;
  }
  return result;
}

std::string PrependEmailHistoryEntry(const TEmailHistoryEntry& entry,
                                     std::string_view earlierHistory) {
  std::string history = "Date: " + entry.dateText + "\r\nFrom: " + entry.senderName + " <" +
                        entry.senderAddress + ">\r\nTo: " + entry.recipientName + " <" +
                        entry.recipientAddress + ">\r\nSubject: " + entry.subject + "\r\n\r\n" +
                        entry.message;
  if (!earlierHistory.empty()) history.append("\r\n\r\n---\r\n\r\n").append(earlierHistory);
  return history;
}

}  // namespace tuvaro::core
