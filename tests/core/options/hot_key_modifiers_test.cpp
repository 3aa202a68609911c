#include "core/options/hot_key_modifiers.h"

#include <gtest/gtest.h>

namespace tuvaro::core {
namespace {

TEST(HotKeyModifiersTest, ComparesTheTwoCodings) {
  EXPECT_TRUE(SameHotKeyModifiers(kHotKeyCtrl, kShiftStateCtrl));
  EXPECT_TRUE(SameHotKeyModifiers(kHotKeyAlt | kHotKeyShift, kShiftStateAlt | kShiftStateShift));
  EXPECT_TRUE(SameHotKeyModifiers(kHotKeyAlt | kHotKeyExt, kShiftStateAlt));
  EXPECT_TRUE(SameHotKeyModifiers(0, 0));
  // The same bit means ctrl in one coding and alt in the other.
  EXPECT_FALSE(SameHotKeyModifiers(kHotKeyCtrl, kShiftStateAlt));
  EXPECT_FALSE(SameHotKeyModifiers(kHotKeyAlt, kShiftStateCtrl));
  EXPECT_FALSE(SameHotKeyModifiers(kHotKeyShift, 0));
}

}  // namespace
}  // namespace tuvaro::core
