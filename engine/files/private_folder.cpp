/*
 * Makes the process's temporary folder on demand and remembers its path, which both functions read
 * and change under one lock; an empty path means there is no folder.
 */
#include "engine/files/private_folder.h"

#include <filesystem>
#include <system_error>

#include "engine/base/critical_section.h"
#include "platform/file_io.h"
#include "platform/private_temp_folder.h"

namespace tuvaro::engine {
namespace {

TCriticalSection folderLock;
std::string folderPath;

}  // namespace

std::string EnginePrivateFolder() {
  TCriticalSectionGuard guard(folderLock);
  if (folderPath.empty()) {
    try {
      // A throw leaves the path empty, so a later call tries again.
      folderPath = platform::MakePrivateTempFolder();
    } catch (const platform::FileError&) {
      return {};  // the contract: "" tells the session that no private folder could be made
    }
  }
  return folderPath;
}

void RemoveEnginePrivateFolder() {
  TCriticalSectionGuard guard(folderLock);
  if (folderPath.empty()) return;
  std::error_code ignored;
  // The error code overload reports a failed removal without throwing.
  std::filesystem::remove_all(folderPath, ignored);
  folderPath.clear();
}

}  // namespace tuvaro::engine
