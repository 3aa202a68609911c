#include "engine/files/private_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

#include "engine/base/critical_section.h"

namespace tuvaro::engine {
namespace {

TCriticalSection folderLock;
std::string folderPath;

std::string TemporaryRoot() {
  const char* root = getenv("TMPDIR");
  return root != nullptr && root[0] == '/' ? root : "/tmp";
}

}  // namespace

std::string EnginePrivateFolder() {
  TCriticalSectionGuard guard(folderLock);
  if (folderPath.empty()) {
    std::string pattern = TemporaryRoot() + "/tuvaro-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return {};
    folderPath = pattern + "/";
  }
  return folderPath;
}

void RemoveEnginePrivateFolder() {
  TCriticalSectionGuard guard(folderLock);
  if (folderPath.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folderPath, ignored);
  folderPath.clear();
}

}  // namespace tuvaro::engine
