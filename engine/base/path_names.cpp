/*
 * Edits path and file names purely as text, without touching the file system. Inputs are views
 * that get narrowed by trimming or cutting, and a new string is built only for the result. The
 * extension routines share one rule for where an extension begins, and only the first routine
 * converts backslashes; the others recognise '/' alone.
 */
#include "engine/base/path_names.h"

#include <algorithm>

#include "engine/base/string_routines.h"
#include "platform/ascii_case.h"

namespace tuvaro::engine {
namespace {

// Position of the extension's '.', or npos when the name has none.
std::size_t ExtensionStart(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  const std::size_t slash = name.rfind(kPathDelimiter);
  if (dot == std::string_view::npos) return dot;
  // A dot inside a folder name is no extension: in "a.b/c" the dot is at 1 and the slash at 3, so
  // the result is npos.
  return slash == std::string_view::npos || dot > slash ? dot : std::string_view::npos;
}

}  // namespace

std::string NormalizePathDelimiters(std::string_view path) {
  std::string result(path);
  std::replace(result.begin(), result.end(), '\\', kPathDelimiter);
  return result;
}

std::string RemoveFileExtension(std::string_view name, std::string_view extension) {
  const std::size_t dot = ExtensionStart(name);
  // The compared part starts at the dot, so an extension passed without its '.' matches nothing
  // and the name comes back whole.
  if (dot != std::string_view::npos &&
      (extension.empty() || platform::EqualsNoCase(name.substr(dot), extension))) {
    name = name.substr(0, dot);
  }
  return std::string(name);
}

std::string ReplaceFileExtension(std::string_view name, std::string_view expected,
                                 std::string_view replacement) {
  name = TrimChar(name, " ");
  const std::size_t dot = ExtensionStart(name);
  if (dot != std::string_view::npos && platform::EqualsNoCase(name.substr(dot), expected)) {
    name = name.substr(0, dot);
  }
  // With ".dat" expected and ".idx" as replacement, "orders.dat" gives "orders.idx" but
  // "orders.bak" gives "orders.bak.idx".
  return std::string(name) + std::string(replacement);
}

std::string AddTrailingPathDelimiter(std::string_view path) {
  path = TrimChar(path, " ");
  // An empty path stays empty, because a lone '/' would name the root folder instead.
  if (path.empty() || path.back() == kPathDelimiter) return std::string(path);
  return std::string(path) + kPathDelimiter;
}

std::string RemoveTrailingPathDelimiter(std::string_view path) {
  path = TrimChar(path, " ");
  // Only one goes: "a//" becomes "a/", and "/" becomes empty.
  if (!path.empty() && path.back() == kPathDelimiter) path.remove_suffix(1);
  return std::string(path);
}

std::string RemoveLeadingPathDelimiter(std::string_view path) {
  path = TrimChar(path, " ");
  if (!path.empty() && path.front() == kPathDelimiter) path.remove_prefix(1);
  return std::string(path);
}

std::string RemoveTrailingPathDelimiters(std::string_view path) {
  while (!path.empty() && path.back() == kPathDelimiter) path.remove_suffix(1);
  return std::string(path);
}

std::string RemoveLeadingPathDelimiters(std::string_view path) {
  while (!path.empty() && path.front() == kPathDelimiter) path.remove_prefix(1);
  return std::string(path);
}

std::string RemoveOuterPathDelimiters(std::string_view path) {
  // The inner call's string lives until the whole expression ends, so the view taken of it stays
  // valid.
  return RemoveTrailingPathDelimiters(RemoveLeadingPathDelimiters(path));
}

bool HasPathPart(std::string_view name) {
  return name.empty() || name.find(kPathDelimiter) != std::string_view::npos;
}

std::string ExtractBareFileName(std::string_view name, std::string_view extension) {
  const std::size_t slash = name.rfind(kPathDelimiter);
  // A name ending in '/' leaves nothing here and yields an empty result.
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return RemoveFileExtension(name, extension);
}

}  // namespace tuvaro::engine
