#pragma once

#include <string_view>

// Whether a partner's page links back to the user's site.
namespace tuvaro::core {

// True when an A or AREA tag of `page` has an HREF that, resolved against `pageURL` (the address
// the page was read from), is an http or https address on the registrable domain `domain`. A
// mere mention of the domain in the text, in a script or in another site's address does not count.
bool PageLinksToDomain(std::string_view page, std::string_view pageURL, std::string_view domain);

}  // namespace tuvaro::core
