#pragma once

#include <QKeyCombination>
#include <Qt>

// The stored short-cut code of the program hot key (option AnotherAppHotKey) and Qt's keys: one
// table for the main window, which compares key presses with it, and the options dialog, which
// turns a typed key combination into the stored code. A code is a Windows virtual-key number in
// its low byte plus 8192 for Shift, 16384 for Ctrl and 32768 for Alt (32880 is Alt+F1). Pure
// functions; any thread.
namespace tuvaro::ui {

inline constexpr int kShortCutShift = 8192;
inline constexpr int kShortCutCtrl = 16384;
inline constexpr int kShortCutAlt = 32768;

// The Qt key and modifiers of a stored code; the key is Qt::Key_unknown when the code's key part
// has no Qt key.
QKeyCombination ShortCutToKeyCombination(int shortCut);

// The stored code of a key combination (keypad keys keep their own numbers); 0 when the key has
// no stored code.
int KeyCombinationToShortCut(QKeyCombination combination);

// The held Shift, Ctrl and Alt in the hot-key control's coding (core/options/hot_key_modifiers.h),
// as the option AnotherAppModifiers stores them.
int HotKeyModifiersOf(Qt::KeyboardModifiers modifiers);

// True when `pressed` is the program hot key: its key is the key part of `hotKey` and its Shift,
// Ctrl and Alt are exactly those of the set `hotKeyModifiers` (the code's own modifier bits and
// the ext bit are not compared).
bool IsProgramHotKey(int hotKey, int hotKeyModifiers, QKeyCombination pressed);

}  // namespace tuvaro::ui
