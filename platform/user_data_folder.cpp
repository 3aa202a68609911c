/*
 * Finds the user's data folder, creates it when missing and returns its path with a trailing
 * slash. An override wins, then an absolute XDG_DATA_HOME, then an absolute HOME, then the
 * password database. The result is not cached, so each call reads the settings and checks the
 * folder again.
 */
#include "platform/user_data_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/file_io.h"

namespace tuvaro::platform {
namespace {

constexpr const char kFolderName[] = "TUVARO";

// Built on first use and shared by the reader and the setter without a lock.
std::string& Override() {
  static std::string folder;
  return folder;
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  throw FileError("Cannot find the home folder of the current user");
}

std::string DefaultFolder() {
  // Relative values of XDG_DATA_HOME are invalid and are ignored.
  if (const char* dataHome = std::getenv("XDG_DATA_HOME");
      dataHome != nullptr && dataHome[0] == '/') {
    return std::string(dataHome) + "/" + kFolderName;
  }
  return HomeFolder() + "/.local/share/" + kFolderName;
}

std::string Created(std::string folder) {
  // The error_code forms keep filesystem exceptions from escaping, so a failed creation reaches
  // callers as FileError.
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    std::filesystem::create_directories(folder, error);
    if (error) {
      throw FileError("Cannot create the data folder \"" + folder + "\": " + error.message());
    }
    // Reached only for a folder created here; an existing folder keeps its permissions.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
  }
  if (folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::string UserDataFolder() { return Created(Override().empty() ? DefaultFolder() : Override()); }

void SetUserDataFolderOverride(const std::string& folder) { Override() = folder; }

}  // namespace tuvaro::platform
