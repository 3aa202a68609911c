#pragma once

// -1, 0 or 1 as `a` orders before, equal to or after `b`: the results that comparisons of keys
// and values hand on.

namespace tuvaro::engine {

template <class T>
constexpr int ThreeWayOrder(T a, T b) {
  return (a > b) - (a < b);
}

}  // namespace tuvaro::engine
