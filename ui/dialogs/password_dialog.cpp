/*
 * Lets the user add or remove table passwords in a modal box, working straight on the
 * TTablePasswords object it is given by reference. InstallSessionPasswordDialog registers a prompt
 * function that builds a fresh dialog for each request and reports whether it was accepted. Inside
 * the dialog, typing drives the button states, while the button handlers change the passwords at
 * once, so Cancel does not undo an earlier Add or Remove.
 */
#include "ui/dialogs/password_dialog.h"

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "partners/database_sessions.h"
#include "ui/support/dialog_placement.h"
#include "ui/support/widget_helpers.h"

namespace tuvaro::ui {
namespace {

QPushButton* PlacedButton(QWidget* parent, const char* name, const char* caption, QRect geometry) {
  auto* button = NewDialogButton(parent, name, caption);
  button->setGeometry(geometry);
  return button;
}

}  // namespace

TVDBPasswordDialog::TVDBPasswordDialog(partners::TTablePasswords& passwords, QWidget* parent)
    : QDialog(parent), passwords_(passwords) {
  setObjectName("VDBPasswordDialog");
  setWindowTitle("Enter password");
  setFixedSize(273, 132);
  PlaceOnFirstShow(this, parent);
  auto* group = new QGroupBox("Password", this);
  group->setObjectName("GroupBox1");
  group->setGeometry(8, 4, 257, 85);
  edit_ = new QLineEdit(group);
  edit_->setObjectName("Edit");
  edit_->setEchoMode(QLineEdit::Password);
  edit_->setGeometry(12, 20, 233, 22);
  // Positions are relative to the group box. The three buttons share the width of the edit: the
  // last one ends at 172 + 73 = 245, as the edit does at 12 + 233.
  addButton_ = PlacedButton(group, "AddButton", "&Add", QRect(12, 50, 73, 25));
  removeButton_ = PlacedButton(group, "RemoveButton", "&Remove", QRect(92, 50, 73, 25));
  removeAllButton_ = PlacedButton(group, "RemoveAllButton", "Re&move all", QRect(172, 50, 73, 25));
  okButton_ = PlacedButton(this, "OKButton", "&OK", QRect(110, 99, 75, 25));
  okButton_->setDefault(true);
  cancelButton_ = PlacedButton(this, "CancelButton", "Cancel", QRect(190, 99, 75, 25));
  // The box starts empty and has sent no textChanged yet, so the state that EditChange would give
  // is set by hand.
  addButton_->setEnabled(false);
  removeButton_->setEnabled(false);
  okButton_->setEnabled(false);

  connect(edit_, &QLineEdit::textChanged, this, &TVDBPasswordDialog::EditChange);
  connect(addButton_, &QPushButton::clicked, this, &TVDBPasswordDialog::AddButtonClick);
  connect(removeButton_, &QPushButton::clicked, this, &TVDBPasswordDialog::RemoveButtonClick);
  connect(removeAllButton_, &QPushButton::clicked, this, &TVDBPasswordDialog::RemoveAllButtonClick);
  connect(okButton_, &QPushButton::clicked, this, &TVDBPasswordDialog::OKButtonClick);
  connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
}

void TVDBPasswordDialog::EditChange() {
  const bool typed = !edit_->text().isEmpty();
  addButton_->setEnabled(typed);
  removeButton_->setEnabled(typed);
  // After one Add, OK stays available with an empty box, so the user can finish without typing
  // another password.
  okButton_->setEnabled(typed || passwordAdded_);
}

void TVDBPasswordDialog::ClearAndFocusEdit() {
  edit_->clear();
  edit_->setFocus();
}

void TVDBPasswordDialog::AddButtonClick() {
  passwords_.Add(edit_->text().toStdString());
  // Set before the box is cleared: clearing emits textChanged, and EditChange then reads this flag
  // to keep OK enabled.
  passwordAdded_ = true;
  ClearAndFocusEdit();
}

void TVDBPasswordDialog::RemoveButtonClick() {
  passwords_.Remove(edit_->text().toStdString());
  ClearAndFocusEdit();
}

void TVDBPasswordDialog::RemoveAllButtonClick() {
  passwords_.RemoveAll();
  edit_->setFocus();
}

void TVDBPasswordDialog::OKButtonClick() {
  passwords_.Add(edit_->text().toStdString());
  accept();
}

void InstallSessionPasswordDialog() {
  partners::SetTablePasswordPrompt([](partners::TTablePasswords& passwords) {
    TVDBPasswordDialog dialog(passwords, QApplication::activeWindow());
    return dialog.exec() == QDialog::Accepted;
  });
}

}  // namespace tuvaro::ui
