#include "core/qt/window_utilities.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/options/options.h"
#include "core/qt/main_form_registry.h"
#include "support/qt_application.h"

namespace tuvaro::core {
namespace {

TEST(WindowUtilitiesTest, StoredGeometryKeepsWindowsInsideTheArea) {
  struct Case {
    const char* what;
    QRect available;
    int left, top, width, height;
    QRect expected;
  };
  const QSize current(400, 300);
  const QRect screen(0, 0, 1024, 738);
  const QRect belowPanel(0, 30, 1024, 708);
  const Case cases[] = {
      {"stored values fit", screen, 10, 20, 500, 400, QRect(10, 20, 500, 400)},
      {"position not stored", screen, -1, -1, 500, 400, QRect(262, 169, 500, 400)},
      {"20 pixels too low", screen, 10, 358, 500, 400, QRect(10, 338, 500, 400)},
      {"8 pixels too low are allowed", screen, 10, 346, 500, 400, QRect(10, 346, 500, 400)},
      {"20 pixels too far right", screen, 544, 10, 500, 400, QRect(262, 10, 500, 400)},
      {"too wide: fitted to the area", screen, 0, 0, 5000, 400, QRect(0, 0, 1024, 400)},
      {"too tall: fitted to the area", belowPanel, 10, 30, 500, 900, QRect(10, 30, 500, 708)},
      {"left of and above the area", screen, -810, -580, 900, 800, QRect(0, 0, 900, 738)},
      {"above a panel", belowPanel, 10, 0, 500, 400, QRect(10, 30, 500, 400)},
      {"no size stored", screen, 0, 0, 0, -1, QRect(0, 0, 400, 300)},
      {"centred below a panel", belowPanel, -1, -1, 500, 400, QRect(262, 184, 500, 400)},
      {"moved up below a panel", belowPanel, 10, 400, 500, 400, QRect(10, 338, 500, 400)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StoredFormGeometry(c.available, current, c.left, c.top, c.width, c.height),
              c.expected)
        << c.what;
  }
  EXPECT_FALSE(StoredFormGeometry(screen, current, 5, 5, -1, -1).has_value());
}

// Two monitors side by side (the second one at the right, smaller, its top lower), as xrandr or a
// desktop with a panel on the primary one lays them out, and a stored window on each.
TEST(WindowUtilitiesTest, AStoredWindowComesBackWhollyOnTheScreenThatHoldsIt) {
  const TScreenArea primary{QRect(0, 0, 1920, 1080), QRect(0, 32, 1920, 1048)};
  const TScreenArea right{QRect(1920, 200, 1280, 720), QRect(1920, 200, 1280, 720)};
  const TScreenArea unknownWorkArea{QRect(0, 0, 1024, 768), QRect()};
  const std::vector<TScreenArea> twoScreens{primary, right};
  const QMargins frame(4, 30, 4, 4);
  const QSize current(778, 497);
  struct Case {
    const char* what;
    std::vector<TScreenArea> screens;
    int left, top, width, height;
    QRect expected;
  };
  const Case cases[] = {
      {"on the second screen: stays there", twoScreens, 2000, 300, 900, 500,
       QRect(2000, 300, 900, 500)},
      {"mostly on the second screen: moved wholly onto it", twoScreens, 1800, 250, 900, 500,
       QRect(1920, 250, 900, 500)},
      {"mostly on the primary screen: moved wholly onto it", twoScreens, 1500, 100, 900, 500,
       QRect(506, 100, 900, 500)},
      {"taller than the second screen: fitted to it", twoScreens, 2000, 300, 900, 1000,
       QRect(2000, 200, 900, 686)},
      {"on a screen since unplugged: the primary one", twoScreens, 4000, 100, 900, 500,
       QRect(506, 100, 900, 500)},
      {"left of and above every screen: the primary's corner", twoScreens, -810, -580, 900, 800,
       QRect(0, 32, 900, 800)},
      {"in the gap below the second screen: the primary one", twoScreens, 2000, 1000, 400, 300,
       QRect(756, 746, 400, 300)},
      {"no position stored: centred on the primary screen", twoScreens, -1, -1, 900, 500,
       QRect(506, 289, 900, 500)},
      {"first start: fills the primary screen", twoScreens, -1, -1, -1, -1,
       QRect(0, 32, 1912, 1014)},
      {"first start on a small screen: centred at the current size",
       {{QRect(0, 0, 640, 480), QRect(0, 0, 640, 480)}},
       -1,
       -1,
       -1,
       -1,
       QRect(-73, -25, 778, 497)},
      {"work area unknown: the screen less a task bar",
       {unknownWorkArea},
       10,
       600,
       400,
       300,
       QRect(10, 402, 400, 300)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlacedFormGeometry(c.screens, frame, current, c.left, c.top, c.width, c.height),
              c.expected)
        << c.what;
  }
}

TEST(WindowUtilitiesTest, CentringRoundsHalvesTowardZero) {
  EXPECT_EQ(CenteredPosition(QRect(0, 0, 101, 100), QSize(50, 103)), QPoint(25, -1));
  EXPECT_EQ(CenteredPosition(QRect(100, 50, 200, 100), QSize(100, 50)), QPoint(150, 75));
}

TEST(WindowUtilitiesTest, FirstStartFillsTheAvailableArea) {
  test_support::TestApplication();
  QWidget form;
  form.resize(300, 200);
  PlaceForm(&form, -1, -1, -1, -1);
  const QRect area = AvailableArea();
  ASSERT_GE(area.width(), 641);
  // The window with its frame, which the window manager adds around it.
  EXPECT_EQ(QRect(form.pos(), form.size().grownBy(kFrameAllowance)), area);
  EXPECT_EQ(GetWorkAreaHeight(), GetWorkArea().height());
}

// The first window opens at the default size the options give it for the screen; with its
// frame it must fit the free area (on 1024 x 768 that default was 886 x 736 inside, frame to 777).
TEST(WindowUtilitiesTest, TheFirstWindowFitsTheAreaWithItsFrame) {
  test_support::TestApplication();
  const QRect area = AvailableArea();
  const TWindowSize start =
      DefaultMainWindowSize(area.width(), area.height(), area.width() - 100, 300);
  QWidget form;
  PlaceForm(&form, -1, -1, start.width, start.height);
  EXPECT_TRUE(area.contains(QRect(form.pos(), form.size().grownBy(kFrameAllowance))))
      << form.x() << "," << form.y() << " " << form.width() << "x" << form.height() << " in "
      << area.width() << "x" << area.height();
  // A position the user chose is kept as it was.
  PlaceForm(&form, 10, 20, 300, 200);
  EXPECT_EQ(form.geometry(), QRect(10, 20, 300, 200));
}

TEST(WindowUtilitiesTest, MainFormIsTheRegisteredWindow) {
  test_support::TestApplication();
  EXPECT_EQ(GetMainForm(), nullptr);
  QWidget window;
  MainForm = &window;
  EXPECT_EQ(GetMainForm(), &window);
  MainForm = nullptr;
}

TEST(WindowUtilitiesTest, MinimizeThenBringBackShowsEveryWindow) {
  test_support::TestApplication();
  QWidget mainWindow;
  QWidget dialog(nullptr, Qt::Dialog);
  MainForm = &mainWindow;
  mainWindow.show();
  dialog.show();
  MinimizeAllForms();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_TRUE(mainWindow.isMinimized());
  BringAppToFront();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(mainWindow.isVisible());
  MainForm = nullptr;
}

// A window in its own modal loop (Find Sites By Competitors) that minimises the program: the loop
// goes on and the window comes back whole with the main window.
TEST(WindowUtilitiesTest, AModalWindowKeepsItsLoopAndItsWorkWhenMinimized) {
  test_support::TestApplication();
  QWidget mainWindow;
  MainForm = &mainWindow;
  mainWindow.show();
  QDialog search(&mainWindow);
  QLineEdit typed("http://www.rival.test/", &search);
  bool minimizedInLoop = false;
  bool backInLoop = false;
  QTimer::singleShot(0, &search, [&] {
    MinimizeAllForms();
    QCoreApplication::processEvents();
    minimizedInLoop = search.isVisible() && search.isMinimized() && mainWindow.isMinimized();
    BringAppToFront();
    backInLoop = search.isVisible() && !search.isMinimized() && !mainWindow.isMinimized();
    search.done(QDialog::Accepted);
  });
  EXPECT_EQ(search.exec(), QDialog::Accepted);
  EXPECT_TRUE(minimizedInLoop);
  EXPECT_TRUE(backInLoop);
  EXPECT_EQ(typed.text(), "http://www.rival.test/");
  MainForm = nullptr;
}

// The program minimised from a modal window and restored through the main window alone (a task
// bar, a window list, wmctrl -a): the modal window comes back above it, never left minimised
// behind a main window it blocks.
TEST(WindowUtilitiesTest, RestoringTheMainWindowRestoresTheModalWindowMinimizedWithIt) {
  test_support::TestApplication();
  const struct {
    const char* how;
    void (*restore)(QWidget&);
  } kRestores[] = {
      {"shown normal", [](QWidget& form) { form.showNormal(); }},
      {"shown maximised", [](QWidget& form) { form.showMaximized(); }},
      {"state cleared", [](QWidget& form) { form.setWindowState(Qt::WindowNoState); }},
  };
  for (const auto& restore : kRestores) {
    SCOPED_TRACE(restore.how);
    QWidget mainWindow;
    MainForm = &mainWindow;
    mainWindow.show();
    QDialog search(&mainWindow);
    QDialog other(&mainWindow);
    bool minimizedInLoop = false;
    bool backInLoop = false;
    QTimer::singleShot(0, &search, [&] {
      other.show();
      MinimizeAllForms();
      QCoreApplication::processEvents();
      minimizedInLoop = search.isMinimized() && mainWindow.isMinimized() && !other.isVisible();
      restore.restore(mainWindow);
      QCoreApplication::processEvents();
      backInLoop = search.isVisible() && !search.isMinimized() && !mainWindow.isMinimized();
      search.done(QDialog::Accepted);
    });
    EXPECT_EQ(search.exec(), QDialog::Accepted);
    EXPECT_TRUE(minimizedInLoop);
    EXPECT_TRUE(backInLoop);
    EXPECT_FALSE(other.isVisible()) << "a window that was hidden stays hidden";
    MainForm = nullptr;
  }
}

// The windows raised while it runs, by their titles. The tests' main window is a plain window,
// so the bring-to-front raises it first, then once more among the others; what counts is how the
// others end up stacked.
class RaiseRecorder : public QObject {
 public:
  explicit RaiseRecorder(QString mainTitle) : mainTitle_(std::move(mainTitle)) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~RaiseRecorder() override { QCoreApplication::instance()->removeEventFilter(this); }

  const QString& FirstRaised() const { return firstRaised_; }
  // The other windows from the bottom of the stack up.
  const std::vector<QString>& OthersStacked() const { return othersStacked_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ZOrderChange || !watched->isWidgetType() ||
        !static_cast<QWidget*>(watched)->isWindow()) {
      return false;
    }
    const QString title = static_cast<QWidget*>(watched)->windowTitle();
    if (firstRaised_.isEmpty()) firstRaised_ = title;
    if (title == mainTitle_) return false;
    std::erase(othersStacked_, title);
    othersStacked_.push_back(title);
    return false;
  }

 private:
  QString mainTitle_;
  QString firstRaised_;
  std::vector<QString> othersStacked_;
};

// Bringing the program to the front (as each time it becomes active) keeps every window in its
// place: the main window first, then the others from the bottom up, whatever order Qt lists them
// in. A window goes on top when shown or activated.
TEST(WindowUtilitiesTest, BringingTheProgramToTheFrontKeepsEachWindowInItsPlace) {
  test_support::TestApplication();
  const struct {
    const char* order;
    std::vector<QString> shown;
    QString activatedLast;
    std::vector<QString> stacked;
  } kCases[] = {
      {"shown a, b, c", {"a", "b", "c"}, {}, {"a", "b", "c"}},
      {"shown c, b, a", {"c", "b", "a"}, {}, {"c", "b", "a"}},
      {"shown a, b, c, then a activated", {"a", "b", "c"}, "a", {"b", "c", "a"}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.order);
    QWidget mainWindow;
    mainWindow.setWindowTitle("main");
    MainForm = &mainWindow;
    mainWindow.show();
    std::map<QString, std::unique_ptr<QWidget>> windows;
    for (const char* title : {"a", "b", "c"}) {
      windows[title] = std::make_unique<QWidget>(&mainWindow, Qt::Dialog);
      windows[title]->setWindowTitle(title);
    }
    for (const QString& title : test.shown) windows[title]->show();
    QCoreApplication::processEvents();
    if (!test.activatedLast.isEmpty()) {
      windows[test.activatedLast]->activateWindow();
      QCoreApplication::processEvents();
    }
    RaiseRecorder recorder("main");
    BringAppToFront();
    EXPECT_EQ(recorder.FirstRaised(), "main");
    EXPECT_EQ(recorder.OthersStacked(), test.stacked);
    MainForm = nullptr;
  }
}

// A box raised from inside a modal dialog stays above the dialog, and the dialog above the
// windows it blocks, even one shown after it (a status window).
TEST(WindowUtilitiesTest, BringingTheProgramToTheFrontKeepsABoxAboveItsModalDialog) {
  test_support::TestApplication();
  QWidget mainWindow;
  mainWindow.setWindowTitle("main");
  MainForm = &mainWindow;
  mainWindow.show();
  QDialog dialog(&mainWindow);
  dialog.setWindowTitle("Create New Project");
  QWidget status(&mainWindow, Qt::Window);
  status.setWindowTitle("status");
  QString firstRaised;
  std::vector<QString> othersStacked;
  QTimer::singleShot(0, &dialog, [&] {
    status.show();
    QMessageBox box(QMessageBox::Information, "TUVARO", "The project name already exists.",
                    QMessageBox::Ok, &dialog);
    QTimer::singleShot(0, &box, [&] {
      RaiseRecorder recorder("main");
      BringAppToFront();
      firstRaised = recorder.FirstRaised();
      othersStacked = recorder.OthersStacked();
      box.accept();
    });
    box.exec();
    dialog.reject();
  });
  dialog.exec();
  EXPECT_EQ(firstRaised, "main");
  EXPECT_EQ(othersStacked, (std::vector<QString>{"status", "Create New Project", "TUVARO"}));
  MainForm = nullptr;
}

TEST(WindowUtilitiesTest, SleepingHandlesWaitingEvents) {
  test_support::TestApplication();
  bool ran = false;
  QTimer::singleShot(0, [&ran] { ran = true; });
  ProcessMessagesAndSleep(20);
  EXPECT_TRUE(ran);
  EXPECT_GT(GetScrollBarWidth(), 0);
}

}  // namespace
}  // namespace tuvaro::core
