#include "platform/exception_log.h"

#include <exception>
#include <utility>

namespace tuvaro::platform {
namespace {

ExceptionLogHook& InstalledExceptionLogHook() {
  static ExceptionLogHook hook;
  return hook;
}

// Whether `exception` is the one whose handler runs now on this thread.
bool IsBeingHandled(const std::exception& exception, const std::exception_ptr& current) {
  if (!current) return false;
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& handled) {
    return &handled == &exception;
  } catch (...) {
  }
  return false;
}

}  // namespace

void SetExceptionLogHook(ExceptionLogHook hook) { InstalledExceptionLogHook() = std::move(hook); }

void LogCaughtException(const std::exception& exception) {
  const ExceptionLogHook& hook = InstalledExceptionLogHook();
  if (!hook) return;
  // Held, so that the address of a logged exception cannot pass to a later one.
  thread_local std::exception_ptr lastLogged;
  const std::exception_ptr current = std::current_exception();
  if (IsBeingHandled(exception, current)) {
    if (current == lastLogged) return;
    lastLogged = current;
  }
  hook(exception);
}

void LogExceptionBeingHandled() {
  const std::exception_ptr current = std::current_exception();
  if (!current) return;
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& handled) {
    LogCaughtException(handled);
  } catch (...) {
  }
}

}  // namespace tuvaro::platform
