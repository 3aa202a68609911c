#pragma once

#include <optional>
#include <string>
#include <string_view>

// Reading the parts of an absolute web address and resolving a link against the address of the
// page it stands on, as a browser does. Pure functions; any thread may call them.
namespace tuvaro::core {

// The authority of an address as a browser reads it: it ends at the first '/', '?', '#' or '\';
// a userinfo up to its last '@' is dropped; the port follows the host's ':' (the colons of a
// bracketed IPv6 address are the host's); one trailing dot of the host is dropped.
struct TAuthority {
  std::string_view host;  // as written (not lower-cased)
  std::string_view port;  // the text after the ':', empty when there is none
  size_t end = 0;         // where the authority ends in the text it was read from
  bool valid = false;     // false when the authority holds a control byte or a blank
};

// The one place where an address's host is found, for every rule that compares or fetches
// sites. `afterScheme` is the address without its scheme and "://".
TAuthority ReadAuthority(std::string_view afterScheme);

// The parts of an absolute address "scheme://authority/path".
struct TURLParts {
  std::string_view scheme;     // as written, without "://"
  std::string_view authority;  // userinfo, host and port, as written
  std::string_view host;       // as ReadAuthority finds it
  std::string_view port;       // as ReadAuthority finds it
  std::string_view path;       // after the authority, query and fragment included; may be empty
};

// The parts of `url`; nothing when it does not begin with a scheme and "://", has no host or its
// authority is not valid.
std::optional<TURLParts> SplitURL(std::string_view url);

// "scheme://host[:port]" of `url` in lower case, without userinfo: the key of one site's robots
// rules. Empty when `url` is not absolute.
std::string OriginOfURL(std::string_view url);

// Whether `url` begins with "http://" or "https://" (in any case).
bool IsWebAddress(std::string_view url);

// `url` as a browser takes it from a link attribute that holds it (once the attribute's character
// references are decoded): blanks and control bytes at both ends dropped, tabs and line breaks
// inside dropped. Empty unless that is an absolute http or https address ("scheme://" and a valid
// host) without further control characters (C0, DEL, C1, bidi controls, line separators): the only
// links the program takes in as partners and writes into pages, so that no script, data or relative
// address ever reaches a user's site.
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
