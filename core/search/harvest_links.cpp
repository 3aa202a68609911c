#include "core/search/harvest_links.h"

#include "core/web/url_rules.h"

namespace tuvaro::core {
namespace {

// The registrable domains whose addresses a harvest drops; addresses without a domain add none.
std::vector<std::string> ExcludedDomainsOf(std::string_view pageURL, std::string_view projectURL,
                                           const std::vector<std::string>& competitorURLs) {
  std::vector<std::string> domains;
  auto add = [&](std::string_view url) {
    if (TrimBlanks(url).empty()) return;
    std::string domain = GetDomainName(TrimBlanks(url));
    if (!domain.empty()) domains.push_back(std::move(domain));
  };
  add(projectURL);
  // Relative links of a result page lead back to the search engine; they are no candidates.
  add(pageURL);
  for (const std::string& competitor : competitorURLs) add(competitor);
  return domains;
}

}  // namespace

TLinkList HarvestLinks(std::string_view page, std::string_view pageURL, std::string_view projectURL,
                       const std::vector<std::string>& competitorURLs,
                       const TTerminatedCheck& terminated) {
  TLinkList links;
  ExtractLinks(links, page, pageURL, terminated);
  const std::vector<std::string> excluded = ExcludedDomainsOf(pageURL, projectURL, competitorURLs);
  std::erase_if(links, [&](const std::string& link) { return NamesDomain(link, excluded); });
  return links;
}

}  // namespace tuvaro::core
