#pragma once

#include <mutex>

namespace tuvaro::engine {

// The engine's one kind of lock. Recursive, because an engine routine that holds an object's
// lock may call another routine of the same object that takes it again.
using TCriticalSection = std::recursive_mutex;

// Holds a critical section for the rest of the scope.
using TCriticalSectionGuard = std::lock_guard<TCriticalSection>;

}  // namespace tuvaro::engine
