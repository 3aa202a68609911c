#pragma once

class QAction;
class QMenu;
class QObject;
class QWidget;

// The main window's Windows menu: one item per listed window, below the Stack command and a
// separator, and the cascade of the open windows. Items are numbered "&1" to "&9" in list order;
// from the tenth on they show the window's caption alone. Every routine does nothing while there
// is no main window (core::GetMainForm) or no registered menu. GUI thread only.
namespace tuvaro::ui {

// Registers the main window's Windows menu (`MenuWindows`, which already holds `MenuWindowsStack`
// and a separator; items are appended) and its Stack command; the list of windows starts empty.
// Not owned. The main window registers them in its construction.
void SetWindowsMenu(QMenu* menuWindows, QAction* menuWindowsStack);

// Lists `form` (once): an item named "WindowsMenu" + a counter of the items ever created, with
// the form's caption, that shows the form when chosen.
void AddToWindowsMenu(QWidget* form);
// Removes and frees the form's item, then renumbers the rest; nothing when it has none.
void RemoveFromWindowsMenu(QWidget* form);
// The click handler of every item: shows the item's window when it still exists.
void WindowsMenuItemClick(QObject* sender);
// Makes every item visible and enabled and renews the captions of those whose window exists.
void UpdateWindowsMenu();
// Enables the Stack command exactly when more than one window is listed.
void UpdateStackMenuItem();

// The Stack command: restarts the cascade and places every open window with StackWindow.
void StackWindows();
// Moves `form` to the cascade's next place and shows it: each window 20 pixels right of and 30
// below the one before, from (10, 10); past the bottom of the virtual desktop a new column
// starts 30 pixels further right, and past its right edge the cascade starts over.
void StackWindow(QWidget* form);

}  // namespace tuvaro::ui
