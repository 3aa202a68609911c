/*
 * Decides from the user id and two environment variables whether the program may start, and words
 * the advice for a refusal.
 */
#include "ui/support/root_start.h"

#include <unistd.h>

#include <cstdlib>

namespace tuvaro::ui {

bool RootStartRefused(unsigned userId, const char* disableSandbox, const char* chromiumFlags) {
  if (userId != 0) return false;
  // Either switch is enough. The variable must be exactly "1", so "0" or "true" leaves the start
  // refused, while the flag may stand anywhere among others, as in "--disable-gpu --no-sandbox".
  const bool switchedOff =
      (disableSandbox != nullptr && std::string_view(disableSandbox) == "1") ||
      (chromiumFlags != nullptr &&
       std::string_view(chromiumFlags).find("--no-sandbox") != std::string_view::npos);
  return !switchedOff;
}

bool RootStartRefused() {
  // getenv needs a terminated string, which a string_view does not promise, hence the copy.
  return RootStartRefused(geteuid(), std::getenv(std::string(kDisableSandboxVariable).c_str()),
                          std::getenv("QTWEBENGINE_CHROMIUM_FLAGS"));
}

std::string RootStartAdvice() {
  return "TUVARO was started as root (the administrator). Its web browser part does not run as "
         "root while its sandbox protects the system from the web pages it shows, and TUVARO "
         "never switches that protection off by itself.\r\n\r\nStart TUVARO as an ordinary user "
         "(from a terminal of your own account, \"sudo bash tools/setup.sh run\" builds it and "
         "starts it as you).\r\n\r\nIf you must run it as root, set the environment variable " +
         std::string(kDisableSandboxVariable) +
         "=1 before starting it: this switches the web browser's sandbox off, at your own risk.";
}

}  // namespace tuvaro::ui
