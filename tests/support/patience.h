#pragma once

#include <chrono>

namespace tuvaro::test_support {

// How long a test waits for a condition before it gives up. Every wait ends as soon as its
// condition holds, so this is only a safety net against a hang: generous, for a sanitized build
// on a busy two-core machine.
inline constexpr std::chrono::minutes kPatience{3};
// kPatience for the waits that count milliseconds in an int (Qt's).
inline constexpr int kPatienceMs =
    static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(kPatience).count());

}  // namespace tuvaro::test_support
