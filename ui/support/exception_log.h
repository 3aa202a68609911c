#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

// The process's exception log, "TUVAROERRORLOG.txt" in the program folder, newest entry first. A
// failure's entry gives the time, the exception's type, its message and the call stack at the
// throw, and ends with an empty line; a trace step of normal work (core::RaiseTraceException) is
// one line, "Trace: <time> <step>". Written for exceptions caught on purpose
// (platform::LogCaughtException) and for those that escape an event handler (see
// ui/support/application.h). Any thread; writes are serialised.
namespace tuvaro::ui {

inline constexpr std::string_view kExceptionLogFileName = "TUVAROERRORLOG.txt";
// The log of the run before, kept beside the new one so that a crash can still be reported after
// the program was started again.
inline constexpr std::string_view kPreviousExceptionLogFileName = "TUVAROERRORLOG.previous.txt";

inline constexpr std::string_view kExceptionLogTracePrefix = "Trace: ";

// The log keeps its newest entries within this size; older ones fall off whole, trace steps
// before any failure.
inline constexpr std::size_t kExceptionLogMaximumBytes = 1 << 20;
// The share of the log the newest trace steps may take (some thousand steps).
inline constexpr std::size_t kExceptionLogTraceMaximumBytes = 64 << 10;

// Makes the log at `path` the process's exception log hook, replacing the one installed before
// (whose pending entries are written first). Call before other threads start.
void InstallExceptionLog(std::string path);

// Writes the entries still pending into the file. The log otherwise collects the entries of a
// burst (a trace step per partner added) and writes them together, at most once per
// kExceptionLogWriteIntervalMs, so that logging never costs a rewrite of the log per entry; the
// pending entries are also written when the program ends.
void FlushExceptionLog();

inline constexpr int kExceptionLogWriteIntervalMs = 1000;

// Starts a run's log in `folder` (ending in '/'): the last run's log becomes the previous one,
// replacing the copy before it, and the new run's log starts empty. A run that left no log leaves
// no previous one either, so that the previous log is always the last run's.
void KeepPreviousExceptionLog(const std::string& folder);

// `log` (newest entry first) cut to kExceptionLogMaximumBytes: the oldest trace steps go first
// (they keep at most kExceptionLogTraceMaximumBytes), then the oldest failures; the newest failure
// stays whole even when it alone is longer.
std::string BoundedExceptionLog(std::string log);

}  // namespace tuvaro::ui
