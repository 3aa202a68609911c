#include "core/search/link_back.h"

#include <string>

#include "core/text/ascii_text.h"
#include "core/text/text_utilities.h"
#include "core/web/html_entities.h"
#include "core/web/html_parser.h"
#include "core/web/url_resolution.h"
#include "core/web/url_rules.h"
#include "platform/ascii_case.h"

namespace tuvaro::core {
namespace {

constexpr std::string_view kHrefKey = "HREF=";

// Names and attributes are compared without regard to case here rather than read from the
// parser's upper-case copies, which a page's links alone do not pay for.
bool IsLinkTag(std::string_view name) {
  return platform::EqualsNoCase(name, "A") || platform::EqualsNoCase(name, "AREA");
}

// The HREF value of a tag's parameters (fields separated by TagSeparator), quotes removed; empty
// when the tag has none.
std::string HrefOf(std::string_view params) {
  size_t start = 0;
  while (start <= params.size()) {
    size_t end = params.find(TagSeparator, start);
    if (end == std::string_view::npos) end = params.size();
    if (platform::StartsWithNoCase(params.substr(start, end - start), kHrefKey)) {
      const size_t valueStart = start + kHrefKey.size();
      return std::string(TrimBlanks(StripQuotes(params.substr(valueStart, end - valueStart))));
    }
    start = end + 1;
  }
  return {};
}

bool IsLinkToDomain(std::string_view href, std::string_view pageURL, std::string_view domain) {
  if (href.empty()) return false;
  // The browser follows the attribute's value with its references decoded ("m&#xFC;ller").
  const std::string target = ResolveURL(pageURL, DecodeHTMLEntities(href));
  return IsWebAddress(target) && SplitURL(target).has_value() &&
         platform::EqualsNoCase(GetDomainName(target), domain);
}

}  // namespace

bool PageLinksToDomain(std::string_view page, std::string_view pageURL, std::string_view domain) {
  if (page.empty() || domain.empty()) return false;
  const THTMLParser parser{std::string(page), true};
  for (size_t k = 0; k < parser.Tags().size(); ++k) {
    if (!IsLinkTag(parser.Tags()[k])) continue;
    const std::string href = HrefOf(parser.TagParams()[k]);
    if (IsLinkToDomain(href, pageURL, domain)) return true;
  }
  return false;
}

}  // namespace tuvaro::core
