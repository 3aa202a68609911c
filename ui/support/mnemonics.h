#pragma once

class QWidget;

// The Alt letters of a window. Main thread only.
namespace tuvaro::ui {

// Gives every control of `window` that can be shown together with another one of the same Alt
// letter (the other earlier in creation order, or a title of the window's menu bar) the first free
// letter of its own caption instead, so that within the window each Alt letter opens or presses
// one thing. Captions keep their words; only the underline moves, and only on controls, never on
// menus. Controls on different pages of a tab widget are never shown together and may share a
// letter. A caption without a free letter keeps its own. Call it once the captions are set.
void SpreadMnemonics(QWidget* window);

}  // namespace tuvaro::ui
