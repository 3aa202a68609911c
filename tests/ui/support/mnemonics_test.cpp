#include "ui/support/mnemonics.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "support/qt_application.h"

namespace tuvaro::ui {
namespace {

void PressKey(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(target, &release);
}

// A key press that reaches a text box was answered by no Alt letter: with Alt alone it must leave
// a selected subject as it is; every other way of typing the letter still types it.
TEST(UnansweredAltLetterGuardTest, AltLettersNoControlAnsweredAreNotTyped) {
  test_support::TestApplication();
  static const bool installed = (InstallUnansweredAltLetterGuard(), true);
  ASSERT_TRUE(installed);
  struct Case {
    Qt::KeyboardModifiers modifiers;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {Qt::AltModifier, "k", "Link request"},
      {Qt::AltModifier | Qt::ShiftModifier, "K", "Link request"},
      {Qt::NoModifier, "k", "k"},
      {Qt::ShiftModifier, "K", "K"},
      // AltGr types characters such as '@' on many keyboards.
      {Qt::GroupSwitchModifier, "@", "@"},
  };
  for (const Case& c : cases) {
    QLineEdit subject("Link request");
    subject.selectAll();
    QPlainTextEdit message("Link request");
    message.selectAll();
    for (QWidget* box : {static_cast<QWidget*>(&subject), static_cast<QWidget*>(&message)}) {
      PressKey(box, Qt::Key_K, c.modifiers, QString::fromUtf8(c.text));
    }
    EXPECT_EQ(subject.text().toStdString(), c.expected) << c.text << " " << c.modifiers.toInt();
    EXPECT_EQ(message.toPlainText().toStdString(), c.expected)
        << c.text << " " << c.modifiers.toInt();
  }
}

}  // namespace
}  // namespace tuvaro::ui
