#pragma once

#include <string>
#include <string_view>

// Starting as root. The web engine refuses to run as root unless its sandbox is switched off, and
// the program never switches it off on its own: started as root it tells the user what to do and
// ends, unless the user has set the web engine's documented sandbox switch himself.
namespace tuvaro::ui {

// The environment variable with which the user switches the web engine's sandbox off.
inline constexpr std::string_view kDisableSandboxVariable = "QTWEBENGINE_DISABLE_SANDBOX";

// True when a program with effective user id `userId` must not start: it is root (0) and the
// sandbox is on. The sandbox is off when `disableSandbox` (the variable above; null when unset)
// is "1", or when `chromiumFlags` (QTWEBENGINE_CHROMIUM_FLAGS) holds "--no-sandbox".
bool RootStartRefused(unsigned userId, const char* disableSandbox, const char* chromiumFlags);

// RootStartRefused for this process and its environment.
bool RootStartRefused();

// The advice shown on stderr and in a message box when the start is refused.
std::string RootStartAdvice();

}  // namespace tuvaro::ui
