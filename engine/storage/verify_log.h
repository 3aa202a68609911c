#pragma once

#include <functional>
#include <string_view>

namespace tuvaro::engine {

// Where verification and repair send their findings, one line per call (the cursor's log).
using TVerifyLog = std::function<void(std::string_view line)>;

}  // namespace tuvaro::engine
