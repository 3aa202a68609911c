#include "platform/exception_log.h"

#include <utility>

namespace tuvaro::platform {
namespace {

ExceptionLogHook& InstalledExceptionLogHook() {
  static ExceptionLogHook hook;
  return hook;
}

}  // namespace

void SetExceptionLogHook(ExceptionLogHook hook) { InstalledExceptionLogHook() = std::move(hook); }

void LogCaughtException(const std::exception& exception) {
  if (const ExceptionLogHook& hook = InstalledExceptionLogHook()) hook(exception);
}

}  // namespace tuvaro::platform
