#pragma once

#include <exception>
#include <vector>

// The call stack of a thrown exception as it stood at the throw, for the exception log: by the
// time a handler catches an exception its stack has unwound. Every throw on a thread records its
// return addresses; the last few throws of each thread are kept.
namespace tuvaro::ui {

// The return addresses recorded when `exception` was thrown on this thread, innermost first;
// empty when it was not among the thread's recent throws (or was made without being thrown).
std::vector<void*> ThrowBacktraceOf(const std::exception& exception);

}  // namespace tuvaro::ui
