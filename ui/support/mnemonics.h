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

// Keeps an Alt letter that no control or menu answered out of the text box that has the focus:
// Qt would type the letter, replacing a selected subject or address with it. Installed once on
// the application, before any window filters its keys, so that those still see every key first.
void InstallUnansweredAltLetterGuard();

}  // namespace tuvaro::ui
