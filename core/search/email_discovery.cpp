#include "core/search/email_discovery.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <utility>

#include "core/mail/mail_recipients.h"
#include "core/search/site_texts.h"
#include "core/text/ascii_text.h"
#include "core/text/text_utilities.h"
#include "core/text/unicode_case.h"
#include "core/web/host_identity.h"
#include "core/web/link_extraction.h"
#include "core/web/url_resolution.h"
#include "core/web/url_rules.h"
#include "platform/ascii_case.h"
#include "platform/text_encoding.h"

namespace tuvaro::core {
namespace {

constexpr std::string_view kRobotsPath = "/robots.txt";

// The longest name a site's mailto link may give an address and still be offered.
constexpr std::size_t kLongestContactName = 64;

bool IsAddressByte(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code >= 45 && code < 0x80 && c != '/' && c != ':' && c != ';' && c != '<' && c != '=' &&
         c != '>' && c != '?';
}

// Beyond ASCII an address holds letters, digits and the marks on them (RFC 6531 local parts,
// internationalised domain names); a sign, a blank or a quote mark around it is not part of it.
bool IsAddressCharacter(UChar32 c) {
  if (c < 0) return false;
  if (c < 0x80) return IsAddressByte(static_cast<char>(c));
  return u_isalnum(c) || (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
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

// RFC 6531: a local part may hold UTF-8 beyond ASCII ("иван@пример.test"); such an address
// reaches servers that take UTF-8 (SMTPUTF8), and sending refuses it to others.
bool IsLocalPartByte(char c) { return IsAtomText(c) || static_cast<unsigned char>(c) >= 0x80; }

// An address that a To: header can carry: a dot-atom before the '@' (of ASCII or UTF-8) and a host
// name after it (labels of letters, digits and inner hyphens, at most 63 bytes each), in its ASCII
// form for a domain of an internationalised name ("post@müller-fotos.test").
bool IsDeliverableAddress(std::string_view address) {
  const size_t at = address.find('@');
  if (at == std::string_view::npos) return false;
  const auto anyPart = [](std::string_view) { return true; };
  const auto label = [](std::string_view part) {
    return part.size() <= 63 && part.front() != '-' && part.back() != '-';
  };
  const std::string sent = EmailAddressWithAsciiDomain(address);
  return IsDottedText(address.substr(0, at), IsLocalPartByte, anyPart) &&
         IsDottedText(std::string_view(sent).substr(at + 1), IsHostNameByte, label);
}

// The names a page's mailto links give their addresses, by address (without regard to case).
using TContactNames = std::map<std::string, std::string, platform::TCaseInsensitiveLess>;

// A name a mailto link gives an address, cleaned as a site's title is (SiteTextOnOneLine: the
// hidden layout controls that would make it read backwards out, line breaks blanks), without
// every invisible character a title may keep (a mark or zero-width character could hide or
// reorder part of the name in a recipient box and a To: header) and enclosing quotes removed, when
// it can stand in the list of found addresses and a recipient box: not empty, not too long, valid
// UTF-8, and without control characters or the characters that separate entries or would read as an
// address; else empty.
std::string UsableContactName(std::string_view written) {
  if (!platform::IsValidUtf8(written)) return {};
  const std::string clean = platform::WithoutInvisibleCharacters(SiteTextOnOneLine(written));
  std::string_view name = TrimBlanks(clean);
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
    name = TrimBlanks(name.substr(1, name.size() - 2));
  const bool usable = !name.empty() && name.size() <= kLongestContactName &&
                      std::none_of(name.begin(), name.end(), [](char c) {
                        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F ||
                               std::string_view(",;<>\"@").find(c) != std::string_view::npos;
                      });
  return usable ? std::string(name) : std::string();
}

// Adds the names of a decoded mailto link's recipients ("Photo Desk <photos@site.test>", several
// separated by commas; the query after '?' names none).
void AddContactNames(std::string_view link, TContactNames& names) {
  link = link.substr(0, link.find('?'));
  while (!link.empty()) {
    const std::size_t comma = std::min(link.find(','), link.size());
    const TFoundAddress found = SplitFoundAddress(TrimBlanks(link.substr(0, comma)));
    link.remove_prefix(std::min(comma + 1, link.size()));
    if (std::string name = UsableContactName(found.name); !name.empty() && !found.address.empty())
      names.emplace(found.address, std::move(name));
  }
}

// The text of every "mailto:" link with its percent escapes decoded (RFC 3986), so that
// "mailto:Photo%20Desk%20%3Cphotos@site.test%3E" shows its address between '<' and '>'; the
// names the links give their addresses go into `names`.
std::string DecodeMailtoLinks(std::string_view page, TContactNames& names) {
  static constexpr std::string_view kMailto = "mailto:";
  std::string decoded;
  decoded.reserve(page.size());
  size_t done = 0;
  for (int position = FindPos(page, kMailto, false); position > 0;
       position = FindPosFrom(static_cast<int>(done) + 1, page, kMailto, false)) {
    const size_t start = static_cast<size_t>(position - 1) + kMailto.size();
    const size_t end = std::min(page.find_first_of("\"'> \t\r\n", start), page.size());
    decoded.append(page, done, start - done);
    const std::string link = DecodePercentEscapes(page.substr(start, end - start));
    AddContactNames(link, names);
    decoded += link;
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
    const std::string address = SplitFoundAddress(addresses.substr(start, end - start)).address;
    const size_t at = address.rfind('@');
    if (at != std::string_view::npos && ContainsNoCase(HostKey(address.substr(at + 1)), domain))
      return true;
    start = end + 1;
  }
  return false;
}

// The page with the written forms of '@' and blanks that pages use to hide addresses made plain;
// the names its mailto links give addresses go into `names`.
std::string RevealAddresses(std::string_view page, TContactNames& names) {
  std::string revealed = ReplaceText(DecodeMailtoLinks(page, names), "&#64;", "@", true);
  revealed = ReplaceText(revealed, "&#x40;", "@", false);
  revealed = ReplaceText(revealed, "&commat;", "@", true);
  revealed = ReplaceText(revealed, "%20", " ", true);
  return ReplaceText(revealed, "%40", "@", true);
}

// The addresses of a comma-separated list (names apart), for telling new addresses from known
// ones.
std::set<std::string, platform::TCaseInsensitiveLess> EntriesOf(std::string_view commaList) {
  std::set<std::string, platform::TCaseInsensitiveLess> entries;
  size_t start = 0;
  while (start < commaList.size()) {
    size_t end = commaList.find(',', start);
    if (end == std::string_view::npos) end = commaList.size();
    entries.emplace(SplitFoundAddress(commaList.substr(start, end - start)).address);
    start = end + 1;
  }
  return entries;
}

// The run of address characters around the '@' at `at`: [start, end), in bytes.
std::pair<size_t, size_t> AddressSpanAround(std::string_view page, size_t at) {
  const auto length = static_cast<int32_t>(page.size());
  auto start = static_cast<int32_t>(at);
  while (start > 0) {
    int32_t before = start;
    UChar32 c = 0;
    U8_PREV(page.data(), 0, before, c);
    if (!IsAddressCharacter(c)) break;
    start = before;
  }
  auto end = static_cast<int32_t>(at) + 1;
  while (end < length) {
    int32_t after = end;
    UChar32 c = 0;
    U8_NEXT(page.data(), after, length, c);
    if (!IsAddressCharacter(c)) break;
    end = after;
  }
  return {static_cast<size_t>(start), static_cast<size_t>(end)};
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
  TContactNames names;
  const std::string revealed = RevealAddresses(page, names);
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
      const auto named = names.find(std::string(address));
      addresses += FoundAddressEntry(named != names.end() ? named->second : "", address);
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
