#pragma once

#include <optional>
#include <string>
#include <string_view>

// Reading the parts of an absolute web address and resolving a link against the address of the
// page it stands on, as a browser does. Pure functions; any thread may call them.
namespace tuvaro::core {

// The parts of an absolute address "scheme://authority/path".
struct TURLParts {
  std::string_view scheme;     // as written, without "://"
  std::string_view authority;  // host with an optional port, as written
  std::string_view path;       // from the first '/' on, query and fragment included; may be empty
};

// The parts of `url`; nothing when it does not begin with a scheme and "://" or has no host.
std::optional<TURLParts> SplitURL(std::string_view url);

// "scheme://host[:port]" of `url` in lower case: the key of one site's robots rules. Empty when
// `url` is not absolute.
std::string OriginOfURL(std::string_view url);

// Whether `url` begins with "http://" or "https://" (in any case).
bool IsWebAddress(std::string_view url);

// Whether `link` names its scheme (letters, digits, '+', '-', '.' before "://").
bool HasScheme(std::string_view link);

// `link` resolved against `baseURL`, the absolute address of the page the link stands on: a link
// with a scheme stays as it is; "//host/x" takes the base's scheme; "/x" the base's site; any other
// link is taken relative to the base's folder. "." and ".." segments are removed. Empty when the
// link is relative and the base is not absolute.
std::string ResolveURL(std::string_view baseURL, std::string_view link);

}  // namespace tuvaro::core
