#pragma once

#include <string>

// The program's own version as the user sees it.
namespace tuvaro::core {

// "major.minor.release.build" when the build number is not 0, else "major.minor.release" when the
// release number is not 0, else "major.minor".
std::string FormatVersion(int major, int minor, int release, int build);

// The version the program was built with, in the form of FormatVersion. Any thread.
std::string GetAppVersion();

}  // namespace tuvaro::core
