/*
 * Carries text between one widget and one dataset field, the widget's class deciding how it is
 * watched, read and filled. A user's change asks for an edit to start: if granted, the link is
 * marked modified, otherwise the stored value returns. At a post, TextToWrite hands over the text
 * of a modified editor, after the accept function if one is set.
 */
#include "ui/partners/field_editor_link.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <exception>
#include <stdexcept>
#include <string>

#include "core/base/message_box.h"
#include "core/qt/qt_text.h"

namespace tuvaro::ui {

// Complete only in this file, so code elsewhere can catch it only through a base such as
// std::runtime_error.
class TFieldEditorLink::ERefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

TFieldEditorLink::TFieldEditorLink(QWidget* editor, std::string fieldName,
                                   dataset::TDataSource* source)
    : QObject(editor), TPartnerFieldLink(std::move(fieldName)), editor_(editor) {
  // Unlike textEdited and activated, the signals textChanged, valueChanged and toggled also fire
  // when the program sets the value, so ShowText has to set showing_.
  if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
    connect(edit, &QLineEdit::textEdited, this, [this] { UserChanged(); });
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(editor)) {
    connect(memo, &QPlainTextEdit::textChanged, this, [this] { UserChanged(); });
  } else if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
    connect(spin, &QSpinBox::valueChanged, this, [this] { UserChanged(); });
  } else if (auto* pick = qobject_cast<QComboBox*>(editor)) {
    connect(pick, &QComboBox::activated, this, [this] { UserChanged(); });
  } else if (auto* check = qobject_cast<QCheckBox*>(editor)) {
    connect(check, &QCheckBox::toggled, this, [this] { UserChanged(); });
  }
  SetDataSource(source);
}

std::string TFieldEditorLink::Text() const {
  if (auto* edit = qobject_cast<QLineEdit*>(editor_)) return edit->text().toStdString();
  if (auto* memo = qobject_cast<QPlainTextEdit*>(editor_)) return memo->toPlainText().toStdString();
  if (auto* spin = qobject_cast<QSpinBox*>(editor_)) return std::to_string(spin->value());
  if (auto* pick = qobject_cast<QComboBox*>(editor_)) return pick->currentText().toStdString();
  if (auto* check = qobject_cast<QCheckBox*>(editor_)) return check->isChecked() ? "True" : "False";
  return {};
}

// ShowText raises no user change, so the change is reported by hand, once for any kind of editor.
bool TFieldEditorLink::SetText(const std::string& text) {
  ShowText(text);
  return UserChanged();
}

void TFieldEditorLink::ShowText(const std::string& text) {
  showing_ = true;
  const QString shown = core::ToQString(text);
  if (auto* edit = qobject_cast<QLineEdit*>(editor_)) {
    edit->setText(shown);
    // Setting the text leaves the cursor at its end, where a long value would show only its tail.
    edit->setCursorPosition(0);
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(editor_)) {
    // Setting even an equal text would lose the memo's cursor position and undo history.
    if (memo->toPlainText() != shown) memo->setPlainText(shown);
  } else if (auto* spin = qobject_cast<QSpinBox*>(editor_)) {
    // Text that is no number counts as 0, which the box then moves into its range: from 1 to 10,
    // it shows 1.
    spin->setValue(shown.toInt());
  } else if (auto* pick = qobject_cast<QComboBox*>(editor_)) {
    // A value missing from the list is still shown.
    pick->setCurrentIndex(pick->findText(shown));
    pick->setPlaceholderText(shown);
  } else if (auto* check = qobject_cast<QCheckBox*>(editor_)) {
    check->setChecked(shown.compare("True", Qt::CaseInsensitive) == 0);
  }
  showing_ = false;
}

void TFieldEditorLink::ShowField() {
  ShowText(FieldText());
  modified_ = false;
}

void TFieldEditorLink::FieldChanged() {
  // Starting an edit can report the field as changed, and showing the stored value then would wipe
  // out what the user just entered.
  if (!showing_) ShowField();
}

bool TFieldEditorLink::UserChanged() {
  if (showing_) return false;
  showing_ = true;
  std::string refusal;
  const bool editing = StartEdit(refusal);
  showing_ = false;
  if (editing) {
    modified_ = true;
    return true;
  }
  // A record that cannot be edited shows its stored value again; the user must not believe the
  // change was kept.
  ShowField();
  if (!refusal.empty()) {
    core::ShowMessageBox(editor_->window(), std::string(kEditRefusedMessage) + "\n\n" + refusal,
                         '!');
  }
  return false;
}

std::optional<std::string> TFieldEditorLink::TextToWrite() {
  // An untouched editor writes nothing, so a stored 12 survives a spin box that ends at 10.
  if (!modified_) return std::nullopt;
  std::string text = Text();
  if (!accept_) return text;
  std::optional<std::string> accepted = accept_(text);
  // Returning nothing would look like an unmodified editor, so a refusal has to throw. The link
  // stays modified, and the next post asks again.
  if (!accepted) throw ERefused("The value of " + FieldName() + " was refused.");
  return accepted;
}

}  // namespace tuvaro::ui
