#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/base/value_layout.h"

namespace tuvaro::engine::testing {

// The engine's day number of a calendar date the test knows to be valid.
inline int32_t Day(int year, int month, int day) {
  int32_t dayNumber = 0;
  EXPECT_TRUE(TryEncodeDate(year, month, day, dayNumber)) << year << "-" << month << "-" << day;
  return dayNumber;
}

}  // namespace tuvaro::engine::testing
