#include "core/mail/mail_composing.h"

#include <algorithm>
#include <vector>

#include "core/base/constants.h"
#include "core/text/ascii_text.h"
#include "core/text/case_insensitive_order.h"
#include "core/text/text_utilities.h"
#include "core/web/host_identity.h"
#include "core/web/url_rules.h"

namespace tuvaro::core {
namespace {

constexpr std::string_view kSubjectMarker = "Subject:";
constexpr std::string_view kTemplateExtension = ".txt";
// Stands in for apostrophes while wrapping, so that only double quotes keep text together.
constexpr char kApostropheStandIn = '\x01';

bool IsWrapBreakChar(char c) {
  return c == '\t' || c == ' ' || c == '!' || c == ',' || c == '-' || c == '.' || c == ';' ||
         c == '?';
}

bool IsCrLfAt(std::string_view text, std::size_t pos) {
  return text.compare(pos, kCrLf.size(), kCrLf) == 0;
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

std::string ReplaceChar(std::string text, char from, char to) {
  for (char& c : text) {
    if (c == from) c = to;
  }
  return text;
}

// Wraps `text` (apostrophes already replaced) as described at WrapEmailMessage: each line ends
// after its last break character once it has reached `width` characters, existing CR LFs end
// lines too, and the break characters and CR LFs after a line end start no new line of their own.
// Break characters inside web and e-mail addresses are no candidates.
std::string WrapLines(std::string_view text, int width) {
  const std::vector<bool> insideAddress = InsideLinksAndAddresses(text);
  std::string result;
  std::size_t lineStart = 0;
  std::size_t breakPos = std::string_view::npos;  // the line's last break character
  int column = 0;
  bool quoted = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    bool existingBreak = false;
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && IsCrLfAt(text, pos)) {
      existingBreak = true;
      ++pos;  // the LF ends the line
      breakPos = pos;
    } else if (!quoted && IsWrapBreakChar(c) && !insideAddress[pos]) {
      breakPos = pos;
    }
    if (TakesColumn(c)) ++column;
    ++pos;
    const bool wrapHere =
        column >= width && breakPos != std::string_view::npos && breakPos > lineStart;
    if (quoted || !(existingBreak || wrapHere)) continue;
    result.append(text.substr(lineStart, breakPos + 1 - lineStart));
    bool breakPresent = existingBreak;
    if (c != '"') {
      while (pos < text.size()) {
        if (IsWrapBreakChar(text[pos])) {
          ++pos;
          breakPresent = false;
        } else if (IsCrLfAt(text, pos)) {
          pos += kCrLf.size();
          breakPresent = true;
        } else {
          break;
        }
      }
    }
    if (pos < text.size() && !breakPresent) result.append(kCrLf);
    lineStart = breakPos + 1;
    column = 0;
    for (std::size_t i = lineStart; i < pos; ++i) column += TakesColumn(text[i]) ? 1 : 0;
    breakPos = std::string_view::npos;
  }
  result.append(text.substr(std::min(lineStart, text.size())));
  return result;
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
  if (StartsWithIgnoringCase(shortUrl, "http://www.")) shortUrl.erase(0, 7);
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
  if (!StartsWithIgnoringCase(text, "mailto:")) return {std::string(text), {}};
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
  const std::string wrapped =
      WrapLines(ReplaceChar(std::string(text), '\'', kApostropheStandIn), width);
  return ReplaceChar(ReplaceText(wrapped, "\r\n\r\n", kCrLf, true), kApostropheStandIn, '\'');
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
