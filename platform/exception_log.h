#pragma once

#include <exception>
#include <functional>

namespace tuvaro::platform {

// Receives exceptions that were caught on purpose but must still appear in the process's
// exception log (trace steps). The log writer of the program installs itself here at start-up.
using ExceptionLogHook = std::function<void(const std::exception&)>;

// Installs the log writer, which must not raise; an empty hook means no log is kept. Call before
// other threads start.
void SetExceptionLogHook(ExceptionLogHook hook);

// Passes a caught exception to the installed log writer, if any. Safe on any thread as long as
// the hook itself is.
void LogCaughtException(const std::exception& exception);

}  // namespace tuvaro::platform
