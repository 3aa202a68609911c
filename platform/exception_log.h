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
// the hook itself is. The exception being handled goes in once however many steps of its handler
// log it (the handler and the message box that tells it).
void LogCaughtException(const std::exception& exception);

// Logs the exception whose handler is running on this thread, if any (LogCaughtException).
void LogExceptionBeingHandled();

// Runs `action`; a failure only reaches the exception log, where raising it would hide the error
// under way or end the process (in a destructor).
template <class Action>
void LogIfItFails(Action&& action) {
  try {
    action();
  } catch (const std::exception& error) {
    LogCaughtException(error);
  }
}

// Runs `step`; when it raises, runs `undo` and raises the step's exception again. A failure of
// `undo` is only logged: the step's own error is the one the caller hears.
template <class Step, class Undo>
void RunOrUndo(Step&& step, Undo&& undo) {
  try {
    step();
  } catch (...) {
    try {
      undo();
    } catch (const std::exception& error) {
      LogCaughtException(error);
    }
    throw;
  }
}

}  // namespace tuvaro::platform
