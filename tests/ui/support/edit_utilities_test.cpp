/*
 * Checks the text box helpers on real Qt widgets: turning tags into formats, dropping selections
 * and sending edit commands to whichever box has the focus. The first two groups work on widgets
 * that are never shown; the commands need a shown, active window.
 */
#include "ui/support/edit_utilities.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTextCursor>
#include <QTextEdit>

#include "core/base/assertion.h"
#include "support/qt_application.h"

namespace tuvaro::ui {
namespace {

QTextCharFormat FormatAt(QTextEdit& edit, int position) {
  QTextCursor cursor(edit.document());
  cursor.setPosition(position + 1);  // the format of the character before the cursor
  return cursor.charFormat();
}

TEST(EditUtilitiesTest, TagsBecomeBoldAndUnderline) {
  test_support::TestApplication();
  QTextEdit edit;
  edit.setPlainText("a <b>x</b> b <U>u <b>v</b></u> <b>open");
  ApplyBoldUnderlineTags(&edit);
  // Closed pairs vanish, in either case of letter, and the unclosed tag stays as text. The
  // positions checked below count in this result: x is at 2, u at 6 and v, inside both tags, at 8.
  EXPECT_EQ(edit.toPlainText(), "a x b u v <b>open");
  EXPECT_EQ(FormatAt(edit, 2).fontWeight(), QFont::Bold);
  EXPECT_NE(FormatAt(edit, 0).fontWeight(), QFont::Bold);
  EXPECT_TRUE(FormatAt(edit, 6).fontUnderline());
  EXPECT_TRUE(FormatAt(edit, 8).fontUnderline());
  EXPECT_EQ(FormatAt(edit, 8).fontWeight(), QFont::Bold);
  EXPECT_THROW(ApplyBoldUnderlineTags(nullptr), core::EAssertionFailed);
}

TEST(EditUtilitiesTest, SelectionsAreRemovedAndTheCursorMovedToTheStart) {
  test_support::TestApplication();
  QLineEdit line("some text");
  line.selectAll();
  UnselectAndHideCaret(&line);
  EXPECT_FALSE(line.hasSelectedText());
  EXPECT_EQ(line.cursorPosition(), 0);

  QTextEdit rich;
  rich.setPlainText("some text");
  rich.selectAll();
  UnselectRichEditAndHideCaret(&rich);
  EXPECT_FALSE(rich.textCursor().hasSelection());
  // A width of 0 makes the caret invisible.
  EXPECT_EQ(rich.cursorWidth(), 0);

  MoveRichEditCaretToStart(&rich);
  // The rich text caret ends behind the first character, unlike the line edit's 0.
  EXPECT_EQ(rich.textCursor().position(), 1);
  EXPECT_FALSE(rich.textCursor().hasSelection());
}

TEST(EditUtilitiesTest, CommandsReachTheFocusedTextBox) {
  QApplication& application = test_support::TestApplication();
  QLineEdit line("abc");
  line.show();
  line.activateWindow();
  line.setFocus();
  application.processEvents();
  // The commands take no widget, so without the focus they would not reach this box.
  if (QApplication::focusWidget() != &line) GTEST_SKIP() << "no keyboard focus on this platform";
  EditSelectAll();
  EXPECT_EQ(line.selectedText(), "abc");
  EditCut();
  application.processEvents();
  EXPECT_EQ(line.text(), "");
  EditUndo();
  application.processEvents();
  EXPECT_EQ(line.text(), "abc");
}

}  // namespace
}  // namespace tuvaro::ui
