#include "ui/support/mnemonics.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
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
    // The recipient box of the e-mail page: an editable combo box with its address selected.
    QComboBox recipient;
    recipient.setEditable(true);
    recipient.setEditText("Link request");
    recipient.lineEdit()->selectAll();
    for (QWidget* box : {static_cast<QWidget*>(&subject), static_cast<QWidget*>(&message),
                         static_cast<QWidget*>(&recipient)}) {
      PressKey(box, Qt::Key_K, c.modifiers, QString::fromUtf8(c.text));
    }
    EXPECT_EQ(subject.text().toStdString(), c.expected) << c.text << " " << c.modifiers.toInt();
    EXPECT_EQ(message.toPlainText().toStdString(), c.expected)
        << c.text << " " << c.modifiers.toInt();
    EXPECT_EQ(recipient.currentText().toStdString(), c.expected)
        << c.text << " " << c.modifiers.toInt();
  }
  // A list box: an Alt letter no control answered leaves the chosen item, a letter alone still
  // picks the item it begins with.
  QComboBox status;
  status.addItems({"Undecided", "Web site is down"});
  PressKey(&status, Qt::Key_W, Qt::AltModifier, "w");
  EXPECT_EQ(status.currentIndex(), 0);
  PressKey(&status, Qt::Key_W, Qt::NoModifier, "w");
  EXPECT_EQ(status.currentIndex(), 1);
}

}  // namespace
}  // namespace tuvaro::ui
