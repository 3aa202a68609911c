#include "core/search/email_discovery.h"

#include <algorithm>
#include <exception>
#include <set>
#include <utility>

#include "core/text/ascii_text.h"
#include "core/text/text_utilities.h"
#include "core/text/unicode_case.h"
#include "core/web/host_identity.h"
#include "core/web/link_extraction.h"
#include "core/web/url_resolution.h"
#include "core/web/url_rules.h"
#include "platform/ascii_case.h"

namespace tuvaro::core {
namespace {

constexpr std::string_view kRobotsPath = "/robots.txt";

bool IsAddressByte(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code >= 45 && c != '/' && c != ':' && c != ';' && c != '<' && c != '=' && c != '>' &&
         c != '?';
}

// RFC 5322 "atext": the bytes a dot-atom is made of.
bool IsAtomText(char c) {
  return platform::IsAsciiLetterOrDigit(c) ||
         std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

bool IsHostNameByte(char c) { return platform::IsAsciiLetterOrDigit(c) || c == '-'; }

// Whether `text` is made of non-empty parts separated by single dots, each of whose bytes
// `isPartByte` accepts and which `isPart` accepts as a whole.
template <typename ByteTest, typename PartTest>
bool IsDottedText(std::string_view text, ByteTest isPartByte, PartTest isPart) {
  size_t start = 0;
  while (true) {
    const size_t dot = std::min(text.find('.', start), text.size());
    const std::string_view part = text.substr(start, dot - start);
    if (part.empty() || !std::all_of(part.begin(), part.end(), isPartByte) || !isPart(part)) {
      return false;
    }
    if (dot == text.size()) return true;
    start = dot + 1;
  }
}

// An address that a To: header can carry: a dot-atom of ASCII before the '@' (an address whose
// local part is not ASCII reaches only servers that take UTF-8, so it is no contact to offer) and
// a host name after it (labels of letters, digits and inner hyphens, at most 63 bytes each), in
// its ASCII form for a domain of an internationalised name ("post@müller-fotos.test").
bool IsDeliverableAddress(std::string_view address) {
  const size_t at = address.find('@');
  if (at == std::string_view::npos) return false;
  const auto anyPart = [](std::string_view) { return true; };
  const auto label = [](std::string_view part) {
    return part.size() <= 63 && part.front() != '-' && part.back() != '-';
  };
  const std::string sent = EmailAddressWithAsciiDomain(address);
  return IsDottedText(address.substr(0, at), IsAtomText, anyPart) &&
         IsDottedText(std::string_view(sent).substr(at + 1), IsHostNameByte, label);
}

// The text of every "mailto:" link with its percent escapes decoded (RFC 3986), so that
// "mailto:Photo%20Desk%20%3Cphotos@site.test%3E" shows its address between '<' and '>'.
std::string DecodeMailtoLinks(std::string_view page) {
  static constexpr std::string_view kMailto = "mailto:";
  std::string decoded;
  decoded.reserve(page.size());
  size_t done = 0;
  for (int position = FindPos(page, kMailto, false); position > 0;
       position = FindPosFrom(static_cast<int>(done) + 1, page, kMailto, false)) {
    const size_t start = static_cast<size_t>(position - 1) + kMailto.size();
    const size_t end = std::min(page.find_first_of("\"'> \t\r\n", start), page.size());
    decoded.append(page, done, start - done);
    decoded += DecodePercentEscapes(page.substr(start, end - start));
    done = end;
  }
  decoded.append(page, done);
  return decoded;
}

// Whether one of the comma-separated `addresses` lies on the registrable `domain` (ASCII form), in
// whatever spelling the page wrote it.
bool HasAddressOnDomain(std::string_view addresses, std::string_view domain) {
  size_t start = 0;
  while (start < addresses.size()) {
    const size_t end = std::min(addresses.find(',', start), addresses.size());
    const std::string_view address = addresses.substr(start, end - start);
    const size_t at = address.rfind('@');
    if (at != std::string_view::npos && ContainsNoCase(HostKey(address.substr(at + 1)), domain))
      return true;
    start = end + 1;
  }
  return false;
}

// The page with the written forms of '@' and blanks that pages use to hide addresses made plain.
std::string RevealAddresses(std::string_view page) {
  std::string revealed = ReplaceText(DecodeMailtoLinks(page), "&#64;", "@", true);
  revealed = ReplaceText(revealed, "&#x40;", "@", false);
  revealed = ReplaceText(revealed, "&commat;", "@", true);
  revealed = ReplaceText(revealed, "%20", " ", true);
  return ReplaceText(revealed, "%40", "@", true);
}

// The addresses of a comma-separated list, for telling new addresses from known ones.
std::set<std::string, platform::TCaseInsensitiveLess> EntriesOf(std::string_view commaList) {
  std::set<std::string, platform::TCaseInsensitiveLess> entries;
  size_t start = 0;
  while (start < commaList.size()) {
    size_t end = commaList.find(',', start);
    if (end == std::string_view::npos) end = commaList.size();
    entries.emplace(commaList.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

// The run of address bytes around the '@' at `at`: [start, end).
std::pair<size_t, size_t> AddressSpanAround(std::string_view page, size_t at) {
  size_t start = at;
  while (start > 0 && IsAddressByte(page[start - 1])) --start;
  size_t end = at + 1;
  while (end < page.size() && IsAddressByte(page[end])) ++end;
  return {start, end};
}

// The last `count` dot-separated labels of `domain` (all of it when it has fewer).
std::string_view LastLabels(std::string_view domain, int count) {
  size_t start = domain.size();
  while (count-- > 0 && start != std::string_view::npos && start > 0) {
    start = domain.rfind('.', start - 1);
  }
  return start == std::string_view::npos || start == domain.size() ? domain
                                                                   : domain.substr(start + 1);
}

bool HasContactWord(std::string_view link) {
  return std::any_of(ContactPageWords.begin(), ContactPageWords.end(),
                     [&](std::string_view word) { return ContainsFoldedCase(link, word); });
}

// Keeps the links worth visiting for contact addresses: contact-like, not yet visited and on the
// site's own registrable domain (a page cannot send the search to other hosts). A stop empties
// the list, so that a page of a hundred thousand links does not hold a stopped worker.
void KeepContactLinks(TLinkList& links, std::string_view visited, std::string_view domain,
                      const TTerminatedCheck& terminated) {
  std::erase_if(links, [&](const std::string& link) {
    return IsTerminated(terminated) || !HasContactWord(link) || ContainsNoCase(visited, link) ||
           !platform::EqualsNoCase(GetDomainName(link), domain);
  });
}

// Takes the first link of the queue that the robots rules of its site allow, reading those rules
// first when the site is new; the links passed over leave the queue. Empty when none is left.
std::string NextAllowedLink(TLinkList& queue, TRobotsRules& robots, const TPageFetcher& fetch,
                            const TTerminatedCheck& terminated) {
  while (!queue.empty() && !IsTerminated(terminated)) {
    std::string link = queue.extract(queue.begin()).value();
    ReadRobotsTxt(robots, link, fetch, terminated);
    if (robots.IsAllowed(link)) return link;
  }
  return {};
}

}  // namespace

bool IsReservedEmailDomain(std::string_view domain) {
  static constexpr std::string_view kReservedDomains[] = {"example.com", "example.org",
                                                          "example.net"};
  static constexpr std::string_view kReservedTopLevelNames[] = {"example", "invalid", "localhost"};
  const std::string_view lastTwo = LastLabels(domain, 2);
  const std::string_view last = LastLabels(domain, 1);
  return std::any_of(std::begin(kReservedDomains), std::end(kReservedDomains),
                     [&](std::string_view reserved) {
                       return platform::EqualsNoCase(lastTwo, reserved);
                     }) ||
         std::any_of(
             std::begin(kReservedTopLevelNames), std::end(kReservedTopLevelNames),
             [&](std::string_view reserved) { return platform::EqualsNoCase(last, reserved); });
}

void CollectEmailAddresses(std::string_view page, std::string& addresses,
                           const TTerminatedCheck& terminated) {
  const std::string revealed = RevealAddresses(page);
  std::set<std::string, platform::TCaseInsensitiveLess> known = EntriesOf(addresses);
  size_t at = revealed.find('@');
  while (at != std::string::npos) {
    if (IsTerminated(terminated)) return;
    const auto [start, end] = AddressSpanAround(revealed, at);
    std::string_view address = std::string_view(revealed).substr(start, end - start);
    while (address.ends_with('.')) address.remove_suffix(1);
    if (IsValidEmailAddress(address) && IsDeliverableAddress(address) &&
        !IsReservedEmailDomain(address.substr(address.find('@') + 1)) &&
        known.emplace(address).second) {
      if (!addresses.empty()) addresses += ',';
      addresses += address;
    }
    // Every other '@' of the same run would give the same candidate.
    at = revealed.find('@', end);
  }
}

void ReadRobotsTxt(TRobotsRules& rules, std::string_view siteURL, const TPageFetcher& fetch,
                   const TTerminatedCheck& terminated) {
  const std::string origin = OriginOfURL(siteURL);
  if (origin.empty() || rules.Knows(origin)) return;
  const TFetchedPage robotsTxt = fetch(origin + std::string(kRobotsPath), TFetchKind::kRobotsTxt);
  rules.SetRules(origin, ParseRobotsTxt(robotsTxt.text, terminated));
}

std::string FindEmailAddresses(std::string_view url, std::string_view page,
                               std::string_view pageURL, std::string_view domain,
                               TRobotsRules& robots, const TPageFetcher& fetch,
                               const TTerminatedCheck& terminated) {
  std::string addresses;
  try {
    TLinkList queue;
    if (!IsRootURL(url)) {
      const std::string root = GetRootURL(url, true);
      ReadRobotsTxt(robots, root, fetch, terminated);
      if (!root.empty() && robots.IsAllowed(root)) queue.insert(root);
    }
    std::string visited(url);
    TFetchedPage current{std::string(page), std::string(pageURL)};
    for (int pagesRead = 0; !IsTerminated(terminated); ++pagesRead) {
      CollectEmailAddresses(current.text, addresses, terminated);
      if (IsTerminated(terminated) || HasAddressOnDomain(addresses, domain)) break;
      if (pagesRead >= kContactPagesPerSite) break;
      if (queue.empty()) {
        ExtractPageLinks(queue, current.text, current.url, terminated);
        KeepContactLinks(queue, visited, domain, terminated);
      }
      const std::string next = NextAllowedLink(queue, robots, fetch, terminated);
      if (next.empty()) break;
      current = fetch(next, TFetchKind::kPage);
      if (current.url.empty()) current.url = next;
      visited += '\t';
      visited += next;
    }
  } catch (const std::exception&) {
    // The contact search is a best effort: a failure keeps the addresses found so far.
  }
  return addresses;
}

}  // namespace tuvaro::core
