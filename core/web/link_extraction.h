#pragma once

#include <set>
#include <string>
#include <string_view>

#include "core/base/terminated_check.h"
#include "core/text/ascii_text.h"
#include "platform/ascii_case.h"

// Finding the web addresses that stand in a page, in its links and in its text alike.
namespace tuvaro::core {

// Addresses sorted without regard to ASCII case; an address already present in another case is
// not added again.
using TLinkList = std::set<std::string, platform::TCaseInsensitiveLess>;

// Adds to `links` every http and https address of `page`: wherever one of the URLStartPatterns
// (or "https://") occurs, the address reaches left to the first byte below code 40 or one of
// ";<=>?" and right to the first byte below code 40, one of "()*+," or one of ";<=>?", so queries
// and fragments are never part of it. It reaches left over an earlier address only to join the
// one just before it, when no other address begins after the "()*+," that ended it (a path that
// holds such bytes is found whole); a joined address is not joined again. Addresses with another
// scheme are dropped; relative ones are resolved against `pageURL`, the address of the page itself.
// Each is brought to normal form and dropped when it is not a plausible site address, ends with
// "..." or ".css", or contains one of the ExcludedURLFragments. SCRIPT blocks whose start tag has
// attributes are skipped. An empty page clears `links`, and so does `terminated` once it says so,
// which also ends the work. Takes time in proportion to the page's size.
void ExtractLinks(TLinkList& links, std::string_view page, std::string_view pageURL,
                  const TTerminatedCheck& terminated = {});

// As ExtractLinks, for the contact page search: the right end stops only at bytes below code 40
// or ";<=>?" (so "(),*+" stay), addresses are neither normalised nor tested for plausibility,
// "..." or ".css".
void ExtractPageLinks(TLinkList& links, std::string_view page, std::string_view pageURL,
                      const TTerminatedCheck& terminated = {});

}  // namespace tuvaro::core
