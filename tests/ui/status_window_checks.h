#pragma once

// Checks that hold for every status window with a status line, a connection counter, the
// connection setting and Stop and Minimize buttons; each window's test runs them on its window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QObject>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

namespace tuvaro::ui::status_window_checks {

// Counts the paint events of a widget.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
};

struct LabelCase {
  const char* what;
  std::function<void()> set;
  QLabel* label;
  const char* expected;
};

// Each setter writes its label; the same value again is not repainted.
inline void ExpectLabelsSetAndRepaintedOnlyOnAChange(const std::vector<LabelCase>& cases) {
  for (const LabelCase& c : cases) {
    c.set();
    EXPECT_EQ(c.label->text(), c.expected) << c.what;
    PaintCounter paints(c.label);
    c.set();
    EXPECT_EQ(paints.count, 0) << c.what << ": the same value again is not repainted";
  }
}

// The setters every such window has: the status line and the worded connection count.
template <typename Window>
std::vector<LabelCase> StatusAndConnectionCases(Window& window) {
  return {
      {"status", [&] { window.SetStatus("Searching www.partner-a.test"); }, window.StatusLabel,
       "Searching www.partner-a.test"},
      {"no connection", [&] { window.SetConnections(0); }, window.ConnectionsLabel,
       "no connections"},
      {"one connection", [&] { window.SetConnections(1); }, window.ConnectionsLabel,
       "one connection"},
      {"connections", [&] { window.SetConnections(12); }, window.ConnectionsLabel,
       "12 concurrent connections"},
  };
}

// A new window counts no connection and offers the connection values with the option's chosen.
template <typename Window>
void ExpectFreshConnectionSetting(const Window& window, const char* option) {
  EXPECT_EQ(window.ConnectionsLabel->text(), "no connections");
  EXPECT_EQ(window.ConnectionsComboBox->currentText(), option);
  EXPECT_EQ(window.ConnectionsComboBox->count(), 11);
  EXPECT_EQ(window.ConnectionsComboBox->maxVisibleItems(), 40);
  EXPECT_EQ(window.MaxConnectionsLabel->buddy(), window.ConnectionsComboBox);
  EXPECT_TRUE(window.StopBitBtn->isEnabled());
  EXPECT_FALSE(window.IsStopped());
}

// Stop, clicked or by Escape, on a new shown window over `owner`: the window is stopped, the
// connection setting and Stop are disabled, Minimize stays usable and the window stays shown.
// Leaves the last window in `window`.
template <typename Window>
void ExpectStopDisablesTheSettingAndStop(std::unique_ptr<Window>& window, QWidget* owner) {
  for (bool byEscape : {false, true}) {
    window = std::make_unique<Window>(owner);
    window->show();
    if (byEscape) {
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(window->ConnectionsComboBox, &escape);
    } else {
      window->StopBitBtn->click();
    }
    EXPECT_TRUE(window->IsStopped()) << byEscape;
    EXPECT_FALSE(window->StopBitBtn->isEnabled()) << byEscape;
    EXPECT_FALSE(window->ConnectionsComboBox->isEnabled()) << byEscape;
    EXPECT_FALSE(window->MaxConnectionsLabel->isEnabled()) << byEscape;
    EXPECT_TRUE(window->MinimizeBitBtn->isEnabled()) << byEscape;
    EXPECT_TRUE(window->isVisible()) << byEscape;
  }
}

}  // namespace tuvaro::ui::status_window_checks
