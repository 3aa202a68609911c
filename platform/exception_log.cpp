#include "platform/exception_log.h"

#include <utility>

namespace tuvaro::platform {
namespace {

ExceptionLogHook& InstalledHook() {
  static ExceptionLogHook hook;
  return hook;
}

}  // namespace

void SetExceptionLogHook(ExceptionLogHook hook) { InstalledHook() = std::move(hook); }

void LogCaughtException(const std::exception& exception) {
  if (const ExceptionLogHook& hook = InstalledHook()) hook(exception);
}

}  // namespace tuvaro::platform
