#pragma once

#include <span>
#include <string>
#include <string_view>

// The rules by which sites are compared, addresses brought into one normal form and addresses
// tested for plausibility. Pure functions of their arguments: any thread may call them.
//
// "http://" and "https://" (and "www." where a rule names it) are recognised at the start of an
// address without regard to case, a '\' counting as '/'; lower-casing folds ASCII letters. Every
// rule reads the host as the fetch does (ReadAuthority, then ParseWebHost once the host's character
// references are decoded): blanks and control bytes around the address do not count, the authority
// ends at '/', '?', '#' or '\', a userinfo before '@' and one trailing dot do not count, IPv4
// numbers read as the dotted address they name, and an authority with a control byte or a blank or
// a scheme not followed by two slashes and a host makes the address invalid. A host a browser
// refuses is compared in its decoded, case-folded form (HostKey), as stored partners hold it; no
// such address is valid (IsValidURL) or fetched.
namespace tuvaro::core {

// The site's root address: the scheme in lower case (only with `withScheme`), the host in its
// normal form (NormalHost) without its port, and "/". An address that begins with neither "http://"
// nor "https://" comes back unchanged; an invalid one gives an empty text. Raises EAssertionFailed
// for an empty address.
std::string GetRootURL(std::string_view url, bool withScheme);

// The registrable domain of the address's host by the Public Suffix List ("www.example.co.uk" ->
// "example.co.uk"), in the host's one comparable form (HostKey: ASCII, lower case, so that every
// spelling of a host gives one domain); scheme, port and path never matter. IP addresses, single
// labels and hosts that are themselves public suffixes come back whole; an invalid address gives an
// empty text. The shared key for "the same site" everywhere. Raises EAssertionFailed for an empty
// address.
std::string GetDomainName(std::string_view url);

// Whether `url` names the site of one of `domains` (registrable domains as GetDomainName gives
// them): its host is the domain or a name under it ("www." and every other label in front), or the
// domain stands as a whole name in its path or query, after '/', '=', '.' or '@' and before '/',
// ':', '?', '&', '#' or the end, as in a link that passes a site's address on
// ("/go.php?u=http://www.mysite.test/"). A name that merely contains the domain does not name it:
// "teapots.com", "my-pots.com" and "pots.com.shop.test" are other sites than "pots.com". Hosts are
// compared in their ASCII form, read as GetDomainName reads them; an invalid address names none.
bool NamesDomain(std::string_view url, std::span<const std::string> domains);

// The text after the last '/' of the address without its scheme (with the query), or "/" when it
// holds no '/'. Raises EAssertionFailed for an empty address.
std::string GetURLFileName(std::string_view url);

// The normal form of an http or https address: lower-case scheme and the host without userinfo
// in its normal form (NormalHost: UTS #46 mapping, Unicode form), the port only when it is not the
// scheme's default (a port that is not a number is dropped), then the path with its case, query
// and fragment, beginning with "/". Other addresses come back unchanged; an invalid one gives an
// empty text. Raises EAssertionFailed for an empty address.
std::string NormalizeURL(std::string_view url);

// The form in which two addresses are compared for being one partner: NormalizeURL with the host
// in its ASCII form (HostKey), so that every spelling of a host gives one key. Raises
// EAssertionFailed for an empty address.
std::string URLKey(std::string_view url);

// `url` with "http://" in front, unless it begins with "http://" or "https://" (in any case): a
// typed address never gets a second scheme, which IsValidURL would let through and NormalizeURL
// would mangle ("http://HTTP//...").
std::string WithHTTPScheme(std::string_view url);

// Plausibility of a site address: after trimming and cutting the scheme and a leading "www.", it
// is longer than 3 characters, holds a '.', its first label is not empty and its second is longer
// than 1 character, and its host is valid: no blank or control byte, and none of < > " ' (which
// a hostile page could use to break into the markup the address is later written into).
bool IsValidURL(std::string_view url);

// True when no '/' follows the host, or the only one ends the address.
bool IsRootURL(std::string_view url);

// The form encoding of a search term: letters, digits, ',' and '.' stay, a blank becomes '+', every
// other byte becomes '%' and two upper-case hexadecimal digits.
std::string URLEncode(std::string_view text);

// Plausibility of an e-mail address: at least 6 characters, exactly one '@', and after it a
// domain with a '.', a non-empty first label and a second label longer than 1 character. The part
// before '@' may be empty.
bool IsValidEmailAddress(std::string_view address);

}  // namespace tuvaro::core
