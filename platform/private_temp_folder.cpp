#include "platform/private_temp_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/file_io.h"

namespace tuvaro::platform {
namespace {

constexpr std::string_view kFallbackRoot = "/tmp";
constexpr std::string_view kFolderPattern = "/tuvaro-XXXXXX";

// The folder made under `root`, or nothing (errno telling why).
std::optional<std::string> MakeUnder(std::string_view root) {
  std::string pattern = std::string(root) + std::string(kFolderPattern);
  if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return pattern + "/";
}

// $TMPDIR when it is set to an absolute path: a relative one would name a different folder after
// every change of the working directory.
std::optional<std::string_view> ChosenRoot() {
  const char* root = ::getenv("TMPDIR");
  if (root == nullptr || root[0] != '/') return std::nullopt;
  return std::string_view(root);
}

}  // namespace

std::string MakePrivateTempFolder() {
  if (const auto root = ChosenRoot()) {
    if (auto folder = MakeUnder(*root)) return *folder;
  }
  if (auto folder = MakeUnder(kFallbackRoot)) return *folder;
  throw FileError("Cannot create the folder \"" + std::string(kFallbackRoot) +
                  std::string(kFolderPattern) + "\": " + std::strerror(errno));
}

}  // namespace tuvaro::platform
