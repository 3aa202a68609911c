/*
 * Lists the program's windows in the Windows menu and arranges them in a cascade. SetWindowsMenu
 * has to supply the menu first; until it and a main form exist, the other public functions do
 * nothing. Adding or removing a window changes the shared list and then renumbers the captions and
 * updates the stack command, and a click on an entry brings its window to the front. The cascade
 * position is kept between calls, so single windows continue where the last one was placed.
 */
#include "ui/main_window/my_windows_menu.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "core/base/message_box.h"
#include "core/qt/window_utilities.h"

namespace tuvaro::ui {
namespace {

// Pairs a menu action, owned by the menu, with its window, which the list does not own.
struct TWindowsMenuItem {
  QPointer<QAction> item;
  QPointer<QWidget> form;
};

// Guarded pointers throughout: the menu goes with the main window, and a listed window may be
// freed without leaving the list.
QPointer<QMenu> MenuWindows;
QPointer<QAction> MenuWindowsStack;
std::vector<TWindowsMenuItem> WindowsMenuItems;
// Only ever counts up, so an object name is not reused after its entry has gone.
int WindowsMenuItemCounter = 0;

constexpr int kStackFirstLeft = 10;
constexpr int kStackFirstTop = 10;
constexpr int kStackStepX = 20;
constexpr int kStackStepY = 30;
constexpr int kStackColumnWidth = 30;
constexpr int kNumberedItems = 9;
constexpr std::string_view kNotEnoughMemoryForWindowsMenu =
    "There is not enough memory for the Windows menu.";

// Cascade state; column 0: not started.
int StackColumn = 0;
int StackLeft = 0;
int StackTop = 0;

bool WindowsMenuAvailable() { return core::GetMainForm() != nullptr && MenuWindows != nullptr; }

// Finds an entry by its window or by its action. Callers rule out null first, because null would
// match an entry whose window has been freed.
std::vector<TWindowsMenuItem>::iterator FindItemOf(const QObject* formOrItem) {
  return std::find_if(WindowsMenuItems.begin(), WindowsMenuItems.end(),
                      [formOrItem](const TWindowsMenuItem& entry) {
                        return entry.form == formOrItem || entry.item == formOrItem;
                      });
}

// Drops entries whose action is gone. One whose window alone is gone stays in the list.
void DropVanishedItems() {
  std::erase_if(WindowsMenuItems, [](const TWindowsMenuItem& entry) { return !entry.item; });
}

QSize VirtualDesktopSize() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->virtualGeometry().size() : QSize();
}

void RestartStack(int column, int left) {
  StackColumn = column;
  StackLeft = left;
  StackTop = kStackFirstTop;
}

}  // namespace

void SetWindowsMenu(QMenu* menuWindows, QAction* menuWindowsStack) {
  MenuWindows = menuWindows;
  MenuWindowsStack = menuWindowsStack;
  WindowsMenuItems.clear();
}

void AddToWindowsMenu(QWidget* form) {
  if (!WindowsMenuAvailable() || form == nullptr) return;
  DropVanishedItems();
  if (FindItemOf(form) != WindowsMenuItems.end()) return;
  try {
    auto item = std::make_unique<QAction>(form->windowTitle());
    item->setObjectName(QString("WindowsMenu%1").arg(++WindowsMenuItemCounter));
    QAction* listed = item.get();
    QObject::connect(listed, &QAction::triggered, listed,
                     [listed] { WindowsMenuItemClick(listed); });
    // Room is made before the menu is touched, so the later push_back cannot fail for want of
    // memory and leave an action in the menu without an entry.
    WindowsMenuItems.reserve(WindowsMenuItems.size() + 1);
    MenuWindows->addAction(listed);
    // From here the menu owns the action, which is why the unique_ptr then releases it.
    listed->setParent(MenuWindows);
    WindowsMenuItems.push_back({item.release(), form});
  } catch (const std::bad_alloc&) {
    // The window stays unlisted; an item half made went with its owner above.
    core::ShowMessageBox(core::GetMainForm(), kNotEnoughMemoryForWindowsMenu, 'i');
    return;
  }
  UpdateWindowsMenu();
}

void RemoveFromWindowsMenu(QWidget* form) {
  if (!WindowsMenuAvailable() || form == nullptr) return;
  const auto entry = FindItemOf(form);
  if (entry == WindowsMenuItems.end()) return;
  // Copied out because the erase destroys the entry.
  QAction* item = entry->item;
  WindowsMenuItems.erase(entry);
  if (item != nullptr) {
    MenuWindows->removeAction(item);
    delete item;
  }
  UpdateWindowsMenu();
}

void WindowsMenuItemClick(QObject* sender) {
  if (!WindowsMenuAvailable() || sender == nullptr) return;
  const auto entry = FindItemOf(sender);
  // The search also matches windows, so the sender is checked to be the entry's action.
  if (entry == WindowsMenuItems.end() || entry->item != sender || !entry->form) return;
  entry->form->show();
  entry->form->raise();
  entry->form->activateWindow();
}

void UpdateWindowsMenu() {
  if (!WindowsMenuAvailable()) return;
  DropVanishedItems();
  for (std::size_t index = 0; index < WindowsMenuItems.size(); ++index) {
    const TWindowsMenuItem& entry = WindowsMenuItems[index];
    entry.item->setVisible(true);
    entry.item->setEnabled(true);
    // A freed window has no caption to read; its entry keeps the old text and still takes up a
    // number.
    if (!entry.form) continue;
    const QString caption = entry.form->windowTitle();
    // The first nine entries get a digit as access key: index 0 with "Preview" becomes "&1
    // Preview", and index 9 shows the bare caption. The caption is inserted last, so a percent
    // sign in it is not taken for a placeholder.
    entry.item->setText(index < kNumberedItems ? QString("&%1 %2").arg(index + 1).arg(caption)
                                               : caption);
  }
  UpdateStackMenuItem();
}

void UpdateStackMenuItem() {
  if (!WindowsMenuAvailable() || MenuWindowsStack == nullptr) return;
  DropVanishedItems();
  MenuWindowsStack->setEnabled(WindowsMenuItems.size() > 1);
}

// Only windows that are open take part: a window already closed but not yet freed stays closed.
void StackWindows() {
  if (!WindowsMenuAvailable()) return;
  RestartStack(1, kStackFirstLeft);
  for (QWidget* form : core::Forms()) {
    if (form->isVisible()) StackWindow(form);
  }
}

// Places the window at the current cascade position, then moves that position on for the next one.
void StackWindow(QWidget* form) {
  if (!WindowsMenuAvailable() || form == nullptr) return;
  if (StackColumn == 0) RestartStack(1, kStackFirstLeft);
  form->move(StackLeft, StackTop);
  form->show();
  StackLeft += kStackStepX;
  StackTop += kStackStepY;
  const QSize desktop = VirtualDesktopSize();
  // On a desktop 1080 high, the window placed at top 1060 moves the next top to 1090, so column 2
  // starts at left 60, top 10.
  if (StackTop > desktop.height()) {
    RestartStack(StackColumn + 1, kStackColumnWidth * (StackColumn + 1));
  }
  // Past the right edge the cascade starts over at left 30 instead of 10, so the new round does
  // not cover the first exactly.
  if (StackLeft > desktop.width()) RestartStack(1, kStackColumnWidth);
}

}  // namespace tuvaro::ui
