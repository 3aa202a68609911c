#include "core/web/page_charset.h"

#include "core/text/ascii_case.h"
#include "platform/text_encoding.h"

namespace tuvaro::core {
namespace {

constexpr std::string_view kCharsetParameter = "charset=";

bool IsCharsetNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == ':';
}

// The name after the first "charset=" of `text` (an optional quote before it); empty when none.
std::string CharsetAfterParameter(std::string_view text) {
  const std::string lower = AsciiLowerCase(text);
  const std::size_t at = lower.find(kCharsetParameter);
  if (at == std::string::npos) return {};
  std::size_t from = at + kCharsetParameter.size();
  if (from < text.size() && (text[from] == '"' || text[from] == '\'')) ++from;
  std::size_t to = from;
  while (to < text.size() && IsCharsetNameCharacter(text[to])) ++to;
  return std::string(text.substr(from, to - from));
}

}  // namespace

std::string PageCharset(std::string_view contentType, std::string_view html) {
  std::string charset = CharsetAfterParameter(contentType);
  if (charset.empty()) charset = CharsetAfterParameter(html.substr(0, kCharsetSniffBytes));
  return charset;
}

std::string PageTextAsUtf8(std::string_view body, std::string_view contentType) {
  return platform::TextFromCharset(body, PageCharset(contentType, body));
}

}  // namespace tuvaro::core
