#pragma once

#include <functional>

namespace tuvaro::core {

// Asked by long analysis steps between their units of work: true once the worker that runs them
// has been told to stop, after which the step ends early. An empty check never stops.
using TTerminatedCheck = std::function<bool()>;

inline bool IsTerminated(const TTerminatedCheck& terminated) { return terminated && terminated(); }

}  // namespace tuvaro::core
