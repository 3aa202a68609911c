/*
 * Translates between stored short-cut codes and Qt key combinations, and decides whether a key
 * press is the program hot key. Both directions read the one table kKeyMappings: a code's low byte
 * is looked up to get a Qt key, and a Qt key with its keypad flag to get the number back. The
 * hot-key test reuses the conversion for the bare key and compares Shift, Ctrl and Alt separately.
 * Nothing here keeps state between calls.
 */
#include "ui/support/hot_key.h"

#include <array>

#include "core/options/hot_key_modifiers.h"

namespace tuvaro::ui {
namespace {

constexpr int kKeyPart = 0xFF;

// One row ties a virtual-key number to a Qt key. The keypad flag separates keys that share a Qt
// key value: 0xBD and 0x6D are both Key_Minus, and only the second is on the keypad.
struct TKeyMapping {
  int virtualKey;
  Qt::Key key;
  bool keypad;
};

// Virtual-key numbers whose Qt key is not their own character code (punctuation as on the US
// layout). Digits ('0'..'9') and letters ('A'..'Z') share their numbers with Qt's keys and are
// handled apart. The keypad's Enter is the Return key's number, which maps back to Return.
constexpr std::array<TKeyMapping, 70> kKeyMappings{{
    {0x08, Qt::Key_Backspace, false},  {0x09, Qt::Key_Tab, false},
    {0x0C, Qt::Key_Clear, false},      {0x0D, Qt::Key_Return, false},
    {0x13, Qt::Key_Pause, false},      {0x1B, Qt::Key_Escape, false},
    {0x20, Qt::Key_Space, false},      {0x21, Qt::Key_PageUp, false},
    {0x22, Qt::Key_PageDown, false},   {0x23, Qt::Key_End, false},
    {0x24, Qt::Key_Home, false},       {0x25, Qt::Key_Left, false},
    {0x26, Qt::Key_Up, false},         {0x27, Qt::Key_Right, false},
    {0x28, Qt::Key_Down, false},       {0x2C, Qt::Key_Print, false},
    {0x2D, Qt::Key_Insert, false},     {0x2E, Qt::Key_Delete, false},
    {0x2F, Qt::Key_Help, false},       {0x60, Qt::Key_0, true},
    {0x61, Qt::Key_1, true},           {0x62, Qt::Key_2, true},
    {0x63, Qt::Key_3, true},           {0x64, Qt::Key_4, true},
    {0x65, Qt::Key_5, true},           {0x66, Qt::Key_6, true},
    {0x67, Qt::Key_7, true},           {0x68, Qt::Key_8, true},
    {0x69, Qt::Key_9, true},           {0x6A, Qt::Key_Asterisk, true},
    {0x6B, Qt::Key_Plus, true},        {0x6D, Qt::Key_Minus, true},
    {0x6E, Qt::Key_Period, true},      {0x6F, Qt::Key_Slash, true},
    {0x70, Qt::Key_F1, false},         {0x71, Qt::Key_F2, false},
    {0x72, Qt::Key_F3, false},         {0x73, Qt::Key_F4, false},
    {0x74, Qt::Key_F5, false},         {0x75, Qt::Key_F6, false},
    {0x76, Qt::Key_F7, false},         {0x77, Qt::Key_F8, false},
    {0x78, Qt::Key_F9, false},         {0x79, Qt::Key_F10, false},
    {0x7A, Qt::Key_F11, false},        {0x7B, Qt::Key_F12, false},
    {0x7C, Qt::Key_F13, false},        {0x7D, Qt::Key_F14, false},
    {0x7E, Qt::Key_F15, false},        {0x7F, Qt::Key_F16, false},
    {0x80, Qt::Key_F17, false},        {0x81, Qt::Key_F18, false},
    {0x82, Qt::Key_F19, false},        {0x83, Qt::Key_F20, false},
    {0x84, Qt::Key_F21, false},        {0x85, Qt::Key_F22, false},
    {0x86, Qt::Key_F23, false},        {0x87, Qt::Key_F24, false},
    {0xBA, Qt::Key_Semicolon, false},  {0xBB, Qt::Key_Equal, false},
    {0xBC, Qt::Key_Comma, false},      {0xBD, Qt::Key_Minus, false},
    {0xBE, Qt::Key_Period, false},     {0xBF, Qt::Key_Slash, false},
    {0xC0, Qt::Key_QuoteLeft, false},  {0xDB, Qt::Key_BracketLeft, false},
    {0xDC, Qt::Key_Backslash, false},  {0xDD, Qt::Key_BracketRight, false},
    {0xDE, Qt::Key_Apostrophe, false}, {0x0D, Qt::Key_Enter, true},
}};

bool IsDigitOrLetter(int code) {
  // Upper case only: the character codes of 'a' to 'z' start at 0x61, and as virtual-key numbers
  // those are the keypad digits, then F1 and so on.
  return (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z');
}

// The Qt key and keypad flag of a virtual-key number; Qt::Key_unknown when it has none.
TKeyMapping MappingOfVirtualKey(int virtualKey) {
  TKeyMapping found{virtualKey, Qt::Key_unknown, false};
  if (IsDigitOrLetter(virtualKey)) {
    found.key = static_cast<Qt::Key>(virtualKey);
    return found;
  }
  for (const TKeyMapping& mapping : kKeyMappings) {
    // The first row wins, so 0x0D gives Return because that row stands before the keypad's Enter;
    // swapping the two would turn a stored Return into the keypad's Enter.
    if (mapping.virtualKey == virtualKey) return mapping;
  }
  return found;
}

// The virtual-key number of a Qt key, on the keypad or not; 0 when it has none.
int VirtualKeyOf(Qt::Key key, bool keypad) {
  // A keypad digit must go on to the table: the keypad's 5 is 0x65 and the ordinary 5 is 0x35, yet
  // both arrive as Key_5.
  if (!keypad && IsDigitOrLetter(key)) return key;
  for (const TKeyMapping& mapping : kKeyMappings) {
    if (mapping.key == key && mapping.keypad == keypad) return mapping.virtualKey;
  }
  return 0;
}

// The held Shift, Ctrl and Alt in the keyboard state's coding.
int ShiftStateOf(Qt::KeyboardModifiers modifiers) {
  int state = 0;
  if (modifiers.testFlag(Qt::ShiftModifier)) state |= core::kShiftStateShift;
  if (modifiers.testFlag(Qt::ControlModifier)) state |= core::kShiftStateCtrl;
  if (modifiers.testFlag(Qt::AltModifier)) state |= core::kShiftStateAlt;
  return state;
}

}  // namespace

QKeyCombination ShortCutToKeyCombination(int shortCut) {
  const TKeyMapping mapping = MappingOfVirtualKey(shortCut & kKeyPart);
  Qt::KeyboardModifiers modifiers;
  if (shortCut & kShortCutShift) modifiers |= Qt::ShiftModifier;
  if (shortCut & kShortCutCtrl) modifiers |= Qt::ControlModifier;
  if (shortCut & kShortCutAlt) modifiers |= Qt::AltModifier;
  // Without this flag the result for 0x65 would be the ordinary 5, and converting it back would
  // give 0x35.
  if (mapping.keypad) modifiers |= Qt::KeypadModifier;
  return QKeyCombination(modifiers, mapping.key);
}

int KeyCombinationToShortCut(QKeyCombination combination) {
  const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
  const int virtualKey = VirtualKeyOf(combination.key(), modifiers.testFlag(Qt::KeypadModifier));
  if (virtualKey == 0) return 0;
  // A virtual-key number fits the low byte, so adding the modifiers can't disturb it: Ctrl with
  // the keypad's 5 is 101 + 16384 = 16485.
  int shortCut = virtualKey;
  if (modifiers.testFlag(Qt::ShiftModifier)) shortCut += kShortCutShift;
  if (modifiers.testFlag(Qt::ControlModifier)) shortCut += kShortCutCtrl;
  if (modifiers.testFlag(Qt::AltModifier)) shortCut += kShortCutAlt;
  return shortCut;
}

int HotKeyModifiersOf(Qt::KeyboardModifiers modifiers) {
  int set = 0;
  if (modifiers.testFlag(Qt::ShiftModifier)) set |= core::kHotKeyShift;
  if (modifiers.testFlag(Qt::ControlModifier)) set |= core::kHotKeyCtrl;
  if (modifiers.testFlag(Qt::AltModifier)) set |= core::kHotKeyAlt;
  return set;
}

bool IsProgramHotKey(int hotKey, int hotKeyModifiers, QKeyCombination pressed) {
  const Qt::KeyboardModifiers held = pressed.keyboardModifiers();
  // Shift, Ctrl and Alt are dropped here so that the result is a bare key number, like the low
  // byte it is compared with. The keypad flag stays, or the keypad's 1 would pass for the ordinary
  // 1.
  const int pressedKey =
      KeyCombinationToShortCut(QKeyCombination(held & Qt::KeypadModifier, pressed.key()));
  // Without the test for 0, a `hotKey` whose key part is 0 would match any key that has no number.
  return pressedKey != 0 && pressedKey == (hotKey & kKeyPart) &&
         core::SameHotKeyModifiers(hotKeyModifiers, ShiftStateOf(held));
}

}  // namespace tuvaro::ui
