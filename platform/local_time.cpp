/*
 * Reads the clock once and formats it through localtime_r, which fills the caller's own struct.
 */
#include "platform/local_time.h"

#include <ctime>

namespace tuvaro::platform {

std::string CurrentLocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace tuvaro::platform
