#include "core/project/version_utilities.h"

#include "tuvaro_version.h"

namespace tuvaro::core {

std::string FormatVersion(int major, int minor, int release, int build) {
  std::string version = std::to_string(major) + "." + std::to_string(minor);
  if (build != 0 || release != 0) version += "." + std::to_string(release);
  if (build != 0) version += "." + std::to_string(build);
  return version;
}

std::string GetAppVersion() {
  // The build number is not part of the project's version; it is always 0.
  return FormatVersion(kVersionMajor, kVersionMinor, kVersionPatch, 0);
}

}  // namespace tuvaro::core
