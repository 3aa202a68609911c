#include "ui/support/edit_utilities.h"

#include <QApplication>
#include <QLineEdit>
#include <QMetaObject>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextEdit>
#include <algorithm>

#include "core/base/assertion.h"

namespace tuvaro::ui {
namespace {

// Calls the text box slot `slot` (e.g. "copy()") of the focused widget, when it has one.
void InvokeOnFocusedTextBox(const char* slot, Qt::ConnectionType connection) {
  QWidget* focused = QApplication::focusWidget();
  if (focused == nullptr || focused->metaObject()->indexOfSlot(slot) < 0) return;
  const QByteArray name = QByteArray(slot).chopped(2);
  QMetaObject::invokeMethod(focused, name.constData(), connection);
}

void PostToFocusedTextBox(const char* slot) { InvokeOnFocusedTextBox(slot, Qt::QueuedConnection); }

// Deletes every `open` and `close` tag (without regard to case) from the `length` characters at
// `start`; the characters between keep their formats.
void RemoveTags(QTextDocument* document, int start, const QString& block, const QString& open,
                const QString& close) {
  std::vector<std::pair<qsizetype, qsizetype>> tags;  // offset in `block`, length
  for (const QString& tag : {open, close}) {
    for (qsizetype at = block.indexOf(tag, 0, Qt::CaseInsensitive); at >= 0;
         at = block.indexOf(tag, at + tag.size(), Qt::CaseInsensitive)) {
      tags.emplace_back(at, tag.size());
    }
  }
  // From the last to the first, so the offsets of those still to go stay valid.
  std::sort(tags.rbegin(), tags.rend());
  QTextCursor cursor(document);
  for (const auto& [offset, length] : tags) {
    cursor.setPosition(start + static_cast<int>(offset));
    cursor.setPosition(start + static_cast<int>(offset + length), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
  }
}

// Applies `format` to every block from `open` to the first `close` after it (searched without
// regard to case) and removes the tags inside the block.
void ApplyTag(QTextEdit* richEdit, const QString& open, const QString& close,
              const QTextCharFormat& format) {
  for (;;) {
    const QString text = richEdit->toPlainText();
    const qsizetype start = text.indexOf(open, 0, Qt::CaseInsensitive);
    if (start < 0) return;
    const qsizetype end = text.indexOf(close, start + open.size(), Qt::CaseInsensitive);
    if (end < 0) return;
    const qsizetype blockEnd = end + close.size();
    QTextCursor cursor(richEdit->document());
    cursor.setPosition(static_cast<int>(start));
    cursor.setPosition(static_cast<int>(blockEnd), QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(format);
    RemoveTags(richEdit->document(), static_cast<int>(start), text.mid(start, blockEnd - start),
               open, close);
  }
}

}  // namespace

void EditCopy() { PostToFocusedTextBox("copy()"); }
void EditCut() { PostToFocusedTextBox("cut()"); }
void EditPaste() { PostToFocusedTextBox("paste()"); }
void EditUndo() { PostToFocusedTextBox("undo()"); }
void EditSelectAll() { InvokeOnFocusedTextBox("selectAll()", Qt::DirectConnection); }

void UnselectAndHideCaret(QLineEdit* edit) {
  core::Assert(edit != nullptr, "UnselectAndHideCaret: no edit box");
  if (edit->hasSelectedText()) {
    edit->deselect();
    edit->setCursorPosition(0);
  }
  // Qt hides a line edit's cursor by itself while the box is read-only, which is what the
  // callers' boxes are.
}

void UnselectRichEditAndHideCaret(QTextEdit* richEdit) {
  core::Assert(richEdit != nullptr, "UnselectRichEditAndHideCaret: no rich edit box");
  QTextCursor cursor = richEdit->textCursor();
  if (cursor.hasSelection()) {
    cursor.clearSelection();
    cursor.movePosition(QTextCursor::Start);
    richEdit->setTextCursor(cursor);
  }
  richEdit->setCursorWidth(0);
}

void MoveRichEditCaretToStart(QTextEdit* richEdit) {
  core::Assert(richEdit != nullptr, "MoveRichEditCaretToStart: no rich edit box");
  const QSignalBlocker blocker(richEdit);
  QTextCursor cursor = richEdit->textCursor();
  const int last = richEdit->document()->characterCount() - 1;
  cursor.setPosition(std::min(1, last));
  cursor.setPosition(std::min(2, last), QTextCursor::KeepAnchor);
  richEdit->setTextCursor(cursor);
  cursor.setPosition(std::min(1, last));
  richEdit->setTextCursor(cursor);
}

void ApplyBoldUnderlineTags(QTextEdit* richEdit) {
  core::Assert(richEdit != nullptr, "ApplyBoldUnderlineTags: no rich edit box");
  const QSignalBlocker blocker(richEdit);
  QTextCharFormat bold;
  bold.setFontWeight(QFont::Bold);
  ApplyTag(richEdit, "<b>", "</b>", bold);
  QTextCharFormat underline;
  underline.setFontUnderline(true);
  ApplyTag(richEdit, "<u>", "</u>", underline);
}

}  // namespace tuvaro::ui
