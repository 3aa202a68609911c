#pragma once

// The two codings of modifier-key sets: the hot-key control's (and the option
// "AnotherAppModifiers") and the keyboard state's. Plain values; any thread.
namespace tuvaro::core {

// Hot-key control coding.
inline constexpr int kHotKeyShift = 1;
inline constexpr int kHotKeyCtrl = 2;
inline constexpr int kHotKeyAlt = 4;
inline constexpr int kHotKeyExt = 8;

// Keyboard state coding.
inline constexpr int kShiftStateShift = 1;
inline constexpr int kShiftStateAlt = 2;
inline constexpr int kShiftStateCtrl = 4;

// True when both sets hold the same of shift, ctrl and alt (ext and other bits are ignored).
bool SameHotKeyModifiers(int hotKeyModifiers, int shiftState);

}  // namespace tuvaro::core
