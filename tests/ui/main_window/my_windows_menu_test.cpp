#include "ui/main_window/my_windows_menu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <algorithm>
#include <memory>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "core/qt/main_form_registry.h"
#include "support/message_box_recorder.h"
#include "support/qt_application.h"

namespace tuvaro::ui {
namespace {

// The application exists before the fixture's widgets.
struct WindowsMenuTestApplication {
  WindowsMenuTestApplication() { test_support::TestApplication(); }
};

// A main window with a Windows menu like the program's: Stack, a separator, then the windows.
class MyWindowsMenuTest : public ::testing::Test, private WindowsMenuTestApplication {
 protected:
  MyWindowsMenuTest() {
    core::MainForm = &mainForm_;
    mainForm_.setWindowTitle("Main");
    menuWindows_ = mainForm_.menuBar()->addMenu("&Windows");
    menuWindowsStack_ = menuWindows_->addAction("&Stack");
    menuWindows_->addSeparator();
    SetWindowsMenu(menuWindows_, menuWindowsStack_);
  }
  ~MyWindowsMenuTest() override {
    for (QWidget* form : forms_) RemoveFromWindowsMenu(form);
    core::MainForm = nullptr;
  }

  QWidget* NewListedForm(const QString& caption) {
    auto& form = ownedForms_.emplace_back(std::make_unique<QWidget>());
    form->setWindowTitle(caption);
    forms_.push_back(form.get());
    AddToWindowsMenu(form.get());
    return form.get();
  }

  // The window items of the menu, in menu order (after Stack and the separator).
  std::vector<QAction*> WindowItems() const {
    const QList<QAction*> actions = menuWindows_->actions();
    return std::vector<QAction*>(actions.begin() + 2, actions.end());
  }
  std::vector<QString> ItemCaptions() const {
    std::vector<QString> captions;
    for (const QAction* item : WindowItems()) captions.push_back(item->text());
    return captions;
  }

  QMainWindow mainForm_;
  QMenu* menuWindows_;
  QAction* menuWindowsStack_;
  std::vector<std::unique_ptr<QWidget>> ownedForms_;
  std::vector<QWidget*> forms_;
};

TEST_F(MyWindowsMenuTest, TenWindowsAreNumberedUpToNineThenShowTheirCaptionAlone) {
  AddToWindowsMenu(&mainForm_);
  forms_.push_back(&mainForm_);
  for (int number = 2; number <= 10; ++number) NewListedForm(QString("Window %1").arg(number));
  const std::vector<QString> captions = ItemCaptions();
  ASSERT_EQ(captions.size(), 10u);
  EXPECT_EQ(captions[0], "&1 Main");
  EXPECT_EQ(captions[1], "&2 Window 2");
  EXPECT_EQ(captions[8], "&9 Window 9");
  EXPECT_EQ(captions[9], "Window 10");
  for (const QAction* item : WindowItems()) {
    EXPECT_TRUE(item->isVisible() && item->isEnabled()) << item->text().toStdString();
  }
}

// The menu runs out of memory while it takes the new item.
class OutOfMemoryOnNewItem : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::ActionAdded) throw std::bad_alloc();
    return false;
  }
};

TEST_F(MyWindowsMenuTest, AnItemThatCannotBeMadeIsReportedAndLeavesTheMenuAsItWas) {
  test_support::MessageBoxRecorder boxes;
  NewListedForm("First");
  OutOfMemoryOnNewItem outOfMemory;
  menuWindows_->installEventFilter(&outOfMemory);
  QWidget* unlisted = NewListedForm("Second");
  menuWindows_->removeEventFilter(&outOfMemory);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "There is not enough memory for the Windows menu.");
  EXPECT_EQ(ItemCaptions(), std::vector<QString>{"&1 First"});
  // Once memory is there again the window can be listed.
  AddToWindowsMenu(unlisted);
  EXPECT_EQ(ItemCaptions(), (std::vector<QString>{"&1 First", "&2 Second"}));
}

TEST_F(MyWindowsMenuTest, StackIsEnabledOnlyWithMoreThanOneWindow) {
  AddToWindowsMenu(&mainForm_);
  forms_.push_back(&mainForm_);
  EXPECT_FALSE(menuWindowsStack_->isEnabled());
  QWidget* about = NewListedForm("About TUVARO");
  EXPECT_TRUE(menuWindowsStack_->isEnabled());
  RemoveFromWindowsMenu(about);
  EXPECT_FALSE(menuWindowsStack_->isEnabled());
}

TEST_F(MyWindowsMenuTest, RemovingAWindowRenumbersTheRestAndNamesCountOn) {
  QWidget* first = NewListedForm("A");
  QWidget* second = NewListedForm("B");
  NewListedForm("C");
  const QString firstName = WindowItems()[0]->objectName();
  ASSERT_TRUE(firstName.startsWith("WindowsMenu"));
  const int firstNumber = firstName.mid(11).toInt();
  EXPECT_EQ(WindowItems()[2]->objectName(), QString("WindowsMenu%1").arg(firstNumber + 2));

  RemoveFromWindowsMenu(second);
  EXPECT_EQ(ItemCaptions(), (std::vector<QString>{"&1 A", "&2 C"}));
  RemoveFromWindowsMenu(second);  // not listed any more: nothing happens
  EXPECT_EQ(ItemCaptions().size(), 2u);

  // A window listed again gets a new item; the counter never goes back.
  AddToWindowsMenu(second);
  EXPECT_EQ(ItemCaptions(), (std::vector<QString>{"&1 A", "&2 C", "&3 B"}));
  EXPECT_EQ(WindowItems()[2]->objectName(), QString("WindowsMenu%1").arg(firstNumber + 3));
  AddToWindowsMenu(first);  // already listed
  EXPECT_EQ(ItemCaptions().size(), 3u);
}

TEST_F(MyWindowsMenuTest, ChoosingAnItemShowsItsWindow) {
  QWidget* form = NewListedForm("Update");
  ASSERT_FALSE(form->isVisible());
  WindowItems()[0]->trigger();
  EXPECT_TRUE(form->isVisible());
}

TEST_F(MyWindowsMenuTest, AFreedWindowKeepsItsItemButItsEntryNoLongerActs) {
  NewListedForm("Kept");
  {
    QWidget transient;
    transient.setWindowTitle("Gone");
    AddToWindowsMenu(&transient);
  }
  QAction* orphan = WindowItems()[1];
  orphan->trigger();  // its window is gone: nothing to show, no crash
  UpdateWindowsMenu();
  EXPECT_EQ(ItemCaptions(), (std::vector<QString>{"&1 Kept", "&2 Gone"}));
}

TEST_F(MyWindowsMenuTest, NothingHappensWithoutAMainWindow) {
  core::MainForm = nullptr;
  QWidget form;
  AddToWindowsMenu(&form);
  EXPECT_TRUE(WindowItems().empty());
  StackWindow(&form);
  EXPECT_FALSE(form.isVisible());
}

TEST_F(MyWindowsMenuTest, MenuGoneWithItsMainWindowListsNothing) {
  auto otherMainForm = std::make_unique<QMainWindow>();
  QMenu* menu = otherMainForm->menuBar()->addMenu("&Windows");
  QAction* stack = menu->addAction("&Stack");
  SetWindowsMenu(menu, stack);
  QWidget form;
  form.setWindowTitle("Form");
  AddToWindowsMenu(&form);
  ASSERT_EQ(menu->actions().size(), 2);
  const QPointer<QAction> item = menu->actions().last();
  EXPECT_EQ(item->text(), "&1 Form");
  otherMainForm.reset();
  EXPECT_TRUE(item.isNull()) << "the window's item went with its menu";
  // The menu went with its window: the routines find none and do nothing, and the main window's
  // own menu, not registered now, gets no item either.
  AddToWindowsMenu(&form);
  UpdateWindowsMenu();
  WindowsMenuItemClick(item);
  RemoveFromWindowsMenu(&form);
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(WindowItems().empty());
}

// The cascade's places for `count` windows on a desktop `height` pixels high (no right overflow).
std::set<std::pair<int, int>> CascadePlaces(int count, int height) {
  std::set<std::pair<int, int>> places;
  int column = 1;
  int left = 10;
  int top = 10;
  for (int window = 0; window < count; ++window) {
    places.insert({left, top});
    left += 20;
    top += 30;
    if (top > height) {
      ++column;
      left = 30 * column;
      top = 10;
    }
  }
  return places;
}

TEST_F(MyWindowsMenuTest, StackCascadesTheOpenWindowsAndStartsNewColumnsBelowTheDesktop) {
  const QSize desktop = QGuiApplication::primaryScreen()->virtualGeometry().size();
  ASSERT_GT(desktop.height(), 100);
  // Enough windows for the first column to overflow: it holds the windows whose top is at most
  // the desktop's height less one step.
  const int firstColumn = (desktop.height() - 10) / 30 + 1;
  const int count = firstColumn + 2;
  std::vector<std::unique_ptr<QWidget>> windows;
  for (int index = 0; index < count; ++index) {
    windows.push_back(std::make_unique<QWidget>());
    windows.back()->resize(100, 80);
    windows.back()->show();
  }
  QWidget closedForm;  // alive but closed: not brought back
  closedForm.move(500, 500);

  StackWindows();
  std::set<std::pair<int, int>> places;
  for (const auto& window : windows) places.insert({window->x(), window->y()});
  EXPECT_EQ(places, CascadePlaces(count, desktop.height()));
  EXPECT_TRUE(places.contains({60, 10})) << "second column";
  EXPECT_FALSE(closedForm.isVisible());

  // Every Stack starts over at the top left.
  StackWindows();
  std::set<std::pair<int, int>> again;
  for (const auto& window : windows) again.insert({window->x(), window->y()});
  EXPECT_EQ(again, places);
}

TEST_F(MyWindowsMenuTest, StackWindowContinuesTheCascade) {
  QWidget first;
  QWidget second;
  StackWindows();  // nothing open: restarts only
  StackWindow(&first);
  StackWindow(&second);
  EXPECT_EQ(first.pos(), QPoint(10, 10));
  EXPECT_EQ(second.pos(), QPoint(30, 40));
  EXPECT_TRUE(second.isVisible());
}

}  // namespace
}  // namespace tuvaro::ui
