#pragma once

#include <exception>
#include <string>
#include <string_view>

// The process's exception log, "TUVAROERRORLOG.txt" in the program folder: each entry gives the
// time, the exception's type, its message and the call stack at the throw, newest entry first.
// Written for trace steps (platform::LogCaughtException) and for exceptions that escape an event
// handler (see ui/support/application.h). Any thread; writes are serialised.
namespace tuvaro::ui {

inline constexpr std::string_view kExceptionLogFileName = "TUVAROERRORLOG.txt";

// Makes the log at `path` the process's exception log hook. Call before other threads start.
void InstallExceptionLog(std::string path);

// The log entry for `exception`, ending with an empty line.
std::string FormatExceptionLogEntry(const std::exception& exception);

}  // namespace tuvaro::ui
