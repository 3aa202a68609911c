#include "core/web/html_extraction.h"

#include <algorithm>
#include <cstddef>

#include "core/text/ascii_text.h"
#include "core/text/text_utilities.h"
#include "core/web/html_entities.h"
#include "platform/ascii_case.h"

namespace tuvaro::core {
namespace {

constexpr std::size_t kShortestMetaTag = 12;

bool IsQuote(char c) { return c == '"' || c == '\''; }

// Offset of `part` in `text` from `from` without regard to ASCII case, or npos.
std::size_t FindNoCase(std::string_view text, std::string_view part, std::size_t from = 0) {
  const int position = FindPosFrom(static_cast<int>(from) + 1, text, part, false);
  return position == 0 ? std::string_view::npos : static_cast<std::size_t>(position - 1);
}

// Collects a META tag's text from `offset` (the 'M' after '<') to the '>' outside quotes that
// ends it (not kept) or the end of the page; control characters become blanks. Sets `offset` to
// just past what was read.
void CollectMetaTag(std::string_view html, std::size_t& offset, std::string& tag) {
  tag.clear();
  char quote = 0;
  for (; offset < html.size(); ++offset) {
    char c = html[offset];
    if (IsQuote(c)) {
      if (quote == 0) {
        quote = c;
      } else if (quote == c) {
        quote = 0;
      }
    } else if (c == '>' && quote == 0) {
      ++offset;
      return;
    } else if (static_cast<unsigned char>(c) < ' ') {
      c = ' ';
    }
    tag += c;
  }
}

// Runs of blanks become one blank and blanks next to '=' go, in one pass (the same text as
// replacing " =", "= " and "  " until nothing changes).
void NormalizeMetaTag(std::string& tag) {
  std::size_t length = 0;
  for (const char c : tag) {
    if (c == ' ') {
      if (length > 0 && (tag[length - 1] == ' ' || tag[length - 1] == '=')) continue;
    } else if (c == '=') {
      while (length > 0 && tag[length - 1] == ' ') --length;
    }
    tag[length++] = c;
  }
  tag.resize(length);
}

bool NamesMeta(std::string_view tag, std::string_view name) {
  for (const std::string_view attribute : {"NAME=", "HTTP-EQUIV="}) {
    for (const std::string_view quote : {"", "\"", "'"}) {
      const std::string form =
          std::string(attribute) + std::string(quote) + std::string(name) + std::string(quote);
      if (FindNoCase(tag, form) != std::string_view::npos) return true;
    }
  }
  return false;
}

// The CONTENT value: from a quote to the same quote, or from its first character to the next
// blank; to the end of the tag when the terminator is missing. Quotes removed, trimmed.
std::string ContentValue(std::string_view tag) {
  constexpr std::string_view kContent = "CONTENT=";
  const std::size_t found = FindNoCase(tag, kContent);
  if (found == std::string_view::npos) return {};
  const std::size_t start = found + kContent.size();
  if (start >= tag.size()) return {};
  const bool quoted = IsQuote(tag[start]);
  const std::size_t end = tag.find(quoted ? tag[start] : ' ', start + (quoted ? 1 : 0));
  std::string value(tag.substr(start, end == std::string_view::npos ? end : end - start));
  std::erase_if(value, IsQuote);
  return std::string(TrimBlanks(value));
}

// Sorts without regard to case and drops later entries equal to an earlier one, as a sorted list
// that ignores duplicates would have kept them.
void SortUnique(std::vector<std::string>& list) {
  std::stable_sort(list.begin(), list.end(), platform::TCaseInsensitiveLess());
  list.erase(std::unique(list.begin(), list.end(), platform::EqualsNoCase), list.end());
}

std::string JoinedByBlanks(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& word : words) {
    if (!joined.empty()) joined.push_back(' ');
    joined.append(word);
  }
  return joined;
}

}  // namespace

std::string GetTagContent(std::string_view html, std::string_view tagName, bool decode) {
  const std::size_t start = FindNoCase(html, "<" + std::string(tagName));
  if (start == std::string_view::npos) return {};
  const std::size_t close = html.find('>', start);
  if (close == std::string_view::npos) return {};
  const std::size_t end = FindNoCase(html, "</" + std::string(tagName), close + 1);
  if (end == std::string_view::npos) return {};
  const std::string_view content = html.substr(close + 1, end - close - 1);
  return decode ? DecodeHTMLEntities(content) : std::string(content);
}

std::string GetHTMLTitle(std::string_view html) { return GetTagContent(html, "TITLE", true); }

std::string GetMetaContent(std::string_view name, std::string_view html) {
  std::string result;
  std::string tag;
  std::size_t offset = 0;
  for (std::size_t meta = FindNoCase(html, "<META"); meta != std::string_view::npos;
       meta = FindNoCase(html, "<META", offset)) {
    offset = meta + 1;
    CollectMetaTag(html, offset, tag);
    NormalizeMetaTag(tag);
    if (tag.size() < kShortestMetaTag || !NamesMeta(tag, name)) continue;
    const std::string value = ContentValue(tag);
    if (value.empty()) continue;
    if (!result.empty()) result += ' ';
    result += value;
  }
  return result;
}

std::optional<std::vector<std::string>> GetMetaKeywordList(std::string_view html) {
  const std::string content = DecodeHTMLEntities(GetMetaContent("keywords", html));
  if (content.empty()) return std::nullopt;
  const char delimiter = content.find(',') != std::string::npos ? ',' : ' ';
  std::vector<std::string> list;
  int fieldCount = 0;
  for (std::size_t start = 0; start <= content.size(); ++fieldCount) {
    std::size_t end = content.find(delimiter, start);
    if (end == std::string::npos) end = content.size();
    const std::string_view field = TrimBlanks(std::string_view(content).substr(start, end - start));
    if (!field.empty()) list.emplace_back(field);
    start = end + 1;
  }
  // A short text without commas is most likely one phrase ("green tea"), offered whole as well.
  // Comma-separated keywords are the author's own split; joined they would make no keyword.
  if (fieldCount < 4 && delimiter == ' ') list.push_back(JoinedByBlanks(list));
  SortUnique(list);
  return list;
}

}  // namespace tuvaro::core
