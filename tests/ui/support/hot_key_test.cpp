/*
 * Checks the translation between the stored integer form of a hot key and Qt's key combinations,
 * in both directions, and the comparison of a pressed key with a stored one. A stored code is a
 * virtual key number plus 8192 for Shift, 16384 for Ctrl and 32768 for Alt. The modifiers are also
 * kept apart from the code as a set of kHotKey flags, and that set is what a key press is compared
 * with.
 */
#include "ui/support/hot_key.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/options/hot_key_modifiers.h"

namespace tuvaro::ui {
namespace {

using core::kHotKeyAlt;
using core::kHotKeyCtrl;
using core::kHotKeyExt;
using core::kHotKeyShift;

QKeyCombination Keys(Qt::KeyboardModifiers modifiers, Qt::Key key) {
  return QKeyCombination(modifiers, key);
}

TEST(HotKeyTest, StoredCodesAndQtKeysMapBothWays) {
  struct Case {
    int shortCut;
    QKeyCombination keys;
  };
  // For example, 32880 is 32768 + 112, so Alt with F1. A row must hold in both directions; a key
  // that only maps one way, such as the keypad's Enter, needs a check of its own after the loop.
  const std::vector<Case> cases{
      {32880, Keys(Qt::AltModifier, Qt::Key_F1)},  // the option's default
      {112, Keys(Qt::NoModifier, Qt::Key_F1)},
      {135, Keys(Qt::NoModifier, Qt::Key_F24)},
      {8192 + 16384 + 'A', Keys(Qt::ShiftModifier | Qt::ControlModifier, Qt::Key_A)},
      {16384 + 32768 + '7', Keys(Qt::ControlModifier | Qt::AltModifier, Qt::Key_7)},
      {0x2E, Keys(Qt::NoModifier, Qt::Key_Delete)},
      {0x21, Keys(Qt::NoModifier, Qt::Key_PageUp)},
      {0x65, Keys(Qt::KeypadModifier, Qt::Key_5)},
      {0x6B + 8192, Keys(Qt::ShiftModifier | Qt::KeypadModifier, Qt::Key_Plus)},
      {0xBD, Keys(Qt::NoModifier, Qt::Key_Minus)},
      {0xDE + 32768, Keys(Qt::AltModifier, Qt::Key_Apostrophe)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shortCut);
    EXPECT_EQ(ShortCutToKeyCombination(c.shortCut), c.keys);
    EXPECT_EQ(KeyCombinationToShortCut(c.keys), c.shortCut);
  }
  // The keypad's Enter is stored as Return.
  EXPECT_EQ(KeyCombinationToShortCut(Keys(Qt::KeypadModifier, Qt::Key_Enter)), 0x0D);
}

TEST(HotKeyTest, KeysWithoutACounterpartMapToNothing) {
  // Virtual keys Qt has no key for, and Qt keys with no virtual key (letters outside A..Z).
  for (const int shortCut : {0, 0x07, 0xFF, 32768 + 0x5B}) {
    EXPECT_EQ(ShortCutToKeyCombination(shortCut).key(), Qt::Key_unknown) << shortCut;
  }
  for (const Qt::Key key : {Qt::Key_unknown, Qt::Key_Adiaeresis, Qt::Key_VolumeUp}) {
    // Alt is held as well, so the 0 shows that no lone modifier bit (32768) is returned for a key
    // that has no code.
    EXPECT_EQ(KeyCombinationToShortCut(Keys(Qt::AltModifier, key)), 0) << key;
  }
  EXPECT_EQ(HotKeyModifiersOf(Qt::ShiftModifier | Qt::AltModifier | Qt::KeypadModifier),
            kHotKeyShift | kHotKeyAlt);
}

// The key part of the stored code and the stored modifier set decide; the code's own modifier
// bits, the ext bit and the keypad do not.
TEST(HotKeyTest, MatchesThePressedKeyAgainstTheStoredSet) {
  struct Case {
    int hotKey, modifiers;
    QKeyCombination pressed;
    bool matches;
  };
  // The row with 32880 and kHotKeyCtrl shows which side wins: the code says Alt, the set says
  // Ctrl, and Ctrl with F1 matches. In the last row an unset hot key and a key without a code,
  // which would both be 0, must not match each other.
  const std::vector<Case> cases{
      {32880, kHotKeyAlt, Keys(Qt::AltModifier, Qt::Key_F1), true},
      {32880, kHotKeyAlt | kHotKeyExt, Keys(Qt::AltModifier, Qt::Key_F1), true},
      {32880, kHotKeyAlt, Keys(Qt::AltModifier | Qt::ControlModifier, Qt::Key_F1), false},
      {32880, kHotKeyAlt, Keys(Qt::NoModifier, Qt::Key_F1), false},
      {32880, kHotKeyAlt, Keys(Qt::AltModifier, Qt::Key_F2), false},
      {32880, kHotKeyCtrl, Keys(Qt::ControlModifier, Qt::Key_F1), true},
      {0x65, 0, Keys(Qt::KeypadModifier, Qt::Key_5), true},
      {0x65, 0, Keys(Qt::NoModifier, Qt::Key_5), false},
      {0, 0, Keys(Qt::NoModifier, Qt::Key_VolumeUp), false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(IsProgramHotKey(c.hotKey, c.modifiers, c.pressed), c.matches) << "case " << i;
  }
}

}  // namespace
}  // namespace tuvaro::ui
