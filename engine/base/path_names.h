#pragma once

// Path and file-name routines of the engine. '/' separates folders.

#include <string>
#include <string_view>

namespace tuvaro::engine {

inline constexpr char kPathDelimiter = '/';

// Every '\' (a Windows-style separator in a name given to the engine) becomes '/'.
std::string NormalizePathDelimiters(std::string_view path);
// Cuts the extension (from the last '.', when that comes after the last '/') when `extension`
// (with its '.') is empty or equals it ignoring ASCII case.
std::string RemoveFileExtension(std::string_view name, std::string_view extension);
// Trims the name; replaces an `expected` extension (ignoring ASCII case) by `replacement`, or
// appends `replacement` otherwise.
std::string ReplaceFileExtension(std::string_view name, std::string_view expected,
                                 std::string_view replacement);
// Trims, then adds '/' unless empty or already ending in '/'.
std::string AddTrailingPathDelimiter(std::string_view path);
// Trim, then drop one delimiter at that end.
std::string RemoveTrailingPathDelimiter(std::string_view path);
std::string RemoveLeadingPathDelimiter(std::string_view path);
// Drop every delimiter at that end (or both ends).
std::string RemoveTrailingPathDelimiters(std::string_view path);
std::string RemoveLeadingPathDelimiters(std::string_view path);
std::string RemoveOuterPathDelimiters(std::string_view path);
// True when the name is empty or holds a folder part.
bool HasPathPart(std::string_view name);
// The file name without its folder, then RemoveFileExtension.
std::string ExtractBareFileName(std::string_view name, std::string_view extension);

}  // namespace tuvaro::engine
