#pragma once

#include <optional>
#include <string>
#include <string_view>

struct sockaddr;

// Reading the parts of an absolute web address and resolving a link against the address of the
// page it stands on, as a browser does. Pure functions; any thread may call them.
namespace tuvaro::core {

// The authority of an address split as a browser splits it: it ends at the first '/', '?', '#' or
// '\'; a userinfo up to its last '@' is dropped; the port follows the host's ':' (the colons of a
// bracketed IPv6 address are the host's).
struct TAuthority {
  std::string_view host;  // as written: not lower-cased, not decoded, a trailing dot kept
  std::string_view port;  // the text after the ':', empty when there is none
  size_t end = 0;         // where the authority ends in the text it was read from
  bool userInfo = false;  // a user or password stands before the host
  bool valid = false;     // false when the authority holds a control byte or a blank
};

// The one splitting of an authority: ParseWebURL and the rules that compare sites (url_rules.h)
// split every address so, and read its host with ParseWebHost before they compare or fetch it.
// `afterScheme` is the address without its scheme and the slashes after it.
TAuthority ReadAuthority(std::string_view afterScheme);

// A host as written in an address, read as a browser reads it: percent escapes decoded, IDNA to
// its ASCII form in lower case, IPv4 numbers in any of their forms written dotted, IPv6 in
// brackets in their short form; nothing when it is not valid. The one reading of a host for
// fetching (ParseWebURL) and for comparing sites (url_rules.h).
std::optional<std::string> ParseWebHost(std::string_view host);

// The parts of an absolute address "scheme://authority/path" as written, for showing an address
// and resolving links against it; a host to compare or fetch is read by ParseWebHost.
struct TURLParts {
  std::string_view scheme;     // as written, without "://"
  std::string_view authority;  // userinfo, host and port, as written
  std::string_view host;       // as ReadAuthority finds it, without one trailing dot
  std::string_view port;       // as ReadAuthority finds it
  std::string_view path;       // after the authority, query and fragment included; may be empty
};

// The parts of `url`; nothing when it does not begin with a scheme and "://", has no host or its
// authority is not valid.
std::optional<TURLParts> SplitURL(std::string_view url);

// "scheme://host[:port]" of `url` in lower case, without userinfo: the key of one site's robots
// rules. Empty when `url` is not absolute.
std::string OriginOfURL(std::string_view url);

// An absolute web address as a browser reads it: the URL Standard's parser for the special
// schemes http, https, ws and wss ('\' as '/', tabs and line breaks dropped, slashes after the
// scheme optional, percent escapes and IDNA in the host, IPv4 numbers in any of their forms). The
// one reading of an address for every site check and every fetch: a fetch is given the address
// as serialised here, so that neither libcurl nor the browser can read another host into it.
struct TWebURL {
  std::string scheme;     // lower case
  std::string host;       // ASCII form in lower case; IPv4 dotted, IPv6 in brackets
  int port = 0;           // the port connected to: the written one or the scheme's default
  bool userInfo = false;  // the address names a user or password ("user:password@host")
  std::string path;       // from its '/', query included, fragment dropped; escaped as sent

  // "scheme://host:port", the port always written.
  std::string Site() const;
  // The address as it is fetched: the port only when it is not the scheme's default.
  std::string Serialized() const;
};

// `url` read as above; nothing when it is no absolute address of those schemes or its host or
// port is not valid.
std::optional<TWebURL> ParseWebURL(std::string_view url);

// The site (TWebURL::Site) of an http or https address; empty when ParseWebURL refuses it or it
// names a user or password: a page bound to one site is never fetched from such an address.
std::string SiteOfURL(std::string_view url);

// The address to hand to a client or browser (TWebURL::Serialized) for an http or https address;
// empty, so not to be fetched, when SiteOfURL is.
std::string FetchableURL(std::string_view url);

// Whether `host` (a name as TWebURL holds it) can only name the user's own machine or local
// network, whatever a name server answers: a single label ("router", "wpad", "ip6-localhost"),
// a name under .localhost, .local, .localdomain, .lan, .internal or home.arpa, and the machine's
// own host name. False for IP addresses: their place is told by IsLocalNetworkHost. For requests
// whose names are resolved elsewhere (by a proxy), where no address can be judged.
bool IsLocalOnlyHostName(std::string_view host);

// Whether `host` (as TWebURL holds it) lies on the user's own machine or local network: a
// loopback, private, shared, link-local, unique-local, site-local or unspecified address (IPv4
// mapped into IPv6 too), or a name that IsLocalOnlyHostName knows.
bool IsLocalNetworkHost(std::string_view host);

// Whether the host of `url` (read by ParseWebURL) lies on the local network (IsLocalNetworkHost);
// false for an address ParseWebURL cannot read.
bool IsLocalNetworkURL(std::string_view url);

// Whether a resolved socket address lies on the user's own machine or local network, by the
// ranges of IsLocalNetworkHost; any family but IPv4 and IPv6 counts as local.
bool IsLocalNetworkAddress(const sockaddr* address);

// Whether `url` begins with "http://" or "https://" (in any case).
bool IsWebAddress(std::string_view url);

// `url` as a browser takes it from a link attribute that holds it (once the attribute's character
// references are decoded): blanks and control bytes at both ends dropped, tabs and line breaks
// inside dropped. Empty unless that is an absolute http or https address ("scheme://" and a host,
// split by ReadAuthority as ParseWebURL splits it, in an authority without blanks) without further
// control characters (C0, DEL, C1, bidi controls, line separators): the only links the program
// takes in as partners and writes into pages, so that no script, data or relative address ever
// reaches a user's site.
std::string WebLinkURL(std::string_view url);

// `text` with every percent escape ('%' and two hexadecimal digits) replaced by its byte, as RFC
// 3986 reads it; a '%' without two hexadecimal digits stays. The bytes may form UTF-8 or not.
std::string DecodePercentEscapes(std::string_view text);

// Whether `link` names its scheme (letters, digits, '+', '-', '.' before "://").
bool HasScheme(std::string_view link);

// `link` resolved against `baseURL`, the absolute address of the page the link stands on: a link
// with a scheme stays as it is; "//host/x" takes the base's scheme; "/x" the base's site; any other
// link is taken relative to the base's folder. "." and ".." segments are removed. Empty when the
// link is relative and the base is not absolute.
std::string ResolveURL(std::string_view baseURL, std::string_view link);

}  // namespace tuvaro::core
