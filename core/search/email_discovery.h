#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/base/constants.h"
#include "core/base/terminated_check.h"
#include "core/web/robots_rules.h"

// Finding the contact e-mail addresses of a candidate site: on the analysed page and on the
// contact-like pages of the same site.
namespace tuvaro::core {

// Link words that mark a page worth reading for contact addresses, in this order.
inline constexpr TConstantTable<13> ContactPageWords{{"contact", "feedback", "about", "mail",
                                                      "write", "faq", "facts", "support", "help",
                                                      "index", "home", "welcome", "info"}};

// Whether `domain` is reserved for documentation and examples, so that an address there is a
// placeholder of a page, never a contact: example.com, example.org and example.net with their
// sub-domains, and the top-level names "example", "invalid" and "localhost". ".test" stays, as
// the sites of a local test web live there.
bool IsReservedEmailDomain(std::string_view domain);

// The most pages the contact search reads on one site besides the analysed page: enough for a
// root page and the contact, about and support pages a real site has, while a site of endless
// contact-like links cannot keep one analysis fetching.
inline constexpr int kContactPagesPerSite = 20;

// A page as a fetch returned it: its text (empty after a failure) and the address finally read,
// after redirects (the requested one when unknown).
struct TFetchedPage {
  std::string text{};
  std::string url{};
};

// What a fetch reads, for the deadline it gets.
enum class TFetchKind { kPage, kRobotsTxt };

// Fetches one address on the analysing worker's own client; never raises for network failures.
using TPageFetcher = std::function<TFetchedPage(const std::string& url, TFetchKind kind)>;

// Adds to `addresses` (comma-separated, in order of finding, each address once without regard to
// case) every plausible e-mail address of `page` except those at a reserved domain. The '@' may
// also be written "&#64;", "&#x40;", "&commat;" or "%40"; an address reaches from its '@' over
// ASCII characters of code 45 and above except "/:;<=>?" and over letters, digits and marks beyond
// ASCII, and loses trailing dots. Only an address whose local part is dot-atom text (of ASCII, or
// of UTF-8 as RFC 6531 allows: "иван@пример.test") and whose domain is a host name (in its ASCII
// form when the name is internationalised) is kept, so that it can stand in a To: header. The
// percent escapes of a "mailto:" link are decoded first; an address to which such a link gives a
// name ("mailto:Photo%20Desk%20%3Cphotos@site.test%3E") is entered with it, "Photo Desk
// <photos@site.test>" (see SplitFoundAddress).
// Stops early once `terminated` says so.
void CollectEmailAddresses(std::string_view page, std::string& addresses,
                           const TTerminatedCheck& terminated = {});

// Reads the robots rules of the site of `siteURL` (its own scheme, host and port) into `rules`,
// unless they are known already. A site whose robots.txt cannot be read has no rules.
void ReadRobotsTxt(TRobotsRules& rules, std::string_view siteURL, const TPageFetcher& fetch,
                   const TTerminatedCheck& terminated = {});

// The contact addresses of the site whose page `page` was read from `pageURL` (the address asked
// for is `url`; `domain` is its registrable domain), comma-separated. Starts with the page, then
// visits the site's root when `url` is not the root, then, whenever it has no page left to visit,
// the not yet visited links of the last page that contain one of the ContactPageWords and lie on
// `domain`, in alphabetical order, each only when the robots rules of its site allow it (read
// when a link of that site is about to be visited, once per site). Ends when an address on
// `domain` is found, after kContactPagesPerSite pages, when no page is left, when `terminated`
// says so or at any error, keeping what it has found.
std::string FindEmailAddresses(std::string_view url, std::string_view page,
                               std::string_view pageURL, std::string_view domain,
                               TRobotsRules& robots, const TPageFetcher& fetch,
                               const TTerminatedCheck& terminated = {});

}  // namespace tuvaro::core
