/*
 * Sends edit commands to whichever widget has the focus, found by slot name rather than by class,
 * and adjusts selection, caret and tagged formatting in boxes the caller passes in. The commands
 * do nothing when no focused widget has the slot; the other functions assert that their box is not
 * null.
 */
#include "core/qt/edit_utilities.h"

#include <QApplication>
#include <QLineEdit>
#include <QMetaObject>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextEdit>
#include <algorithm>

#include "core/assertion.h"

namespace tuvaro::core {
namespace {

// Calls the text box slot `slot` (e.g. "copy()") of the focused widget, when it has one.
void InvokeOnFocusedTextBox(const char* slot, Qt::ConnectionType connection) {
  QWidget* focused = QApplication::focusWidget();
  if (focused == nullptr || focused->metaObject()->indexOfSlot(slot) < 0) return;
  // The slot lookup needs the full signature, the call only the bare name: "copy()" becomes
  // "copy".
  const QByteArray name = QByteArray(slot).chopped(2);
  QMetaObject::invokeMethod(focused, name.constData(), connection);
}

// Queued, so the slot runs once control is back in the event loop, after the caller's own handler
// has finished.
void PostToFocusedTextBox(const char* slot) { InvokeOnFocusedTextBox(slot, Qt::QueuedConnection); }

// Applies `format` to every block between `open` and `close` (searched without regard to case)
// and removes the tags inside it.
void ApplyTag(QTextEdit* richEdit, const QString& open, const QString& close,
              const QTextCharFormat& format) {
  // The text is read afresh on each pass because a replacement shifts all later positions. Each
  // pass shortens it, so the loop ends; an opening tag without a closing one after it stays as
  // text.
  for (;;) {
    const QString text = richEdit->toPlainText();
    const qsizetype start = text.indexOf(open, 0, Qt::CaseInsensitive);
    if (start < 0) return;
    const qsizetype end = text.indexOf(close, start + open.size(), Qt::CaseInsensitive);
    if (end < 0) return;
    // In "a<b>x</b>c" start is 1 and end is 5, so 8 characters are taken and "x" replaces them.
    QString block = text.mid(start, end + close.size() - start);
    block.remove(open, Qt::CaseInsensitive);
    block.remove(close, Qt::CaseInsensitive);
    QTextCursor cursor(richEdit->document());
    cursor.setPosition(static_cast<int>(start));
    cursor.setPosition(static_cast<int>(end + close.size()), QTextCursor::KeepAnchor);
    // Merging into the format already there keeps its other properties: underlining a tagged word
    // inside bold text leaves it bold.
    QTextCharFormat merged = cursor.charFormat();
    merged.merge(format);
    cursor.insertText(block, merged);
  }
}

}  // namespace

void EditCopy() { PostToFocusedTextBox("copy()"); }
void EditCut() { PostToFocusedTextBox("cut()"); }
void EditPaste() { PostToFocusedTextBox("paste()"); }
void EditUndo() { PostToFocusedTextBox("undo()"); }
void EditSelectAll() { InvokeOnFocusedTextBox("selectAll()", Qt::DirectConnection); }

void UnselectAndHideCaret(QLineEdit* edit) {
  Assert(edit != nullptr, "UnselectAndHideCaret: no edit box");
  if (edit->hasSelectedText()) {
    edit->deselect();
    edit->setCursorPosition(0);
  }
  // Qt hides a line edit's cursor by itself while the box is read-only, which is what the
  // callers' boxes are.
}

void UnselectRichEditAndHideCaret(QTextEdit* richEdit) {
  Assert(richEdit != nullptr, "UnselectRichEditAndHideCaret: no rich edit box");
  QTextCursor cursor = richEdit->textCursor();
  if (cursor.hasSelection()) {
    cursor.clearSelection();
    cursor.movePosition(QTextCursor::Start);
    richEdit->setTextCursor(cursor);
  }
  richEdit->setCursorWidth(0);
}

void MoveRichEditCaretToStart(QTextEdit* richEdit) {
  Assert(richEdit != nullptr, "MoveRichEditCaretToStart: no rich edit box");
  const QSignalBlocker blocker(richEdit);
  QTextCursor cursor = richEdit->textCursor();
  // The count includes the final paragraph separator, so an empty document gives 0 here and both
  // positions below stay valid.
  const int last = richEdit->document()->characterCount() - 1;
  cursor.setPosition(std::min(1, last));
  cursor.setPosition(std::min(2, last), QTextCursor::KeepAnchor);
  richEdit->setTextCursor(cursor);
  // Collapses the brief selection: with "abc", "b" is selected first, then the caret rests at
  // position 1.
  cursor.setPosition(std::min(1, last));
  richEdit->setTextCursor(cursor);
}

void ApplyBoldUnderlineTags(QTextEdit* richEdit) {
  Assert(richEdit != nullptr, "ApplyBoldUnderlineTags: no rich edit box");
  const QSignalBlocker blocker(richEdit);
  QTextCharFormat bold;
  bold.setFontWeight(QFont::Bold);
  ApplyTag(richEdit, "<b>", "</b>", bold);
  QTextCharFormat underline;
  underline.setFontUnderline(true);
  ApplyTag(richEdit, "<u>", "</u>", underline);
}

}  // namespace tuvaro::core
