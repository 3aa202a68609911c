#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/web/link_extraction.h"

// What a search-engine or back-link result page yields for the partner search.
namespace tuvaro::core {

// The addresses of other sites that stand on a result page: every address ExtractLinks finds on
// `page` (relative ones resolved against `pageURL`), except those that name (NamesDomain) the
// registrable domain of the project's `projectURL`, of the result page itself or of one of the
// `competitorURLs`: on their host or as a whole name in another site's path. Gives no links, and
// ends soon, once `terminated` says so.
TLinkList HarvestLinks(std::string_view page, std::string_view pageURL, std::string_view projectURL,
                       const std::vector<std::string>& competitorURLs,
                       const TTerminatedCheck& terminated = {});

}  // namespace tuvaro::core
