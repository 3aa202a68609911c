/*
 * Compares two modifier sets member by member instead of as whole numbers, because ctrl is 2 and
 * alt 4 in one coding and the reverse in the other.
 */
#include "core/options/hot_key_modifiers.h"

namespace tuvaro::core {

bool SameHotKeyModifiers(int hotKeyModifiers, int shiftState) {
  const bool sameShift =
      bool(hotKeyModifiers & kHotKeyShift) == bool(shiftState & kShiftStateShift);
  const bool sameCtrl = bool(hotKeyModifiers & kHotKeyCtrl) == bool(shiftState & kShiftStateCtrl);
  const bool sameAlt = bool(hotKeyModifiers & kHotKeyAlt) == bool(shiftState & kShiftStateAlt);
  return sameShift && sameCtrl && sameAlt;
}

}  // namespace tuvaro::core
