#pragma once

class QLineEdit;
class QTextEdit;

// Commands for the focused text box and helpers for read-only and rich text boxes. GUI thread
// only. Missing controls raise EAssertionFailed (core/base/assertion.h).
namespace tuvaro::ui {

// Post copy, cut, paste or undo to the text box that has the keyboard focus; nothing when the
// focused widget is no text box.
void EditCopy();
void EditCut();
void EditPaste();
void EditUndo();
// Selects all text of the focused text box at once.
void EditSelectAll();

// When text is selected, removes the selection and puts the cursor at the start. For read-only
// boxes, whose cursor Qt hides by itself.
void UnselectAndHideCaret(QLineEdit* edit);
// The same for a rich text box, whose cursor is then hidden.
void UnselectRichEditAndHideCaret(QTextEdit* richEdit);

// Puts the cursor after the first character with the box's signals blocked, which also scrolls
// the box to its top.
void MoveRichEditCaretToStart(QTextEdit* richEdit);

// Turns "<b>...</b>" into bold and then "<u>...</u>" into underlined text (tags matched without
// regard to case; the innermost of nested tags go with their block), removing the tags. Signals
// are blocked meanwhile.
void ApplyBoldUnderlineTags(QTextEdit* richEdit);

}  // namespace tuvaro::ui
